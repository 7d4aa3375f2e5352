kirro_test(NAME test_views_trends SOURCES ${CMAKE_CURRENT_LIST_DIR}/trends_test.cpp
  TIMEZONES America/Sao_Paulo)
