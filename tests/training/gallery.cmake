# Renders the training page's states into PNGs (docs/screenshots); not a test.
add_executable(training_gallery ${CMAKE_CURRENT_LIST_DIR}/training_gallery.cpp)
target_link_libraries(training_gallery PRIVATE kirro_ui kirro_logic)
target_compile_options(training_gallery PRIVATE ${KIRRO_WARNINGS})
