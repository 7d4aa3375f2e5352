find_package(Qt6 REQUIRED COMPONENTS Test)
kirro_bench(NAME bench_sheet_typing SOURCES ${CMAKE_CURRENT_LIST_DIR}/sheet_typing_bench.cpp LIBS kirro_ui kirro_logic Qt6::Test UI_MAIN)
