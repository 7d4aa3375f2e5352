kirro_test(NAME test_shell_accessibility SOURCES ${CMAKE_CURRENT_LIST_DIR}/accessibility_scenario_test.cpp UI LIBS Qt6::Test)
