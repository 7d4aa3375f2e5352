kirro_bench(NAME bench_sync SOURCES ${CMAKE_CURRENT_LIST_DIR}/sync_bench.cpp
  ${PROJECT_SOURCE_DIR}/tests/sync/fake_server.cpp ${PROJECT_SOURCE_DIR}/tests/sync/fake_server.h
  ${PROJECT_SOURCE_DIR}/tests/support/loopback.cpp LIBS kirro_logic PkgConfig::SQLITE3 QT_MAIN)
