// The week page: refresh after a store notification on a full week, and
// opening the page to its first paint. Targets: under 2 ms and under 16 ms.
#include "views/week_view.h"

#include "base/clock.h"
#include "store/settings.h"
#include "store/store.h"

#include <QApplication>
#include <QPixmap>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace kirro;

namespace {

const QDate kDay(2025, 3, 12);

void fill(Store& store)
{
    for (int w = -1; w <= 0; ++w) {
        Week& week = store.week(WeekId::of(kDay).add(w));
        week.notes = QStringLiteral("Plan the trip.\nCall the bank.");
        for (Day& d : week.days) {
            for (int i = 0; i < 20; ++i)
                d.items.append(Item(QStringLiteral("To-do number %1 with some words").arg(i),
                                    Item::Opts{.depth = i % 3 == 2 ? 1 : 0, .done = i % 2 == 0}));
            d.training = QStringLiteral("Leg day\nSquat 100kg 5x5 | 5x3\nLunges 3x12\nLeg press 120kg 4x10\nWalk 20min 2km\n45m");
            d.food = QStringLiteral("Breakfast\noats 80g 300kcal\nLunch\nrice 200g 260kcal\nchicken 150g 250kcal\n"
                                    "Dinner\nsoup 400kcal\nSnack\napple 95kcal");
        }
    }
}

struct Page {
    FakeClock clock{QDateTime(kDay, QTime(12, 0)).toMSecsSinceEpoch()};
    QTemporaryDir dir;
    Store store{QString()};
    Nav nav{kDay};
    Settings settings{dir.filePath(QStringLiteral("settings.json"))};
    Page() { fill(store); }
};

void BM_WeekRefreshAfterNotification(benchmark::State& state)
{
    Page page;
    WeekView view(&page.store, &page.nav, &page.settings);
    view.resize(1100, 1400);
    view.show();
    QApplication::processEvents();
    const WeekId id = WeekId::of(kDay);
    int n = 0;
    for (auto _ : state) {
        // A change that moves the figures, so every part really updates.
        page.store.week(id).days[2].items[0].done = (++n % 2) == 0;
        page.store.changed(id);
    }
}
BENCHMARK(BM_WeekRefreshAfterNotification)->Unit(benchmark::kMicrosecond);

void BM_WeekOpenToFirstPaint(benchmark::State& state)
{
    Page page;
    for (auto _ : state) {
        WeekView view(&page.store, &page.nav, &page.settings);
        view.resize(1100, 1400);
        const QPixmap shot = view.grab();
        benchmark::DoNotOptimize(shot.cacheKey());
    }
}
BENCHMARK(BM_WeekOpenToFirstPaint)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("KIRRO_REDUCED_MOTION", "1");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
