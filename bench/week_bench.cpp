// The week page: refresh after a store notification on a full week, and
// opening the page to its first paint. Targets: under 2 ms and under 16 ms.
//
// Opening is measured as the user sees it: the page made in the shell's
// scroll area inside the page's part of the 1280 x 860 main window (the
// sidebar takes 240 px), laid out and painted once; the frame holds only the
// window's visible part of the page, not its whole scrolled height (an
// earlier version grabbed the page as a window of its own, 13,035 px tall).
// Floor: painting the same visible widgets once more, with the page already
// built (BM_WeekPaintBuiltPage); about half of the open, measured at 6.5 ms
// of CPU against 13.7 ms for the open on a loaded machine.
// Before the page is shown, layouts ask the day's outline its height at
// about nine widths, and each row laid its text out anew at each (14% of
// the open's instructions); a row that clearly fits a width on one line
// now answers without a layout, and painted texts keep their shaped
// glyphs. Four runs in turns with the tree before on a slower machine:
// 26.6-30.4 ms of CPU against 32.5-35.4 ms; the floor 15.7-16.2 ms against
// 16.5-17.5 ms.
//
// A day of 20,000 to-dos (pulled from an older device): opening the page
// until every row it shows is built, target under 400 ms with no turn of the
// event loop over 50 ms (the counter longest_turn_ms), and a scroll step of
// the page to its repaint, target under 16 ms.
#include "views/week_view.h"

#include "editor/outline_view.h"

#include "store/store.h"
#include "page_journal.h"

#include "kit/page_widget.h"
#include "kit/theme.h"

#include <QElapsedTimer>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>
#include <algorithm>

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
    Page() : PageJournal(kDay, fill) { loadKitFonts(); }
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
    openRounds(state, [&page] { return new WeekView(&page.store, &page.nav, &page.settings); });
}
BENCHMARK(BM_WeekOpenToFirstPaint)->Unit(benchmark::kMillisecond);

void BM_WeekPaintBuiltPage(benchmark::State& state)
{
    Page page;
    PageWindow w;
    w.open(new WeekView(&page.store, &page.nav, &page.settings));
    QApplication::processEvents();
    for (auto _ : state) w.window.repaint();
}
BENCHMARK(BM_WeekPaintBuiltPage)->Unit(benchmark::kMillisecond);

void fillHuge(Store& store)
{
    fillDay(store.day(kDay), 20000);
}

struct HugePage : PageJournal {
    HugePage() : PageJournal(kDay, fillHuge) {}
};

// The page in a scroll area of a window's size, as the root view holds it.
struct Scrolled {
    explicit Scrolled(HugePage& page)
    {
        area.setWidgetResizable(true);
        view = new WeekView(&page.store, &page.nav, &page.settings);
        area.setWidget(view);
        showPage(area, QSize(1100, 900));
        outline = view->findChild<Outline*>();
    }
    QScrollArea area;
    WeekView* view = nullptr;
    Outline* outline = nullptr;
};

void BM_WeekOpenWithTwentyThousandTodos(benchmark::State& state)
{
    HugePage page;
    qint64 longest = 0;
    for (auto _ : state) {
        Scrolled s(page);
        QElapsedTimer turn;
        while (s.outline && s.outline->builtRows() < s.outline->shownRows()) {
            turn.start();
            QApplication::processEvents();
            longest = std::max(longest, turn.elapsed());
        }
        QApplication::processEvents();
    }
    state.counters["longest_turn_ms"] = double(longest);
}
BENCHMARK(BM_WeekOpenWithTwentyThousandTodos)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WeekScrollWithTwentyThousandTodos(benchmark::State& state)
{
    HugePage page;
    Scrolled s(page);
    while (s.outline && s.outline->builtRows() < s.outline->shownRows()) QApplication::processEvents();
    QScrollBar* bar = s.area.verticalScrollBar();
    int step = 0;
    for (auto _ : state) {
        bar->setValue((step++ * 300) % std::max(1, bar->maximum()));
        s.area.viewport()->repaint();
    }
}
BENCHMARK(BM_WeekScrollWithTwentyThousandTodos)->Unit(benchmark::kMillisecond);

} // namespace
