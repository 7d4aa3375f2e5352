// The benchmark main for code that needs a Qt application object (timers,
// sockets, the event loop). With KIRRO_BENCH_UI the object is a QApplication
// on the offscreen platform (unless the environment names one), with the
// keychain in test mode and every motion at its end.
#include <benchmark/benchmark.h>

#ifdef KIRRO_BENCH_UI
#include <QApplication>
using BenchApp = QApplication;
#else
#include <QCoreApplication>
using BenchApp = QCoreApplication;
#endif

int main(int argc, char** argv)
{
#ifdef KIRRO_BENCH_UI
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("KIRRO_KEYCHAIN_TEST", "1");
    qputenv("KIRRO_REDUCED_MOTION", "1");
#endif
    BenchApp app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
