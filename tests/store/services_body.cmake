kirro_test(NAME test_store_body
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/body_test.cpp)
