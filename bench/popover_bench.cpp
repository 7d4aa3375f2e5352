// The popover of today: first paint, a refresh after a store notification,
// and a click on a check box to the repainted row. Target for each: well
// inside one frame (16 ms) for a day of 30 rows.

#include "shell/menubar_view.h"
#include "store/settings.h"
#include "store/store.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>

using namespace kirro;

namespace {

struct Day30 {
    QTemporaryDir dir;
    Store store{dir.path()};
    Settings settings{dir.filePath("settings.json")};
    Day30()
    {
        Day& d = store.day(today());
        for (int i = 0; i < 30; ++i)
            d.items.append(Item(QString("Task number %1 of the day").arg(i), {.depth = i % 3 == 2 ? 1 : 0}));
        d.training = "Squat 5x5 80kg\nBench 3x5 | 2x5 60kg\nRun 30min";
        d.food = "Breakfast\noats 350kcal P12 C60 F6\nLunch\nchicken salad 520kcal P42 C20 F28";
        store.changed(WeekId::of(today()));
    }
    MenubarView* view()
    {
        return new MenubarView(&store, &settings, [](std::optional<Screen>) {}, [](bool) {}, [](QSizeF) {});
    }
};

void BM_PopoverFirstPaint(benchmark::State& state)
{
    Day30 day;
    for (auto _ : state) {
        std::unique_ptr<MenubarView> v(day.view());
        v->resize(360, v->contentHeight());
        benchmark::DoNotOptimize(v->grab());
    }
}
BENCHMARK(BM_PopoverFirstPaint)->Unit(benchmark::kMillisecond);

void BM_PopoverRefreshAfterNotification(benchmark::State& state)
{
    Day30 day;
    std::unique_ptr<MenubarView> v(day.view());
    v->resize(360, v->contentHeight());
    v->show();
    for (auto _ : state) {
        day.store.changed(WeekId::of(today())); // the view refreshes on the notification
        v->repaint();
    }
}
BENCHMARK(BM_PopoverRefreshAfterNotification)->Unit(benchmark::kMillisecond);

void BM_PopoverTickToRepaint(benchmark::State& state)
{
    Day30 day;
    std::unique_ptr<MenubarView> v(day.view());
    v->resize(360, v->contentHeight());
    v->show();
    MenubarRowWidget* row = v->row(v->model().rows.first().id);
    for (auto _ : state) {
        QTest::mouseClick(row->check(), Qt::LeftButton);
        v->repaint();
    }
}
BENCHMARK(BM_PopoverTickToRepaint)->Unit(benchmark::kMillisecond);

} // namespace
