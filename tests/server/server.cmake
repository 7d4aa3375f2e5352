# The server's own tests start the real kirro-server program on loopback
# ports (and a throwaway PostgreSQL cluster when its programs are there).
foreach(_t endpoints app converge limits)
  kirro_test(NAME test_server_${_t} SOURCES ${CMAKE_CURRENT_LIST_DIR}/${_t}_test.cpp LIBS kirro_server kirro_test_server_harness)
  add_dependencies(test_server_${_t} kirro-server)
endforeach()

# The assistant on the server against the loopback fake model, and the app's
# kirro provider on the real root view against it.
find_package(Qt6 REQUIRED COMPONENTS Test)
kirro_test(NAME test_server_chat SOURCES ${CMAKE_CURRENT_LIST_DIR}/chat_test.cpp LIBS kirro_test_server_harness kirro_test_fakes Qt6::Sql)
kirro_test(NAME test_server_chat_scenario SOURCES ${CMAKE_CURRENT_LIST_DIR}/chat_scenario_test.cpp UI
  LIBS kirro_test_server_harness kirro_test_fakes Qt6::Test Qt6::Sql)
foreach(_t chat chat_scenario)
  add_dependencies(test_server_${_t} kirro-server)
endforeach()

# The sign-in page in headless Chromium (Debian's chromium, chromium-driver and
# python3-selenium); skipped when they are missing. Not a "logic" test: it
# needs a browser. Screenshots go to the build folder; docs/screenshots holds
# the kept ones.
# Debian's python3-selenium belongs to Debian's own python3, which may not be
# the first python3 on PATH.
find_program(KIRRO_DEBIAN_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT KIRRO_DEBIAN_PYTHON)
  set(KIRRO_DEBIAN_PYTHON ${Python3_EXECUTABLE})
endif()
add_test(NAME test_server_browser_signin
  COMMAND ${KIRRO_DEBIAN_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/browser_signin_test.py
    $<TARGET_FILE:kirro-server> ${CMAKE_BINARY_DIR}/screenshots/browser)
set_tests_properties(test_server_browser_signin PROPERTIES LABELS browser SKIP_RETURN_CODE 77 TIMEOUT 600)
