kirro_test(NAME test_views_week SOURCES ${CMAKE_CURRENT_LIST_DIR}/week_view_test.cpp UI LIBS Qt6::Test)
# Renders the week page wide and compact into PNGs (docs/screenshots); not a test.
add_executable(week_gallery ${CMAKE_CURRENT_LIST_DIR}/week_gallery.cpp)
target_link_libraries(week_gallery PRIVATE kirro_ui kirro_logic)
target_compile_options(week_gallery PRIVATE ${KIRRO_WARNINGS})
# Renders the trends page wide and compact into PNGs (docs/screenshots); not a test.
add_executable(trends_gallery ${CMAKE_CURRENT_LIST_DIR}/trends_gallery.cpp)
target_link_libraries(trends_gallery PRIVATE kirro_ui kirro_logic)
target_compile_options(trends_gallery PRIVATE ${KIRRO_WARNINGS})
kirro_test(NAME test_views_trends_page SOURCES ${CMAKE_CURRENT_LIST_DIR}/trends_view_test.cpp UI LIBS Qt6::Test)
# Renders the month and year pages into PNGs (docs/screenshots); not a test.
add_executable(calendar_gallery ${CMAKE_CURRENT_LIST_DIR}/calendar_gallery.cpp)
target_link_libraries(calendar_gallery PRIVATE kirro_ui kirro_logic)
target_compile_options(calendar_gallery PRIVATE ${KIRRO_WARNINGS})
