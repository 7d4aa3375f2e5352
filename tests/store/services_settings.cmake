kirro_test(NAME test_store_settings
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings_test.cpp)
