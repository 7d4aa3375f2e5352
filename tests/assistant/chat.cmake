set(_assistant_fake LIBS kirro_test_fakes)
kirro_test(NAME test_assistant_http SOURCES ${CMAKE_CURRENT_LIST_DIR}/chat_http_test.cpp ${_assistant_fake})
kirro_test(NAME test_assistant_chat SOURCES ${CMAKE_CURRENT_LIST_DIR}/chat_agent_test.cpp ${_assistant_fake})
kirro_test(NAME test_assistant_server SOURCES ${CMAKE_CURRENT_LIST_DIR}/server_chat_test.cpp
  LIBS kirro_test_fakes)
