// The month and year pages over a ten-year journal: refresh after a store
// notification (one to-do ticked). Targets: month under 4 ms, year under
// 2 ms. Floor: reading the year's days with their texts from the memo and
// setting the twelve month cards; only the card whose dots changed paints.
#include "views/month_view.h"
#include "views/year_view.h"

#include "store/store.h"
#include "page_journal.h"

#include <benchmark/benchmark.h>

using namespace kirro;
using namespace kirro::bench;

namespace {

const QDate kDay(2025, 3, 12);

void fill(Store& store)
{
    const QStringList training = {
        QStringLiteral("Leg day\nSquat 100kg 5x5 | 5x3\nLunges 3x12\nLeg press 120kg 4x10\nWalk 20min 2km\n45m"),
        QStringLiteral("Push day\nBench 60kg 5x5\nDips 3x10\nOverhead press 40kg 3x8"), QStringLiteral("Rest")};
    for (QDate d(2015, 3, 12); d <= QDate(2025, 12, 31); d = d.addDays(1)) {
        Day& day = store.day(d);
        fillDay(day, 8);
        day.training = training[d.day() % training.size()];
    }
}

struct Page : PageJournal {
    Page() : PageJournal(kDay, fill) {}
};

template <class View>
void refresh(benchmark::State& state, View& view, Page& page)
{
    showPage(view, QSize(1240, view.heightForWidth(1240) > 0 ? view.heightForWidth(1240) : 1400));
    notifyRounds(state, page.store, kDay, [] {});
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
