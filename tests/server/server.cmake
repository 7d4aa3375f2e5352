# The server's own tests start the real kirro-server program on loopback
# ports (and a throwaway PostgreSQL cluster when its programs are there).
set(_server_harness ${CMAKE_CURRENT_LIST_DIR}/server_harness.cpp ${CMAKE_CURRENT_LIST_DIR}/server_harness.h)
foreach(_t endpoints app)
  kirro_test(NAME test_server_${_t} SOURCES ${CMAKE_CURRENT_LIST_DIR}/${_t}_test.cpp ${_server_harness} LIBS kirro_server)
  target_compile_definitions(test_server_${_t} PRIVATE KIRRO_SERVER_BIN="$<TARGET_FILE:kirro-server>")
  add_dependencies(test_server_${_t} kirro-server)
endforeach()
