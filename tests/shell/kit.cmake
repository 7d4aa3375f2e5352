find_package(Qt6 REQUIRED COMPONENTS Test)
kirro_test(NAME test_shell_nav SOURCES ${CMAKE_CURRENT_LIST_DIR}/nav_test.cpp LIBS Qt6::Test
  TIMEZONES America/New_York Asia/Tokyo)
kirro_test(NAME test_shell_startup SOURCES ${CMAKE_CURRENT_LIST_DIR}/startup_test.cpp)
kirro_test(NAME test_shell_kit SOURCES ${CMAKE_CURRENT_LIST_DIR}/kit_test.cpp)
kirro_test(NAME test_shell_motion SOURCES ${CMAKE_CURRENT_LIST_DIR}/motion_test.cpp)
kirro_test(NAME test_shell_ui SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell_test.cpp UI LIBS Qt6::Test)
kirro_test(NAME test_shell_page SOURCES ${CMAKE_CURRENT_LIST_DIR}/page_test.cpp UI LIBS Qt6::Test)
kirro_test(NAME test_shell_overlay SOURCES ${CMAKE_CURRENT_LIST_DIR}/overlay_test.cpp UI LIBS Qt6::Test)
kirro_test(NAME test_shell_avatar SOURCES ${CMAKE_CURRENT_LIST_DIR}/avatar_test.cpp UI LIBS Qt6::Test)
# Renders the kit into a PNG (docs/screenshots/kit.png); not a test.
add_executable(kit_gallery ${CMAKE_CURRENT_LIST_DIR}/kit_gallery.cpp)
target_link_libraries(kit_gallery PRIVATE kirro_ui kirro_logic Qt6::Test)
target_compile_options(kit_gallery PRIVATE ${KIRRO_WARNINGS})
