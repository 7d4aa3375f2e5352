set(_sync_fake ${CMAKE_CURRENT_LIST_DIR}/sync_fixture.h LIBS kirro_test_fakes)
kirro_test(NAME test_sync_api SOURCES ${CMAKE_CURRENT_LIST_DIR}/api_test.cpp ${_sync_fake})
kirro_test(NAME test_sync_pass SOURCES ${CMAKE_CURRENT_LIST_DIR}/pass_test.cpp ${_sync_fake})
kirro_test(NAME test_sync_live SOURCES ${CMAKE_CURRENT_LIST_DIR}/live_test.cpp ${_sync_fake})
kirro_test(NAME test_sync_e2e SOURCES ${CMAKE_CURRENT_LIST_DIR}/e2e_test.cpp ${_sync_fake})
kirro_test(NAME test_sync_converge SOURCES ${CMAKE_CURRENT_LIST_DIR}/converge_test.cpp ${PROJECT_SOURCE_DIR}/tests/support/converge.h ${_sync_fake})
# Built sanitized, the seeded run is one of the two longest ctest entries:
# ctest starts the costliest first, so it runs beside the short ones.
if(TEST test_sync_converge)
  set_tests_properties(test_sync_converge PROPERTIES COST 100)
endif()
