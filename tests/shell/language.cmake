find_package(Qt6 REQUIRED COMPONENTS Test)
kirro_test(NAME test_shell_language_scenario SOURCES ${CMAKE_CURRENT_LIST_DIR}/language_scenario_test.cpp UI LIBS Qt6::Test)
# Screenshots of every page in a language (not a test).
add_executable(language_shots ${CMAKE_CURRENT_LIST_DIR}/language_shots.cpp)
target_link_libraries(language_shots PRIVATE kirro_ui kirro_logic Qt6::Test GTest::gtest)
target_compile_options(language_shots PRIVATE ${KIRRO_WARNINGS})
