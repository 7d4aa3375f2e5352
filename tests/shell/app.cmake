find_package(Qt6 REQUIRED COMPONENTS Test)
kirro_test(NAME test_shell_exit_flush SOURCES ${CMAKE_CURRENT_LIST_DIR}/exit_flush_test.cpp)
kirro_test(NAME test_shell_app_wiring SOURCES ${CMAKE_CURRENT_LIST_DIR}/app_wiring_test.cpp UI LIBS Qt6::Test)
kirro_test(NAME test_shell_app_start SOURCES ${CMAKE_CURRENT_LIST_DIR}/app_start_test.cpp UI)
