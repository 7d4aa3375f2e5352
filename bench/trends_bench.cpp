// The trends page over a ten-year journal: the twelve weeks and top topics,
// the page's refresh after a store notification (one to-do ticked, with the
// repaint of a window's height of the page; target: under 4 ms), and opening
// the page to its first paint (target: under 16 ms).
//
// Opening is measured as the user sees it: the page made in the shell's
// scroll area inside the page's part of the 1280 x 860 main window, laid out
// and painted once; the frame holds only the window's part of the page (an
// earlier version grabbed the whole page, 2,400 px tall, as a window of its
// own: BM_TrendsGrabWholePage, kept for comparison).
// Floors: for the refresh, BM_TrendWeeksAndTopics (reading the twelve weeks,
// day texts from the memo) plus repainting the one card that changed; for the
// open, painting the same visible widgets once more, the page already built
// (BM_TrendsPaintBuiltPage); for the whole-page grab, painting the whole page
// once (BM_TrendsRefreshWholePage).
// The done chart's twelve dashed outlines were about a fifth of the refresh
// when each dash was stroked as a path; straight dashes now go to the
// rasterizer as lines. Three runs in turns under taskset -c 2-7 at a load of
// about 2: 2.5-3.0 ms against 3.0-4.1 ms before.
// The outlines are now painted once into a picture of the chart until a
// week's total or the size changes, and painted texts keep their shaped
// glyphs: 13.1 million instructions a refresh against 20.1 million
// (callgrind). Two runs in turns with the tree before under taskset -c 2-7,
// on a machine three to four times slower at this than the one above:
// 6.3-7.3 ms against 11.8 ms; the built page painted 10.1-10.7 ms against
// 14.2-14.3 ms.
// The chart's bars are now drawn from pictures kept until a bar changes
// (filling and stroking their curved outlines was a quarter of the refresh)
// and an ASCII topic's key is lowered without the Unicode tables (a tenth):
// 7.3 million instructions against 11.1 million. Three runs in turns with
// the tree before under taskset -c 2-7 at load 1.8 to 2.5: 6.1-6.8 ms
// against 7.7-9.0 ms; the built page painted 8.4-9.1 ms against 10.5-11.4.
// A refresh now computes again only the weeks edited since the last (each
// journal week carries an edition), takes the top topics' labels from the
// weeks instead of reading every day again, and draws a card's row of week
// labels from its picture: 7.0 million instructions a refresh against 9.5
// million (callgrind, motion off, 30 rounds, both counted the same way).
#include "views/trends.h"
#include "views/trends_view.h"

#include "kit/theme.h"
#include "store/store.h"
#include "page_journal.h"

#include <QPixmap>
#include <QScrollArea>
#include <benchmark/benchmark.h>

using namespace kirro;
using namespace kirro::bench;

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

// The app's own fonts, as the running app measures and paints with them.
struct Page : PageJournal {
    Page() : PageJournal(kDay, fill, Screen::trends) { loadKitFonts(); }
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
        benchmark::DoNotOptimize(topTopics(weeks).size());
    }
}
BENCHMARK(BM_TrendWeeksAndTopics)->Unit(benchmark::kMillisecond);

void BM_TrendsRefreshAfterNotification(benchmark::State& state)
{
    Page& p = page();
    TrendsView view(&p.store, &p.nav, &p.settings);
    showPage(view, QSize(1100, 2400));
    // What a window of the usual size shows of the page.
    notifyRounds(state, p.store, kDay, [&view] { view.repaint(QRect(0, 0, 1100, 860)); });
}
BENCHMARK(BM_TrendsRefreshAfterNotification)->Unit(benchmark::kMillisecond);

void BM_TrendsRefreshWholePage(benchmark::State& state)
{
    Page& p = page();
    TrendsView view(&p.store, &p.nav, &p.settings);
    showPage(view, QSize(1100, 2400));
    notifyRounds(state, p.store, kDay, [&view] { view.repaint(); });
}
BENCHMARK(BM_TrendsRefreshWholePage)->Unit(benchmark::kMillisecond);

void BM_TrendsOpenToFirstPaint(benchmark::State& state)
{
    Page& p = page();
    openRounds(state, [&p] { return new TrendsView(&p.store, &p.nav, &p.settings); });
}
BENCHMARK(BM_TrendsOpenToFirstPaint)->Unit(benchmark::kMillisecond);

void BM_TrendsPaintBuiltPage(benchmark::State& state)
{
    Page& p = page();
    PageWindow w;
    w.open(new TrendsView(&p.store, &p.nav, &p.settings));
    QApplication::processEvents();
    for (auto _ : state) w.window.repaint();
}
BENCHMARK(BM_TrendsPaintBuiltPage)->Unit(benchmark::kMillisecond);

// The whole page, 2,400 px tall, made as a window of its own and grabbed:
// what the open measured before it was measured in the window.
void BM_TrendsGrabWholePage(benchmark::State& state)
{
    Page& p = page();
    for (auto _ : state) {
        TrendsView view(&p.store, &p.nav, &p.settings);
        view.resize(1100, 2400);
        const QPixmap shot = view.grab();
        benchmark::DoNotOptimize(shot.cacheKey());
    }
}
BENCHMARK(BM_TrendsGrabWholePage)->Unit(benchmark::kMillisecond);

} // namespace
