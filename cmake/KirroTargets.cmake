# Helpers for tests and benchmarks.
#
# kirro_test(NAME name SOURCES a.cpp b.cpp [UI] [LIBS ...] [LABEL label]
#            [TIMEZONES Europe/Berlin ...])
#   One GoogleTest executable. UI tests get a QApplication on the offscreen
#   platform, the others a QCoreApplication. Every test runs with the keychain
#   in test mode and reduced motion (set by the shared main), and finds the
#   source tree through sourcePath() (tests/support/source_dir.h). TIMEZONES registers the whole
#   executable once more per zone, with TZ set, as separate ctest entries.
#   One LABEL at most; tests without UI and without a LABEL get "logic" and
#   are built by the target kirro_logic_tests, with ASan and UBSan over the
#   sanitized logic library unless KIRRO_SANITIZE_LOGIC_TESTS is off. A
#   plain build registers one ctest entry per case; the sanitized one an
#   entry per program (and per zone).
#
# kirro_sanitized_test(NAME name SOURCES ... [LIBS ...] [INCLUDES ...])
#   Like kirro_test without UI, but every listed source (give the code under
#   test as sources, not as a library) is built with ASan and UBSan. Label
#   "sanitize".
#
# kirro_bench(NAME name SOURCES ... [LIBS ...] [QT_MAIN | UI_MAIN])
#   A Google Benchmark binary, built by `make bench`. QT_MAIN gives it a main
#   with a QCoreApplication, UI_MAIN one with a QApplication offscreen, the
#   keychain in test mode and reduced motion.

# gtest_discover_tests (CMake 3.25) splits list-valued PROPERTIES into
# separate words, so each test gets at most one environment variable (TZ) and
# one label here; everything else every test needs is set by the shared main.
function(_kirro_discover target label env prefix)
  set(props "")
  if(env)
    list(APPEND props ENVIRONMENT "${env}")
  endif()
  if(label)
    list(APPEND props LABELS "${label}")
  endif()
  gtest_discover_tests(${target}
    TEST_PREFIX "${prefix}"
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${props})
endfunction()

# The sanitized tests run a whole program per ctest entry: a sanitized process
# takes 0.6 s of processor time to start and end (the dynamic loader applies a
# million relocations of the sanitized library), and one per case was a
# thousand of them in CI. A failing case fails its entry, whose output ctest
# shows.
function(_kirro_add_whole target label env name)
  add_test(NAME ${name} COMMAND ${target})
  set_tests_properties(${name} PROPERTIES LABELS "${label}")
  if(env)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}")
  endif()
endfunction()

