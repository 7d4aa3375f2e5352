find_package(Qt6 REQUIRED COMPONENTS Test)
kirro_test(NAME test_outline SOURCES ${CMAKE_CURRENT_LIST_DIR}/outline_test.cpp)
kirro_test(NAME test_outline_view SOURCES ${CMAKE_CURRENT_LIST_DIR}/outline_view_test.cpp UI LIBS Qt6::Test)
# Hosts one outline in a window, or renders its states into PNGs; not a test.
add_executable(outline_harness ${CMAKE_CURRENT_LIST_DIR}/outline_harness.cpp)
target_link_libraries(outline_harness PRIVATE kirro_ui kirro_logic)
target_compile_options(outline_harness PRIVATE ${KIRRO_WARNINGS})
