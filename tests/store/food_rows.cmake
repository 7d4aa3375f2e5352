kirro_test(NAME test_store_food_rows SOURCES ${CMAKE_CURRENT_LIST_DIR}/food_rows_test.cpp)
