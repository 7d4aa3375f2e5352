kirro_test(NAME test_update SOURCES ${CMAKE_CURRENT_LIST_DIR}/updater_test.cpp
  ${PROJECT_SOURCE_DIR}/tests/assistant/fake_http.cpp)
find_package(Qt6 REQUIRED COMPONENTS Test)
kirro_test(NAME test_update_view SOURCES ${CMAKE_CURRENT_LIST_DIR}/update_view_test.cpp
  ${PROJECT_SOURCE_DIR}/tests/assistant/fake_http.cpp UI LIBS Qt6::Test)
