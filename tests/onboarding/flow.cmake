kirro_test(NAME test_onboarding_goals_draft SOURCES ${CMAKE_CURRENT_LIST_DIR}/goals_draft_test.cpp LIBS Qt6::Test)
kirro_test(NAME test_onboarding_flow SOURCES ${CMAKE_CURRENT_LIST_DIR}/onboarding_flow_test.cpp)
kirro_test(NAME test_onboarding_flow_view SOURCES ${CMAKE_CURRENT_LIST_DIR}/onboarding_view_test.cpp UI LIBS Qt6::Test)
