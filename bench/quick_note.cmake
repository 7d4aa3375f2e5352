kirro_bench(NAME bench_quick_note SOURCES ${CMAKE_CURRENT_LIST_DIR}/quick_note_bench.cpp LIBS kirro_ui kirro_logic Qt6::Widgets)
