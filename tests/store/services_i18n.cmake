kirro_test(NAME test_store_i18n
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/i18n_test.cpp
  TIMEZONES Europe/Berlin America/Sao_Paulo)
