kirro_test(NAME test_sync_avatar SOURCES ${CMAKE_CURRENT_LIST_DIR}/avatar_test.cpp ${CMAKE_CURRENT_LIST_DIR}/fake_server.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fake_server.h)
