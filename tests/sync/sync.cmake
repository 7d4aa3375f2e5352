set(_sync_fake ${CMAKE_CURRENT_LIST_DIR}/fake_server.cpp ${CMAKE_CURRENT_LIST_DIR}/fake_server.h ${CMAKE_CURRENT_LIST_DIR}/sync_fixture.h)
kirro_test(NAME test_sync_api SOURCES ${CMAKE_CURRENT_LIST_DIR}/api_test.cpp ${_sync_fake})
kirro_test(NAME test_sync_pass SOURCES ${CMAKE_CURRENT_LIST_DIR}/pass_test.cpp ${_sync_fake})
kirro_test(NAME test_sync_live SOURCES ${CMAKE_CURRENT_LIST_DIR}/live_test.cpp ${_sync_fake})
