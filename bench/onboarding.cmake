kirro_bench(NAME bench_onboarding SOURCES ${CMAKE_CURRENT_LIST_DIR}/onboarding_bench.cpp LIBS kirro_ui kirro_logic Qt6::Widgets UI_MAIN)
