# The installer's throughput; needs the test fixtures' writers and the binary.
if(TARGET vantrell_fixtures)
  kirro_bench(NAME bench_vantrell SOURCES ${CMAKE_CURRENT_LIST_DIR}/vantrell_bench.cpp LIBS vantrell_fixtures)
  set_target_properties(bench_vantrell PROPERTIES AUTOMOC OFF)
  add_dependencies(bench_vantrell vantrell)
endif()
