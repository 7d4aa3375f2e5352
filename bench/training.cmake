kirro_bench(NAME bench_training SOURCES ${CMAKE_CURRENT_LIST_DIR}/training/parse_bench.cpp LIBS kirro_logic)
