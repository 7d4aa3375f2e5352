find_package(Qt6 REQUIRED COMPONENTS Widgets)
kirro_bench(NAME bench_trends SOURCES ${CMAKE_CURRENT_LIST_DIR}/trends_bench.cpp LIBS kirro_ui kirro_logic Qt6::Widgets UI_MAIN)
