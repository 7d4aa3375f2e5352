// Process start to the first painted frame of the main window, against a bare
// Qt Widgets window, each in a fresh process. Prints the ratio at the end.

#include "shell/root_view.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>
#include <cstdio>
#include <cstring>
#include <map>

namespace {

// In the child: exits as soon as a shown window has painted.
class FirstPaint : public QObject {
protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Paint && o->isWidgetType() && static_cast<QWidget*>(o)->window()->isVisible()) {
            std::puts("painted");
            std::fflush(stdout);
            std::_Exit(0);
        }
        return false;
    }
};

int child(int argc, char** argv, bool bare)
{
    QApplication app(argc, argv);
    FirstPaint paint;
    app.installEventFilter(&paint);
    QWidget window;
    if (bare) {
        window.resize(1280, 860);
        window.show();
    } else {
        window.setWindowOpacity(0);
        kirro::appMain(&window);
    }
    return app.exec();
}

std::map<std::string, double> g_mean;

void startToFirstFrame(benchmark::State& state, const char* mode)
{
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", home.path());
    env.insert("TAVELIN_DIR", home.path() + "/d");
    env.insert("KIRRO_KEYCHAIN_TEST", "1");
    double total = 0;
    int n = 0;
    for (auto _ : state) {
        QProcess p;
        p.setProcessEnvironment(env);
        QElapsedTimer t;
        t.start();
        p.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(mode)});
        p.waitForFinished(30000);
        const double s = t.nsecsElapsed() / 1e9;
        if (!p.readAllStandardOutput().contains("painted")) {
            state.SkipWithError("no frame painted");
            break;
        }
        state.SetIterationTime(s);
        total += s;
        ++n;
    }
    if (n) g_mean[mode] = total / n;
}

} // namespace

BENCHMARK_CAPTURE(startToFirstFrame, bare_qt_window, "--bare")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(startToFirstFrame, kirro_main_window, "--app")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--bare") == 0) return child(argc, argv, true);
    if (argc > 1 && std::strcmp(argv[1], "--app") == 0) return child(argc, argv, false);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (g_mean.count("--bare") && g_mean.count("--app"))
        std::printf("first frame: kirro / bare Qt window = %.2fx (target under 1.5x)\n", g_mean["--app"] / g_mean["--bare"]);
    return 0;
}
