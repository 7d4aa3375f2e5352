# The avatar sticker against the real kirro-server, and the drawing itself.
kirro_test(NAME test_server_avatar SOURCES ${CMAKE_CURRENT_LIST_DIR}/avatar_test.cpp ${CMAKE_CURRENT_LIST_DIR}/portrait.h
  LIBS kirro_server kirro_test_server_harness)
add_dependencies(test_server_avatar kirro-server)
