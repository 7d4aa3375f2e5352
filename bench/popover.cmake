find_package(Qt6 REQUIRED COMPONENTS Test)
kirro_bench(NAME bench_popover SOURCES ${CMAKE_CURRENT_LIST_DIR}/popover_bench.cpp LIBS kirro_app Qt6::Widgets Qt6::Test UI_MAIN)
