find_package(Qt6 REQUIRED COMPONENTS Test)
kirro_bench(NAME bench_food_page SOURCES ${CMAKE_CURRENT_LIST_DIR}/food_page_bench.cpp LIBS kirro_ui kirro_logic Qt6::Test UI_MAIN)
