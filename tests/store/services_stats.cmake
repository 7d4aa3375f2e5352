kirro_test(NAME test_store_stats
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/stats_test.cpp
  TIMEZONES Europe/Berlin America/Sao_Paulo)
