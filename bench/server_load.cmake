kirro_bench(NAME bench_server_load SOURCES ${CMAKE_CURRENT_LIST_DIR}/server_load_bench.cpp
  ${PROJECT_SOURCE_DIR}/tests/server/server_harness.cpp ${PROJECT_SOURCE_DIR}/tests/server/server_harness.h
  ${PROJECT_SOURCE_DIR}/tests/support/loopback.cpp LIBS kirro_server QT_MAIN)
target_compile_definitions(bench_server_load PRIVATE KIRRO_SERVER_BIN="$<TARGET_FILE:kirro-server>")
add_dependencies(bench_server_load kirro-server)
