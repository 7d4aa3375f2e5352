kirro_bench(NAME bench_shell_start SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell_start_bench.cpp LIBS kirro_app Qt6::Widgets)
