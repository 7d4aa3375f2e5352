kirro_bench(NAME bench_avatar SOURCES ${CMAKE_CURRENT_LIST_DIR}/avatar_bench.cpp
  ${PROJECT_SOURCE_DIR}/tests/server/portrait.h LIBS kirro_server QT_MAIN)
