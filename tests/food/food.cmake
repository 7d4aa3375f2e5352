kirro_test(NAME test_food_grammar SOURCES ${CMAKE_CURRENT_LIST_DIR}/grammar_test.cpp)
kirro_test(NAME test_food_writers SOURCES ${CMAKE_CURRENT_LIST_DIR}/writers_test.cpp
  TIMEZONES Europe/Berlin America/Sao_Paulo)
kirro_test(NAME test_food_estimate SOURCES ${CMAKE_CURRENT_LIST_DIR}/estimate_test.cpp)
kirro_test(NAME test_food_page SOURCES ${CMAKE_CURRENT_LIST_DIR}/page_test.cpp)
