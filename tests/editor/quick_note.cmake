find_package(Qt6 REQUIRED COMPONENTS Test)
kirro_test(NAME test_quick_note SOURCES ${CMAKE_CURRENT_LIST_DIR}/quick_note_test.cpp ${CMAKE_CURRENT_LIST_DIR}/note_highlight_test.cpp UI LIBS Qt6::Test)
kirro_test(NAME test_quick_sheet SOURCES ${CMAKE_CURRENT_LIST_DIR}/quick_sheet_test.cpp UI LIBS Qt6::Test)
# Renders the quick note views into PNGs (docs/screenshots/quick-note-*.png); not a test.
add_executable(quick_note_gallery ${CMAKE_CURRENT_LIST_DIR}/quick_note_gallery.cpp)
target_link_libraries(quick_note_gallery PRIVATE kirro_ui kirro_logic)
target_compile_options(quick_note_gallery PRIVATE ${KIRRO_WARNINGS})
