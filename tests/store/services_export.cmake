kirro_test(NAME test_store_export
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/export_test.cpp)
