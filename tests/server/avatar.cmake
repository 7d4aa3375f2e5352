# The avatar sticker against the real kirro-server, and the drawing itself.
kirro_test(NAME test_server_avatar SOURCES ${CMAKE_CURRENT_LIST_DIR}/avatar_test.cpp ${CMAKE_CURRENT_LIST_DIR}/portrait.h
  ${CMAKE_CURRENT_LIST_DIR}/server_harness.cpp ${CMAKE_CURRENT_LIST_DIR}/server_harness.h LIBS kirro_server)
target_compile_definitions(test_server_avatar PRIVATE KIRRO_SERVER_BIN="$<TARGET_FILE:kirro-server>")
add_dependencies(test_server_avatar kirro-server)
