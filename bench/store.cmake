kirro_bench(NAME bench_store SOURCES ${CMAKE_CURRENT_LIST_DIR}/store_bench.cpp LIBS kirro_logic QT_MAIN)
