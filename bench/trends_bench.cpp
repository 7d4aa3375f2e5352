// The trends page over a ten-year journal: the twelve weeks and top topics,
// the page's refresh after a store notification, and opening the page to its
// first paint. Target: each under 16 ms.
#include "views/trends.h"
#include "views/trends_view.h"

#include "base/clock.h"
#include "store/nav.h"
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
    const QStringList topics = {QStringLiteral("Gym"), QStringLiteral("Read"), QStringLiteral("Spanish"),
                                QStringLiteral("Call Mum"), QStringLiteral("Budget"), QStringLiteral("Garden"),
                                QStringLiteral("Laundry"), QStringLiteral("Write"), QStringLiteral("Piano"),
                                QStringLiteral("Walk the dog")};
    for (QDate d = kDay.addYears(-10); d <= kDay; d = d.addDays(1)) {
        Day& day = store.day(d);
        const int n = int(d.toJulianDay());
        for (int i = 0; i < 12; ++i)
            day.items.append(Item(topics[(n + i) % topics.size()] + (i > 9 ? QStringLiteral(" %1").arg(i) : QString()),
                                  Item::Opts{.depth = i % 4 == 3 ? 1 : 0, .done = (n + i) % 3 != 0}));
        day.training = n % 7 == 6 ? QStringLiteral("Rest")
                                  : QStringLiteral("Leg day\nSquat 100kg 5x5 | 5x3\nLunges 3x12\nWalk 20min 2km\n45m");
        day.food = QStringLiteral("Breakfast\noats 80g 300kcal P12 C50 F6\nLunch\nrice 200g 260kcal\n"
                                  "chicken 150g 250kcal P40\nDinner\nsoup 400kcal P20");
    }
}

struct Page {
    FakeClock clock{QDateTime(kDay, QTime(12, 0)).toMSecsSinceEpoch()};
    QTemporaryDir dir;
    Store store{QString()};
    Nav nav{kDay, Layer::todos, Screen::trends};
    Settings settings{dir.filePath(QStringLiteral("settings.json"))};
    Page() { fill(store); }
};

Page& page()
{
    static Page p;
    return p;
}

void BM_TrendWeeksAndTopics(benchmark::State& state)
{
    Page& p = page();
    for (auto _ : state) {
        const QList<TrendWeek> weeks = trendWeeks(p.store, kDay);
        benchmark::DoNotOptimize(topTopics(p.store, weeks).size());
    }
}
BENCHMARK(BM_TrendWeeksAndTopics)->Unit(benchmark::kMillisecond);

void BM_TrendsRefreshAfterNotification(benchmark::State& state)
{
    Page& p = page();
    TrendsView view(&p.store, &p.nav, &p.settings);
    view.resize(1100, 2400);
    view.show();
    QApplication::processEvents();
    const WeekId id = WeekId::of(kDay);
    int n = 0;
    for (auto _ : state) {
        // A change that moves the figures, so every card really updates.
        p.store.week(id).days[2].items[0].done = (++n % 2) == 0;
        p.store.changed(id);
        // What a window of the usual size shows of the page.
        view.repaint(QRect(0, 0, 1100, 860));
    }
}
BENCHMARK(BM_TrendsRefreshAfterNotification)->Unit(benchmark::kMillisecond);

void BM_TrendsRefreshWholePage(benchmark::State& state)
{
    Page& p = page();
    TrendsView view(&p.store, &p.nav, &p.settings);
    view.resize(1100, 2400);
    view.show();
    QApplication::processEvents();
    const WeekId id = WeekId::of(kDay);
    int n = 0;
    for (auto _ : state) {
        p.store.week(id).days[2].items[0].done = (++n % 2) == 0;
        p.store.changed(id);
        view.repaint();
    }
}
BENCHMARK(BM_TrendsRefreshWholePage)->Unit(benchmark::kMillisecond);

void BM_TrendsOpenToFirstPaint(benchmark::State& state)
{
    Page& p = page();
    for (auto _ : state) {
        TrendsView view(&p.store, &p.nav, &p.settings);
        view.resize(1100, 2400);
        const QPixmap shot = view.grab();
        benchmark::DoNotOptimize(shot.cacheKey());
    }
}
BENCHMARK(BM_TrendsOpenToFirstPaint)->Unit(benchmark::kMillisecond);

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
