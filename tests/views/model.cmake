kirro_test(NAME test_views_model SOURCES ${CMAKE_CURRENT_LIST_DIR}/week_model_test.cpp)
