kirro_test(NAME test_base_line_merge SOURCES ${CMAKE_CURRENT_LIST_DIR}/line_merge_test.cpp)
