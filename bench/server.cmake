kirro_bench(NAME bench_server SOURCES ${CMAKE_CURRENT_LIST_DIR}/server_bench.cpp
  ${PROJECT_SOURCE_DIR}/tests/server/server_harness.cpp ${PROJECT_SOURCE_DIR}/tests/server/server_harness.h
  ${PROJECT_SOURCE_DIR}/tests/support/loopback.cpp LIBS kirro_server PkgConfig::SQLITE3 QT_MAIN)
target_compile_definitions(bench_server PRIVATE KIRRO_SERVER_BIN="$<TARGET_FILE:kirro-server>")
add_dependencies(bench_server kirro-server)
