find_package(Qt6 REQUIRED COMPONENTS Test)
kirro_test(NAME test_assistant_chat_texts SOURCES ${CMAKE_CURRENT_LIST_DIR}/chat_texts_test.cpp
  TIMEZONES Europe/Berlin)
kirro_test(NAME test_assistant_chat_panel SOURCES ${CMAKE_CURRENT_LIST_DIR}/chat_panel_test.cpp
  UI LIBS kirro_test_fakes Qt6::Test)
