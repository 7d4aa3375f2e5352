kirro_test(NAME test_shell_shared_folder SOURCES ${CMAKE_CURRENT_LIST_DIR}/shared_folder_test.cpp)