function(kirro_test)
  cmake_parse_arguments(T "UI" "NAME;LABEL" "SOURCES;LIBS;TIMEZONES" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  # Tests without widgets are labelled "logic" and built by kirro_logic_tests,
  # so the sanitizer run in CI can take them alone.
  if(NOT T_UI AND NOT T_LABEL)
    set(T_LABEL logic)
    if(NOT TARGET kirro_logic_tests)
      add_custom_target(kirro_logic_tests)
    endif()
    add_dependencies(kirro_logic_tests ${T_NAME})
  endif()
  # The logic tests are built with ASan and UBSan over the sanitized logic
  # library, and over the sanitized copy of any library of ours they name
  # (kirro_server_san for kirro_server): one program must not load both
  # copies of the logic library.
  set(sanitized OFF)
  if(T_LABEL STREQUAL "logic" AND KIRRO_LOGIC_TESTS_SANITIZED)
    set(sanitized ON)
  endif()
  if(T_UI)
    target_link_libraries(${T_NAME} PRIVATE kirro_test_main_ui kirro_ui kirro_logic)
  elseif(sanitized)
    target_link_libraries(${T_NAME} PRIVATE kirro_test_main kirro_logic_san)
    set(libs "")
    foreach(lib IN LISTS T_LIBS)
      if(TARGET ${lib}_san)
        set(lib ${lib}_san)
      endif()
      list(APPEND libs ${lib})
    endforeach()
    set(T_LIBS ${libs})
    target_compile_options(${T_NAME} PRIVATE ${KIRRO_TEST_SAN_OPTIONS})
  else()
    target_link_libraries(${T_NAME} PRIVATE kirro_test_main kirro_logic)
  endif()
  if(sanitized OR KIRRO_SANITIZE MATCHES "address")
    target_link_libraries(${T_NAME} PRIVATE kirro_sanitizer_defaults)
  endif()
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
  target_compile_options(${T_NAME} PRIVATE ${KIRRO_TEST_OPTIONS})
  if(T_UI)
    target_precompile_headers(${T_NAME} REUSE_FROM kirro_test_pch_ui)
  elseif(sanitized OR NOT KIRRO_LOGIC_TESTS_SANITIZED)
    target_precompile_headers(${T_NAME} REUSE_FROM kirro_test_pch_logic)
  endif()
  # The moc file of a test is nearly always empty; loading the precompiled
  # headers for it took seconds per program.
  get_target_property(bindir ${T_NAME} BINARY_DIR)
  set_source_files_properties(${bindir}/${T_NAME}_autogen/mocs_compilation.cpp
    PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  if(sanitized)
    _kirro_add_whole(${T_NAME} "${T_LABEL}" "" "${T_NAME}")
  else()
    _kirro_discover(${T_NAME} "${T_LABEL}" "" "${T_NAME}.")
  endif()
  foreach(tz IN LISTS T_TIMEZONES)
    string(REPLACE "/" "_" tzname "${tz}")
    if(sanitized)
      _kirro_add_whole(${T_NAME} "${T_LABEL}" "TZ=${tz}" "${T_NAME}@${tzname}")
    else()
      _kirro_discover(${T_NAME} "${T_LABEL}" "TZ=${tz}" "${T_NAME}@${tzname}.")
    endif()
  endforeach()
endfunction()

function(kirro_sanitized_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;INCLUDES" ${ARGN})
  set(san -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  # A build made whole with KIRRO_SANITIZE gives these its own sanitizers;
  # AddressSanitizer would not link beside ThreadSanitizer.
  if(KIRRO_SANITIZE)
    set(san "")
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/app ${PROJECT_BINARY_DIR}/app ${T_INCLUDES})
  target_link_libraries(${T_NAME} PRIVATE kirro_test_main Qt6::Core Qt6::Gui Qt6::Network PkgConfig::SQLITE3
    ICU::uc ICU::i18n nlohmann_json::nlohmann_json ${T_LIBS} GTest::gtest GTest::gmock)
  target_compile_options(${T_NAME} PRIVATE ${san} -O1)
  target_link_options(${T_NAME} PRIVATE ${san})
  if(KIRRO_SANITIZE MATCHES "address")
    target_link_libraries(${T_NAME} PRIVATE kirro_sanitizer_defaults)
  endif()
  set_target_properties(${T_NAME} PROPERTIES AUTOMOC ON)
  if(TARGET kirro_l10n_generate)
    add_dependencies(${T_NAME} kirro_l10n_generate)
  endif()
  # In a plain build these run with leak checks off; in a sanitized build
  # the run's own options (leaks on, halt on error) must reach them too.
  set(env "ASAN_OPTIONS=detect_leaks=0")
  if(KIRRO_SANITIZE)
    set(env "")
  endif()
  _kirro_discover(${T_NAME} "sanitize" "${env}" "${T_NAME}.")
endfunction()

function(kirro_bench)
  cmake_parse_arguments(B "QT_MAIN;UI_MAIN" "NAME" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  if(B_QT_MAIN OR B_UI_MAIN)
    list(APPEND B_SOURCES ${PROJECT_SOURCE_DIR}/bench/qt_bench_main.cpp)
  endif()
  add_executable(${B_NAME} ${B_SOURCES})
  if(B_UI_MAIN)
    target_compile_definitions(${B_NAME} PRIVATE KIRRO_BENCH_UI=1)
    target_link_libraries(${B_NAME} PRIVATE Qt6::Widgets)
  endif()
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark)
  target_compile_options(${B_NAME} PRIVATE ${KIRRO_WARNINGS})
  set_target_properties(${B_NAME} PROPERTIES EXCLUDE_FROM_ALL ON RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
  add_dependencies(benchmarks ${B_NAME})
endfunction()
