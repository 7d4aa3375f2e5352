find_package(Qt6 REQUIRED COMPONENTS Test)
kirro_test(NAME test_onboarding_settings_logic SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings_logic_test.cpp)
kirro_test(NAME test_onboarding_settings_view UI SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings_view_test.cpp
  ${PROJECT_SOURCE_DIR}/tests/sync/fake_server.cpp ${PROJECT_SOURCE_DIR}/tests/sync/fake_server.h LIBS Qt6::Test)
