kirro_test(NAME test_platform_font_config_copy
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/font_config_copy_test.cpp LIBS PkgConfig::FONTCONFIG)
