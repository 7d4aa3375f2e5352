set(_icloud_fake ${CMAKE_CURRENT_LIST_DIR}/fake_server.cpp ${CMAKE_CURRENT_LIST_DIR}/fake_server.h ${CMAKE_CURRENT_LIST_DIR}/sync_fixture.h)
kirro_test(NAME test_sync_icloud SOURCES ${CMAKE_CURRENT_LIST_DIR}/icloud_test.cpp ${_icloud_fake})
