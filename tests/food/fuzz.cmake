kirro_sanitized_test(NAME test_food_fuzz
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_test.cpp
    ${PROJECT_SOURCE_DIR}/app/food/food.cpp
    ${PROJECT_SOURCE_DIR}/app/food/food_estimate.cpp
    ${PROJECT_SOURCE_DIR}/app/base/js_regex.cpp)
