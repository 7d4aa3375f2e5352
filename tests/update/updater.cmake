kirro_test(NAME test_update SOURCES ${CMAKE_CURRENT_LIST_DIR}/updater_test.cpp
  ${PROJECT_SOURCE_DIR}/tests/assistant/fake_http.cpp)
