find_package(Qt6 REQUIRED COMPONENTS Test)
kirro_test(NAME test_shell_startup SOURCES ${CMAKE_CURRENT_LIST_DIR}/startup_test.cpp)
kirro_test(NAME test_shell_ui SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell_test.cpp UI LIBS Qt6::Test)
kirro_test(NAME test_shell_tray SOURCES ${CMAKE_CURRENT_LIST_DIR}/tray_test.cpp)
