// The Settings page: building and first painting it, a keystroke in a goal
// field through to its repaint, and the refresh after a settings
// notification. Targets: first paint under 50 ms, a keystroke under 4 ms, a
// refresh under 4 ms.

#include "settings/settings_view.h"
#include "store/nav.h"
#include "store/settings.h"
#include "store/store.h"
#include "sync/sync.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTemporaryDir>

using namespace kirro;

namespace {

// Each benchmark wires a SettingsView to a store and settings file in its own temporary directory,
// then times work on that page. Members are built top to bottom and destroyed in reverse, so dir
// must stay above store and settings, and store above sync. A page from make() holds pointers into
// the Rig and has to be deleted before it. main creates the application that the widgets need
// before running the benchmarks.
struct Rig {
    QTemporaryDir dir;
    Store store{dir.filePath(QStringLiteral("data"))};
    std::unique_ptr<Settings> settings = Settings::at(dir.filePath(QStringLiteral("settings.json")));
    Sync sync{QStringLiteral("bench"), nullptr, [] { return std::optional<QString>(); },
              [] { return QStringLiteral("http://127.0.0.1:9"); }, store, [](const QString&) {}};
    Nav nav;

    static SettingsPlatform platform()
    {
        SettingsPlatform p;
        p.loginEnabled = [] { return false; };
        return p;
    }
    SettingsView* make() { return new SettingsView(&store, &nav, settings.get(), &sync, nullptr, platform()); }
};

void BM_FirstPaint(benchmark::State& state)
{
    Rig rig;
    for (auto _ : state) {
        SettingsView* page = rig.make();
        page->resize(900, 2400);
        // Rendering into an image paints the page without showing a window.
        QImage target(page->size(), QImage::Format_ARGB32_Premultiplied);
        page->render(&target);
        benchmark::DoNotOptimize(target.bits());
        // Deleted inside the timed loop, so teardown counts towards the result.
        delete page;
    }
}
BENCHMARK(BM_FirstPaint)->Unit(benchmark::kMillisecond);

void BM_GoalKeystroke(benchmark::State& state)
{
    Rig rig;
    SettingsView* page = rig.make();
    page->resize(900, 2400);
    QImage target(page->kcalField()->size(), QImage::Format_ARGB32_Premultiplied);
    int i = 0;
    for (auto _ : state) {
        QLineEdit* edit = page->kcalField()->edit();
        // The text differs from the previous one each time, since QLineEdit emits no textChanged
        // for equal text: 1000 up to 5999, then 1000 again.
        edit->setText(QString::number(1000 + (i++ % 5000)));
        page->kcalField()->render(&target);
        benchmark::DoNotOptimize(target.bits());
    }
    page->saver()->cancel();
    delete page;
}
BENCHMARK(BM_GoalKeystroke)->Unit(benchmark::kMicrosecond);

void BM_RefreshAfterNotification(benchmark::State& state)
{
    Rig rig;
    SettingsView* page = rig.make();
    page->resize(900, 2400);
    // No render follows, so painting is not timed here.
    for (auto _ : state) rig.settings->notify();
    delete page;
}
BENCHMARK(BM_RefreshAfterNotification)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // Must precede QApplication, which picks its platform plugin on construction.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("KIRRO_KEYCHAIN_TEST", "1");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
