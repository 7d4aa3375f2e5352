find_package(Qt6 REQUIRED COMPONENTS Test)
kirro_test(NAME test_shell_week_scenario SOURCES ${CMAKE_CURRENT_LIST_DIR}/week_scenario_test.cpp UI LIBS Qt6::Test)
kirro_test(NAME test_shell_trends_scenario SOURCES ${CMAKE_CURRENT_LIST_DIR}/trends_scenario_test.cpp UI LIBS Qt6::Test)
