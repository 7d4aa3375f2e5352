kirro_bench(NAME bench_week SOURCES ${CMAKE_CURRENT_LIST_DIR}/week_bench.cpp LIBS kirro_ui kirro_logic Qt6::Widgets UI_MAIN)
