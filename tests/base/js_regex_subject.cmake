kirro_test(NAME test_base_js_regex_subject SOURCES ${CMAKE_CURRENT_LIST_DIR}/js_regex_subject_test.cpp)
