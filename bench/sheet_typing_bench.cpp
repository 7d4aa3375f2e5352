// 5,000 characters typed, key by key, into the text sheet of the food page
// and of the training page, on a day that already holds a full text. Each key
// is timed from the key press to the repainted editor with the event loop's
// share of that key (goal: every key under 8 ms, reported as p99_ms and
// max_ms; cpu_* the same on the thread's processor clock, and the five
// slowest keys by each clock go to stderr: a key slow on the wall clock
// alone waited for a processor, one slow on both did work); after the last
// key the event loop must have nothing left to do
// (after_last_key_ms: the time until it is idle, goal about 0) and the
// sheet's save must take the whole text at once.
// Floor: the same keys into a bare QTextEdit holding the same document (the
// text layout of the edited line and the repaint), BM_TypeIntoBareEditor.
// Measured under taskset -c 2-7 at load average 9.4-12.3 (five runs): food
// sheet slowest key 4.4-6.2 ms wall / 4.3-6.0 ms processor, p99 0.5-0.6 ms;
// the first key of a draft, which turns the page to "draft waiting" (meal
// cards, the faded add row, save buttons, card shadow), is among the slowest
// at 4.4-6.2 ms (it was 8.3-15 ms: it refreshed and repainted the whole page
// and built the save and discard buttons; now it touches only what shows
// the draft, and the buttons are built hidden when the sheet shows).
// Training sheet slowest key 3.6-6.6 ms wall / 3.5-6.4 ms processor, p99
// 0.4-0.7 ms; a key that adds a line while the card grows costs 4-5 ms of
// processor time (it was 8-11: the sheet's help line was wrapped anew at two
// widths per line, a scroll bar kept by that help line laid the card out and
// painted it twice, and the whole page under the card was painted; an opaque
// stand-in under the card's solid middle now spares the page). Bare editor:
// slowest 2.9 ms processor, p99 1.0 ms.
#include "food/food_view.h"
#include "training/training_view.h"

#include "page_journal.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTextEdit>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace kirro;
using namespace kirro::bench;

namespace {

const QDate kDay(2025, 3, 12);
// KIRRO_BENCH_CHARS types fewer, to profile one part.
const int kChars = qEnvironmentVariableIsSet("KIRRO_BENCH_CHARS") ? qEnvironmentVariableIntValue("KIRRO_BENCH_CHARS") : 5000;

const QString kFood = QStringLiteral("Breakfast\noats 80g 300kcal P12 C50 F6\nLunch\nrice 200g 260kcal\n"
                                     "chicken 150g 250kcal P40\nDinner\nsoup 400kcal P20");
const QString kTraining = QStringLiteral("Leg day\nSquat 100kg 5x5 | 5x3\nLunges 3x12\nWalk 20min 2km\n45m");

// What a person types: lines of the page's own grammar, repeated.
QString typed(const QString& lines)
{
    QString out;
    while (out.size() < kChars) out += lines + QLatin1Char('\n');
    return out.left(kChars);
}

void fill(Store& store)
{
    Day& day = store.day(kDay);
    fillDay(day, 6);
    day.food = kFood;
    day.training = kTraining;
}

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double at(std::vector<double> v, double q)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(double(v.size()) * q))];
}

