find_package(Qt6 REQUIRED COMPONENTS Test)
kirro_test(NAME test_food_view SOURCES ${CMAKE_CURRENT_LIST_DIR}/view_test.cpp UI LIBS Qt6::Test)
# Renders the food page into PNGs (docs/screenshots/food-*.png); not a test.
add_executable(food_gallery ${CMAKE_CURRENT_LIST_DIR}/food_gallery.cpp)
target_link_libraries(food_gallery PRIVATE kirro_ui kirro_logic)
target_compile_options(food_gallery PRIVATE ${KIRRO_WARNINGS})
