kirro_test(NAME test_base
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/base_test.cpp
  TIMEZONES Europe/Berlin America/Sao_Paulo)
