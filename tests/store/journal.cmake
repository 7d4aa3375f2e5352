kirro_test(NAME test_store_journal
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/journal_test.cpp
  TIMEZONES Europe/Berlin America/Sao_Paulo)
kirro_test(NAME test_store_ids SOURCES ${CMAKE_CURRENT_LIST_DIR}/ids_test.cpp)
kirro_test(NAME test_store_db
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/db_test.cpp
  TIMEZONES Europe/Berlin America/Sao_Paulo)
# Root may write any file: the read-only cases run once more as nobody.
find_program(SETPRIV setpriv)
if(SETPRIV)
  add_test(NAME test_store_db.DbOpenReadOnly.AsNobody
    COMMAND ${SETPRIV} --reuid=65534 --regid=65534 --clear-groups $<TARGET_FILE:test_store_db>
      --gtest_filter=DbOpenReadOnly.*)
  set_tests_properties(test_store_db.DbOpenReadOnly.AsNobody PROPERTIES ENVIRONMENT "HOME=/tmp;TMPDIR=/tmp")
endif()
