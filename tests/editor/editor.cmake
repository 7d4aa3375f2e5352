find_package(Qt6 REQUIRED COMPONENTS Test)
kirro_test(NAME test_outline SOURCES ${CMAKE_CURRENT_LIST_DIR}/outline_test.cpp)
kirro_test(NAME test_outline_view SOURCES ${CMAKE_CURRENT_LIST_DIR}/outline_view_test.cpp UI LIBS Qt6::Test)
