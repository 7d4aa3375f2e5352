kirro_sanitized_test(NAME test_training_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_test.cpp
  ${PROJECT_SOURCE_DIR}/app/training/training.cpp ${PROJECT_SOURCE_DIR}/app/base/js_regex.cpp)
