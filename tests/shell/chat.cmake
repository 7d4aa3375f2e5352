find_package(Qt6 REQUIRED COMPONENTS Test)
kirro_test(NAME test_shell_chat SOURCES ${CMAKE_CURRENT_LIST_DIR}/chat_scenario_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../assistant/fake_http.cpp ${CMAKE_CURRENT_LIST_DIR}/../assistant/fake_http.h UI LIBS Qt6::Test)
