find_package(Qt6 REQUIRED COMPONENTS Test)
kirro_test(NAME test_shell_chat SOURCES ${CMAKE_CURRENT_LIST_DIR}/chat_scenario_test.cpp
  UI LIBS kirro_test_fakes Qt6::Test)
