kirro_test(NAME test_kit_flow SOURCES ${CMAKE_CURRENT_LIST_DIR}/flow_test.cpp UI LIBS Qt6::Test)
