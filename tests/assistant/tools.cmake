kirro_test(NAME test_assistant_tools
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/frame_test.cpp ${CMAKE_CURRENT_LIST_DIR}/food_tools_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/todo_tools_test.cpp ${CMAKE_CURRENT_LIST_DIR}/training_tools_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/reading_tools_test.cpp ${CMAKE_CURRENT_LIST_DIR}/sequence_test.cpp
  TIMEZONES America/Sao_Paulo)
