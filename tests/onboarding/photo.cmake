kirro_test(NAME test_onboarding_photo SOURCES ${CMAKE_CURRENT_LIST_DIR}/photo_test.cpp LIBS PkgConfig::HEIF)
