kirro_bench(NAME bench_db SOURCES ${CMAKE_CURRENT_LIST_DIR}/db_bench.cpp LIBS kirro_logic PkgConfig::SQLITE3 QT_MAIN)
