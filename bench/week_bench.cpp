// The week page: refresh after a store notification on a full week, and
// opening the page to its first paint. Targets: under 2 ms and under 16 ms.
// Floor of the first paint: painting the same widgets once more, with the
// page already built.
#include "views/week_view.h"

#include "store/store.h"
#include "page_journal.h"

#include <QPixmap>
#include <benchmark/benchmark.h>

using namespace kirro;
using namespace kirro::bench;

namespace {

const QDate kDay(2025, 3, 12);

void fill(Store& store)
{
    for (int w = -1; w <= 0; ++w) {
        Week& week = store.week(WeekId::of(kDay).add(w));
        week.notes = QStringLiteral("Plan the trip.\nCall the bank.");
        for (Day& d : week.days) {
            fillDay(d, 20);
            d.training = QStringLiteral("Leg day\nSquat 100kg 5x5 | 5x3\nLunges 3x12\nLeg press 120kg 4x10\nWalk 20min 2km\n45m");
        }
    }
}

struct Page : PageJournal {
    Page() : PageJournal(kDay, fill) {}
};

void BM_WeekRefreshAfterNotification(benchmark::State& state)
{
    Page page;
    WeekView view(&page.store, &page.nav, &page.settings);
    showPage(view, QSize(1100, 1400));
    notifyRounds(state, page.store, kDay, [] {});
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
