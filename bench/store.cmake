kirro_bench(NAME bench_store SOURCES ${CMAKE_CURRENT_LIST_DIR}/store_bench.cpp LIBS kirro_logic PkgConfig::SQLITE3 QT_MAIN)
