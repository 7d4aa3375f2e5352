kirro_bench(NAME bench_db SOURCES ${CMAKE_CURRENT_LIST_DIR}/db_bench.cpp LIBS kirro_logic QT_MAIN)
