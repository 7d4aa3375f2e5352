// The month and year pages over a ten-year journal: refresh after a store
// notification. Targets: month under 4 ms, year under 16 ms.
#include "views/month_view.h"
#include "views/year_view.h"

#include "base/clock.h"
#include "store/settings.h"
#include "store/store.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace kirro;

namespace {

const QDate kDay(2025, 3, 12);

void fill(Store& store)
{
    const QStringList training = {
        QStringLiteral("Leg day\nSquat 100kg 5x5 | 5x3\nLunges 3x12\nLeg press 120kg 4x10\nWalk 20min 2km\n45m"),
        QStringLiteral("Push day\nBench 60kg 5x5\nDips 3x10\nOverhead press 40kg 3x8"), QStringLiteral("Rest")};
    for (QDate d(2015, 3, 12); d <= QDate(2025, 12, 31); d = d.addDays(1)) {
        Day& day = store.day(d);
        for (int i = 0; i < 8; ++i)
            day.items.append(Item(QStringLiteral("To-do number %1 with some words").arg(i),
                                  Item::Opts{.depth = i % 3 == 2 ? 1 : 0, .done = i % 2 == 0}));
        day.training = training[d.day() % training.size()];
        day.food = QStringLiteral("Breakfast\noats 80g 300kcal\nLunch\nrice 200g 260kcal\nchicken 150g 250kcal\n"
                                  "Dinner\nsoup 400kcal\nSnack\napple 95kcal");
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

template <class View>
void refresh(benchmark::State& state, View& view, Page& page)
{
    view.resize(1240, view.heightForWidth(1240) > 0 ? view.heightForWidth(1240) : 1400);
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

void BM_MonthRefreshAfterNotification(benchmark::State& state)
{
    Page page;
    page.nav.go(Screen::month, kDay, Layer(state.range(0)));
    MonthView view(&page.store, &page.nav, &page.settings);
    refresh(state, view, page);
}
BENCHMARK(BM_MonthRefreshAfterNotification)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_YearRefreshAfterNotification(benchmark::State& state)
{
    Page page;
    page.nav.go(Screen::year, kDay, Layer(state.range(0)));
    YearView view(&page.store, &page.nav, &page.settings);
    refresh(state, view, page);
}
BENCHMARK(BM_YearRefreshAfterNotification)->Arg(0)->Arg(2)->Unit(benchmark::kMicrosecond);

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
