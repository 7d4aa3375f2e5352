kirro_test(NAME test_training_writer SOURCES ${CMAKE_CURRENT_LIST_DIR}/writer_test.cpp)
