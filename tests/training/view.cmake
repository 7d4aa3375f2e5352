find_package(Qt6 REQUIRED COMPONENTS Test)
kirro_test(NAME test_training_view SOURCES ${CMAKE_CURRENT_LIST_DIR}/view_test.cpp UI LIBS Qt6::Test)
