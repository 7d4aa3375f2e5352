kirro_test(NAME test_views_week SOURCES ${CMAKE_CURRENT_LIST_DIR}/week_view_test.cpp UI LIBS Qt6::Test)
