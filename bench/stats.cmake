kirro_bench(NAME bench_stats SOURCES ${CMAKE_CURRENT_LIST_DIR}/stats_bench.cpp LIBS kirro_logic QT_MAIN)
