kirro_test(NAME test_training_rest SOURCES ${CMAKE_CURRENT_LIST_DIR}/rest_test.cpp)
