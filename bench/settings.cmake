kirro_bench(NAME bench_settings SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings_bench.cpp LIBS kirro_ui kirro_logic Qt6::Widgets)
