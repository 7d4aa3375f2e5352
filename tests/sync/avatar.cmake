kirro_test(NAME test_sync_avatar SOURCES ${CMAKE_CURRENT_LIST_DIR}/avatar_test.cpp 
  LIBS kirro_test_fakes)
