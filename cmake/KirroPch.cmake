# Precompiled headers. Parsing the Qt and standard headers that nearly every
# file includes was half of each file's compile time; each half of the app
# parses them once, and the test programs share one set per kind.
set(KIRRO_PCH_LOGIC
  <algorithm> <array> <cmath> <exception> <functional> <limits> <memory> <optional>
  <stdexcept> <utility> <vector>
  <QByteArray> <QCoreApplication> <QDate> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash>
  <QJsonArray> <QJsonDocument> <QJsonObject> <QList> <QObject> <QPointer>
  <QRegularExpression> <QSet> <QString> <QStringList> <QTimer> <QUrl> <QVariant>)
set(KIRRO_PCH_UI ${KIRRO_PCH_LOGIC}
  <QAccessible> <QAccessibleWidget> <QApplication> <QHBoxLayout> <QImage> <QKeyEvent>
  <QLineEdit> <QMouseEvent> <QPainter> <QPainterPath> <QPixmap> <QScrollArea> <QTextEdit>
  <QVBoxLayout> <QWidget>)

target_precompile_headers(kirro_logic_objects PRIVATE ${KIRRO_PCH_LOGIC})
target_precompile_headers(kirro_ui_objects PRIVATE ${KIRRO_PCH_UI})
if(TARGET kirro_logic_san_objects)
  target_precompile_headers(kirro_logic_san_objects PRIVATE ${KIRRO_PCH_LOGIC})
endif()

# Test programs are built without optimisation: the code under test is in the
# app's libraries, built as usual, and a test's own code compiled at -O2 took
# as long to optimise as to parse.
set(KIRRO_TEST_OPTIONS ${KIRRO_WARNINGS} -O0)
# What the sanitized tests without widgets add to that: AddressSanitizer only.
# The code under test is in the sanitized library with both sanitizers; UBSan
# on the tests' own code made each compile a third slower.
set(KIRRO_TEST_SAN_OPTIONS -fsanitize=address -fno-omit-frame-pointer)

# The holders of the test programs' headers: every test of a kind reuses
# them, so they are built with the same options, definitions and libraries.
if(KIRRO_TESTS)
  find_package(GTest REQUIRED)
  # Qt's test library puts the test's own folders on every compile line that
  # links it; our tests run under GoogleTest and read neither, and absolute
  # paths there would keep the compiler cache from serving a clone in another
  # folder. The tests find the source tree through the shared main instead.
  find_package(Qt6 REQUIRED COMPONENTS Test)
  get_target_property(_kirro_qt_test_defs Qt6::Test INTERFACE_COMPILE_DEFINITIONS)
  list(FILTER _kirro_qt_test_defs EXCLUDE REGEX "^QT_TESTCASE_")
  set_target_properties(Qt6::Test PROPERTIES INTERFACE_COMPILE_DEFINITIONS "${_kirro_qt_test_defs}")
  foreach(kind logic ui)
    add_library(kirro_test_pch_${kind} OBJECT ${PROJECT_SOURCE_DIR}/tests/support/pch.cpp)
    target_compile_options(kirro_test_pch_${kind} PRIVATE ${KIRRO_TEST_OPTIONS})
  endforeach()
  # The tests without widgets are built sanitized (cmake/KirroSanitize.cmake),
  # and a precompiled header serves only compiles with the same options.
  if(KIRRO_LOGIC_TESTS_SANITIZED)
    target_compile_options(kirro_test_pch_logic PRIVATE ${KIRRO_TEST_SAN_OPTIONS})
    target_link_libraries(kirro_test_pch_logic PRIVATE kirro_logic_san GTest::gtest GTest::gmock)
  else()
    target_link_libraries(kirro_test_pch_logic PRIVATE kirro_logic GTest::gtest GTest::gmock)
  endif()
  target_link_libraries(kirro_test_pch_ui PRIVATE kirro_ui kirro_logic GTest::gtest GTest::gmock)
  target_precompile_headers(kirro_test_pch_logic PRIVATE ${KIRRO_PCH_LOGIC} <gtest/gtest.h> <QTemporaryDir>)
  target_precompile_headers(kirro_test_pch_ui PRIVATE ${KIRRO_PCH_UI} <gtest/gtest.h> <QTemporaryDir>)
endif()
