kirro_bench(NAME bench_calendar SOURCES ${CMAKE_CURRENT_LIST_DIR}/calendar_bench.cpp LIBS kirro_ui kirro_logic Qt6::Widgets UI_MAIN)
