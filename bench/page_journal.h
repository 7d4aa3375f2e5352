#pragma once
// What the benchmarks of a journal page share: the journal in memory on a
// fixed day, showing the page, and store notifications that really move it.

#include "base/clock.h"
#include "kit/page_widget.h"
#include "store/nav.h"
#include "store/settings.h"
#include "store/store.h"

#include <QApplication>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>
#include <benchmark/benchmark.h>

namespace kirro::bench {

// A journal in memory on `day` at noon, filled by `fill`, with the
// navigation and the settings a page reads.
struct PageJournal {
    PageJournal(const QDate& day, void (*fill)(Store&), Screen screen = Screen::week)
        : clock{QDateTime(day, QTime(12, 0)).toMSecsSinceEpoch()}, nav{day, Layer::todos, screen}
    {
        fill(store);
    }

    FakeClock clock;
    QTemporaryDir dir;
    Store store{QString()};
    Nav nav;
    Settings settings{dir.filePath(QStringLiteral("settings.json"))};
};

// A busy day: `todos` to-dos, every third one level deeper and every other
// one done, and four meals.
inline void fillDay(Day& day, int todos)
{
    for (int i = 0; i < todos; ++i)
        day.items.append(Item(QStringLiteral("To-do number %1 with some words").arg(i),
                              Item::Opts{.depth = i % 3 == 2 ? 1 : 0, .done = i % 2 == 0}));
    day.food = QStringLiteral("Breakfast\noats 80g 300kcal\nLunch\nrice 200g 260kcal\nchicken 150g 250kcal\n"
                              "Dinner\nsoup 400kcal\nSnack\napple 95kcal");
}

// Shows the page at `size` and lets it lay out.
inline void showPage(QWidget& page, const QSize& size)
{
    page.resize(size);
    page.show();
    QApplication::processEvents();
}

// The page's part of the main window (the sidebar takes 240 px of the
// 1280 x 860 window), shown and empty.
struct PageWindow {
    PageWindow()
    {
        auto* box = new QVBoxLayout(&window);
        box->setContentsMargins(0, 0, 0, 0);
        showPage(window, QSize(1040, 860));
    }
    // Puts the page in the shell's scroll area and paints the window's
    // first frame: only what the window shows of the page is painted.
    QScrollArea* open(QWidget* page)
    {
        QScrollArea* area = pageScroller(page, &window);
        window.layout()->addWidget(area);
        area->show();
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        window.repaint();
        return area;
    }
    QWidget window;
};

// Each round opens the page `make` returns in the window to its first
// frame; letting it go again is not timed.
template <class Make>
void openRounds(benchmark::State& state, Make make)
{
    PageWindow w;
    for (auto _ : state) {
        QScrollArea* area = w.open(make());
        state.PauseTiming();
        delete area;
        QApplication::processEvents();
        state.ResumeTiming();
    }
}

// Each round ticks the first to-do of the Wednesday of `day`'s week on or
// off and notifies: a change that moves the figures, so every part of the
// page really updates. `then` runs inside the round, after the notification.
template <class Then>
void notifyRounds(benchmark::State& state, Store& store, const QDate& day, Then then)
{
    const WeekId id = WeekId::of(day);
    int n = 0;
    for (auto _ : state) {
        store.week(id).days[2].items[0].done = (++n % 2) == 0;
        store.changed(id);
        then();
    }
}

} // namespace kirro::bench
