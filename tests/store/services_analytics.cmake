kirro_test(NAME test_store_analytics
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/analytics_test.cpp)
