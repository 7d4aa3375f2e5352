kirro_test(NAME test_store_demo
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/demo_test.cpp
  TIMEZONES Europe/Berlin America/Sao_Paulo)
