kirro_test(NAME test_assistant_records SOURCES ${CMAKE_CURRENT_LIST_DIR}/records_test.cpp)
