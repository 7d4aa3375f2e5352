kirro_bench(NAME bench_training SOURCES ${CMAKE_CURRENT_LIST_DIR}/training/parse_bench.cpp LIBS kirro_logic)
find_package(Qt6 REQUIRED COMPONENTS Test)
kirro_bench(NAME bench_training_page SOURCES ${CMAKE_CURRENT_LIST_DIR}/training/page_bench.cpp LIBS kirro_ui kirro_logic Qt6::Test UI_MAIN)
