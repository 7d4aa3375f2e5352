kirro_test(NAME test_views_trends_chart SOURCES ${CMAKE_CURRENT_LIST_DIR}/trends_chart_test.cpp)
