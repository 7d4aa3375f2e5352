kirro_test(NAME test_update SOURCES ${CMAKE_CURRENT_LIST_DIR}/updater_test.cpp
  LIBS kirro_test_fakes)
find_package(Qt6 REQUIRED COMPONENTS Test)
kirro_test(NAME test_update_view SOURCES ${CMAKE_CURRENT_LIST_DIR}/update_view_test.cpp
  UI LIBS kirro_test_fakes Qt6::Test)
# The release script and the real installer, end to end.
kirro_test(NAME test_update_release SOURCES ${CMAKE_CURRENT_LIST_DIR}/release_test.cpp
  LIBS kirro_test_fakes)
add_dependencies(test_update_release vantrell)
target_compile_definitions(test_update_release PRIVATE KIRRO_VANTRELL="$<TARGET_FILE:vantrell>"
  KIRRO_PYTHON="${Python3_EXECUTABLE}")
# Renders the update dialogs into PNGs; not a test.
add_executable(update_harness ${CMAKE_CURRENT_LIST_DIR}/update_harness.cpp)
target_link_libraries(update_harness PRIVATE kirro_test_fakes kirro_ui kirro_logic Qt6::Widgets)
target_compile_options(update_harness PRIVATE ${KIRRO_WARNINGS})
target_compile_definitions(update_harness PRIVATE KIRRO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
