kirro_test(NAME test_store_journal
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/journal_test.cpp
  TIMEZONES Europe/Berlin America/Sao_Paulo)
kirro_test(NAME test_store_ids SOURCES ${CMAKE_CURRENT_LIST_DIR}/ids_test.cpp)
kirro_test(NAME test_store_db
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/db_test.cpp
  TIMEZONES Europe/Berlin America/Sao_Paulo)
