kirro_test(NAME test_training_grammar SOURCES ${CMAKE_CURRENT_LIST_DIR}/grammar_test.cpp)
