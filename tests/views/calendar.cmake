kirro_test(NAME test_views_calendar_model SOURCES ${CMAKE_CURRENT_LIST_DIR}/calendar_model_test.cpp
  TIMEZONES Europe/Berlin America/Sao_Paulo)
kirro_test(NAME test_views_calendar SOURCES ${CMAKE_CURRENT_LIST_DIR}/calendar_view_test.cpp UI LIBS Qt6::Test)
