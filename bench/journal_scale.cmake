kirro_bench(NAME bench_journal_scale SOURCES ${CMAKE_CURRENT_LIST_DIR}/journal_scale_bench.cpp LIBS kirro_app Qt6::Widgets)
