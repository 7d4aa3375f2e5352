// Shared main for every test executable: a Qt application object, the
// keychain in test mode and reduced motion, whatever ctest's environment says.
#include <gtest/gtest.h>

#ifdef KIRRO_UI_TEST
#include <QApplication>
using TestApp = QApplication;
#else
#include <QCoreApplication>
using TestApp = QCoreApplication;
#endif

int main(int argc, char** argv)
{
    qputenv("KIRRO_KEYCHAIN_TEST", "1");
    qputenv("KIRRO_REDUCED_MOTION", "1");
    // Outside a bundle the assets come from the source tree.
    if (qEnvironmentVariableIsEmpty("KIRRO_SOURCE_DIR")) qputenv("KIRRO_SOURCE_DIR", KIRRO_SOURCE_DIR);
    if (qEnvironmentVariableIsEmpty("KIRRO_ASSETS")) qputenv("KIRRO_ASSETS", KIRRO_SOURCE_DIR "/assets");
#ifdef KIRRO_UI_TEST
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    TestApp app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
