kirro_test(NAME test_training_summary SOURCES ${CMAKE_CURRENT_LIST_DIR}/summary_test.cpp)
kirro_test(NAME test_training_compare SOURCES ${CMAKE_CURRENT_LIST_DIR}/compare_test.cpp)
