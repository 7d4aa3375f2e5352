find_package(Qt6 REQUIRED COMPONENTS Test)
kirro_test(NAME test_settings_logic SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings_logic_test.cpp)
kirro_test(NAME test_settings_view UI SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings_view_test.cpp
  LIBS kirro_test_fakes Qt6::Test)
# Renders the signed-in account panel into PNGs; not a test.
add_executable(settings_gallery ${CMAKE_CURRENT_LIST_DIR}/settings_gallery.cpp)
target_link_libraries(settings_gallery PRIVATE kirro_test_fakes kirro_ui kirro_logic Qt6::Widgets Qt6::Test)
target_compile_options(settings_gallery PRIVATE ${KIRRO_WARNINGS})
target_compile_definitions(settings_gallery PRIVATE KIRRO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
kirro_test(NAME test_settings_shared_folder_view UI SOURCES ${CMAKE_CURRENT_LIST_DIR}/shared_folder_view_test.cpp LIBS Qt6::Test)
