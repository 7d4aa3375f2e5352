find_package(Qt6 REQUIRED COMPONENTS Test)
kirro_test(NAME test_shell_rest_scenario SOURCES ${CMAKE_CURRENT_LIST_DIR}/rest_scenario_test.cpp UI LIBS Qt6::Test)
