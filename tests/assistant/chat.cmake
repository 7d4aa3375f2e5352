set(_assistant_fake ${CMAKE_CURRENT_LIST_DIR}/fake_http.cpp ${CMAKE_CURRENT_LIST_DIR}/fake_http.h)
kirro_test(NAME test_assistant_http SOURCES ${CMAKE_CURRENT_LIST_DIR}/chat_http_test.cpp ${_assistant_fake})
kirro_test(NAME test_assistant_chat SOURCES ${CMAKE_CURRENT_LIST_DIR}/chat_agent_test.cpp ${_assistant_fake})
kirro_test(NAME test_assistant_server SOURCES ${CMAKE_CURRENT_LIST_DIR}/server_chat_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../sync/fake_server.cpp ${CMAKE_CURRENT_LIST_DIR}/../sync/fake_server.h)
