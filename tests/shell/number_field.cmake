find_package(Qt6 REQUIRED COMPONENTS Test)
kirro_test(NAME test_shell_number_field_scenario SOURCES ${CMAKE_CURRENT_LIST_DIR}/number_field_scenario_test.cpp UI LIBS Qt6::Test)
