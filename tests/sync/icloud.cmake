set(_icloud_fake ${CMAKE_CURRENT_LIST_DIR}/sync_fixture.h LIBS kirro_test_fakes)
kirro_test(NAME test_sync_icloud SOURCES ${CMAKE_CURRENT_LIST_DIR}/icloud_test.cpp ${_icloud_fake})
