kirro_test(NAME test_store_store
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/store_test.cpp
  TIMEZONES Europe/Berlin America/Sao_Paulo)
kirro_test(NAME test_store_markdown SOURCES ${CMAKE_CURRENT_LIST_DIR}/markdown_test.cpp)
