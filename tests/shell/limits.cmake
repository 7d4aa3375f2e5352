find_package(Qt6 REQUIRED COMPONENTS Test)
kirro_test(NAME test_shell_limits_scenario SOURCES ${CMAKE_CURRENT_LIST_DIR}/limits_scenario_test.cpp UI LIBS Qt6::Test)