// The slowest few keys by `by`, each as "#key wall/cpu ms", to stderr:
// a key slow on the wall clock alone waited for the processor (a loaded
// machine), one slow on both did work.
void printSlowest(const char* what, const char* by, const std::vector<double>& ms, const std::vector<double>& cpu,
                  const std::vector<double>& key)
{
    std::vector<size_t> order(key.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    const size_t n = std::min<size_t>(5, order.size());
    std::partial_sort(order.begin(), order.begin() + std::ptrdiff_t(n), order.end(),
                      [&](size_t a, size_t b) { return key[a] > key[b]; });
    std::fprintf(stderr, "%s slowest by %s:", what, by);
    for (size_t i = 0; i < n; ++i) std::fprintf(stderr, "  #%zu %.1f/%.1f", order[i], ms[order[i]], cpu[order[i]]);
    std::fprintf(stderr, "  (wall/cpu ms)\n");
}

// Types `text` at the end of `editor`, one key at a time, and reports the
// keys' times and the event loop's work after the last one.
void typeInto(benchmark::State& state, const char* what, QTextEdit* editor, const QString& text)
{
    std::vector<double> ms, cpu;
    ms.reserve(size_t(text.size()));
    cpu.reserve(size_t(text.size()));
    double after = 0;
    for (auto _ : state) {
        editor->setFocus();
        editor->moveCursor(QTextCursor::End);
        QApplication::processEvents();
        for (const QChar c : text) {
            QElapsedTimer t;
            t.start();
            const double cpu0 = threadCpuMs();
            if (c == QLatin1Char('\n')) QTest::keyClick(editor, Qt::Key_Return);
            else QTest::keyClick(editor, c.toLatin1());
            QApplication::processEvents();
            editor->viewport()->repaint();
            ms.push_back(double(t.nsecsElapsed()) / 1e6);
            cpu.push_back(threadCpuMs() - cpu0);
        }
        QElapsedTimer t;
        t.start();
        // Until a pass of the event loop finds nothing to do.
        while (QApplication::eventDispatcher()->processEvents(QEventLoop::AllEvents)) {
            if (t.elapsed() > 30000) break;
        }
        after = double(t.nsecsElapsed()) / 1e6;
    }
    state.counters["p99_ms"] = at(ms, 0.99);
    state.counters["max_ms"] = at(ms, 1.0);
    // The same on the thread's own clock: what a loaded machine adds is left out.
    state.counters["cpu_p99_ms"] = at(cpu, 0.99);
    state.counters["cpu_max_ms"] = at(cpu, 1.0);
    state.counters["after_last_key_ms"] = after;
    printSlowest(what, "wall", ms, cpu, ms);
    printSlowest(what, "cpu", ms, cpu, cpu);
}

// Opens the sheet of the page on `screen`, types `lines` into it and saves.
template <class Page>
void typeIntoSheet(benchmark::State& state, const char* what, Screen screen, const QString& lines, QString Day::*stored)
{
    PageJournal j(kDay, fill, screen);
    QWidget window;
    auto* page = new Page(j.store, j.nav, j.settings, &window);
    page->resize(1180, 900);
    window.resize(1180, 900);
    window.show();
    QApplication::processEvents();
    page->openSheet();
    QApplication::processEvents();
    typeInto(state, what, static_cast<QTextEdit*>(page->sheetEditor()), typed(lines));
    // Ctrl+Return: the sheet's save, at once.
    QTest::keyClick(page->sheetEditor(), Qt::Key_Return, Qt::ControlModifier);
    if ((j.store.day(kDay).*stored).size() < kChars) state.SkipWithError("the save lost typing");
}

void BM_TypeIntoFoodSheet(benchmark::State& state)
{
    typeIntoSheet<FoodView>(state, "food", Screen::food, kFood, &Day::food);
}
BENCHMARK(BM_TypeIntoFoodSheet)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_TypeIntoTrainingSheet(benchmark::State& state)
{
    typeIntoSheet<TrainingView>(state, "training", Screen::training, kTraining, &Day::training);
}
BENCHMARK(BM_TypeIntoTrainingSheet)->Iterations(1)->Unit(benchmark::kMillisecond);

// The floor: the same keys into a plain editor of the same size.
void BM_TypeIntoBareEditor(benchmark::State& state)
{
    QTextEdit editor;
    editor.setPlainText(kTraining);
    editor.resize(560, 420);
    editor.show();
    QApplication::processEvents();
    typeInto(state, "bare", &editor, typed(kTraining));
}
BENCHMARK(BM_TypeIntoBareEditor)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
