kirro_test(NAME test_assistant_tools
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/frame_test.cpp ${CMAKE_CURRENT_LIST_DIR}/food_tools_test.cpp
  TIMEZONES America/Sao_Paulo)
