find_package(Qt6 REQUIRED COMPONENTS DBus Test)
kirro_test(NAME test_platform_desktop_motion
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/desktop_motion_test.cpp LIBS Qt6::DBus Qt6::Test)
