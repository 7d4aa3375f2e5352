find_package(Qt6 REQUIRED COMPONENTS Test)
kirro_test(NAME test_store_nav SOURCES ${CMAKE_CURRENT_LIST_DIR}/nav_test.cpp LIBS Qt6::Test
  TIMEZONES America/New_York Asia/Tokyo)
