// A tap on a set bubble to its repaint, on a day of twelve exercises: the
// card reports the tick, the page rewrites the text, the store notifies and
// the page updates its widgets in place before the row paints again.
#include "store/nav.h"
#include "store/settings.h"
#include "store/store.h"
#include "training/training_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <benchmark/benchmark.h>

#include <algorithm>

using namespace kirro;

namespace {

void BM_TapToRepaint(benchmark::State& state)
{
    QTemporaryDir dir;
    Store store(dir.path());
    auto settings = Settings::at(dir.filePath(QStringLiteral("settings.json")));
    const QDate day(2026, 3, 4);
    QStringList lines{QStringLiteral("Leg day")};
    for (int i = 0; i < 12; ++i)
        lines << QStringLiteral("Exercise %1 60kg | 10 10 8 8").arg(i + 1);
    store.day(day).training = lines.join(QLatin1Char('\n'));
    store.changed(WeekId::of(day));
    Nav nav(day, Layer::todos, Screen::training);
    QWidget host;
    auto* view = new TrainingView(store, nav, *settings, &host);
    host.resize(1100, 2600);
    view->resize(1100, 2600);
    host.show();
    QApplication::processEvents();
    std::vector<double> ms;
    int n = 0;
    for (auto _ : state) {
        ExerciseCard* card = view->cards().at(6);
        SetRow* row = card->row();
        const int token = n++ % 2;
        const QPoint at = row->itemRect(token).center().toPoint();
        QElapsedTimer t;
        t.start();
        QTest::mouseClick(row, Qt::LeftButton, {}, at);
        row->repaint();
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    if (!ms.empty()) {
        state.counters["p50_ms"] = ms[ms.size() / 2];
        state.counters["p99_ms"] = ms[std::min(ms.size() - 1, size_t(double(ms.size()) * 0.99))];
        state.counters["target_p99_ms"] = 8;
    }
}
BENCHMARK(BM_TapToRepaint)->Iterations(400)->Unit(benchmark::kMillisecond);

} // namespace
