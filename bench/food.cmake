kirro_bench(NAME bench_food SOURCES ${CMAKE_CURRENT_LIST_DIR}/food_bench.cpp LIBS kirro_logic)
