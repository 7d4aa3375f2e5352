kirro_test(NAME test_platform_keychain
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/keychain_test.cpp)
