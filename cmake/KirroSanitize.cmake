# KIRRO_SANITIZE: a comma-separated list of sanitizers ("address,undefined" or
# "thread") that every target of the build is compiled and linked with.
# `make sanitize` and `make sanitize-thread` configure their own build folders
# with it; the suppression files for the run live in scripts/sanitize/.
set(KIRRO_SANITIZE "" CACHE STRING "Sanitizers for every target: address,undefined or thread")

# AddressSanitizer and UBSan as the tests use them: an undefined-behaviour
# report fails the test instead of scrolling by.
set(KIRRO_ASAN_UBSAN -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)

if(KIRRO_SANITIZE)
  set(_kirro_san -fsanitize=${KIRRO_SANITIZE} -fno-omit-frame-pointer)
  if(KIRRO_SANITIZE MATCHES "undefined")
    list(APPEND _kirro_san -fno-sanitize-recover=undefined)
  endif()
  # -O1, the level the sanitizers are made for: -O2 took a fifth longer to
  # compile under them, and the sanitized build is the slower half of CI.
  foreach(lang C CXX)
    string(REPLACE "-O2" "-O1" CMAKE_${lang}_FLAGS_RELWITHDEBINFO "${CMAKE_${lang}_FLAGS_RELWITHDEBINFO}")
  endforeach()
  add_compile_options(${_kirro_san})
  add_link_options(${_kirro_san})
endif()

# KIRRO_SANITIZE_LOGIC_TESTS: the tests without widgets (label "logic") are
# built with AddressSanitizer over a sanitized copy of the logic library
# (kirro_logic_san, ASan and UBSan), and the app, the UI library and the UI
# tests stay plain. CI's `make test` turns it on, so its `make sanitize-logic`
# finds them built: compiling them a second time for the sanitizer run was a
# third of CI. A build made whole with KIRRO_SANITIZE has its own sanitizers
# everywhere and no copy.
option(KIRRO_SANITIZE_LOGIC_TESTS "Build the tests without widgets with ASan and UBSan" OFF)
set(KIRRO_LOGIC_TESTS_SANITIZED OFF)
if(KIRRO_SANITIZE_LOGIC_TESTS AND NOT KIRRO_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  set(KIRRO_LOGIC_TESTS_SANITIZED ON)
endif()

# The sanitized copies compile at -O1 with line tables only: sanitizer stacks
# keep file and line, and full debug information of the copy nobody steps
# through cost a fifth of its compile time.
set(KIRRO_SAN_COPY_OPTIONS ${KIRRO_ASAN_UBSAN} -O1 -g1)

# The sanitizers' options and the leak suppressions, compiled into every test
# program built with AddressSanitizer, so ctest, `make sanitize*` and a test run
# by hand all apply them; an environment variable still overrides them.
set(KIRRO_ASAN_OPTIONS "detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1")
set(KIRRO_UBSAN_OPTIONS "print_stacktrace=1:halt_on_error=1")
function(kirro_sanitizer_defaults)
  set(supp ${PROJECT_SOURCE_DIR}/scripts/sanitize/lsan.supp)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${supp})
  file(READ ${supp} KIRRO_LSAN_SUPPRESSIONS)
  configure_file(${PROJECT_SOURCE_DIR}/scripts/sanitize/defaults.cpp.in
    ${PROJECT_BINARY_DIR}/sanitizer_defaults.cpp @ONLY)
  add_library(kirro_sanitizer_defaults OBJECT ${PROJECT_BINARY_DIR}/sanitizer_defaults.cpp)
  set_target_properties(kirro_sanitizer_defaults PROPERTIES AUTOMOC OFF)
endfunction()
if(KIRRO_LOGIC_TESTS_SANITIZED OR KIRRO_SANITIZE MATCHES "address")
  kirro_sanitizer_defaults()
endif()
