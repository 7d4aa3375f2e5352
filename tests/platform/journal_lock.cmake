find_package(Qt6 REQUIRED COMPONENTS Test)
kirro_test(NAME test_platform_journal_lock SOURCES ${CMAKE_CURRENT_LIST_DIR}/journal_lock_test.cpp LIBS Qt6::Test)
