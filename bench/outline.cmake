kirro_bench(NAME bench_outline SOURCES ${CMAKE_CURRENT_LIST_DIR}/outline_bench.cpp LIBS kirro_ui kirro_logic Qt6::Widgets)
