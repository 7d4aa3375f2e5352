kirro_test(NAME test_training_page SOURCES ${CMAKE_CURRENT_LIST_DIR}/page_test.cpp)
