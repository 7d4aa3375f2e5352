// The food page's interactive paths on a day of 6 meals and 30 items:
// typing one character in a meal card until it is repainted (target: p99
// under 8 ms; typing runs no estimate), and committing one changed item
// (estimate, text edit, store notification, the page's refresh and the
// event loop's repaint of what changed; target: under 4 ms).
// Floor of the commit: the estimate and the store notification alone
// (BM_CommitFloor), with no page listening. What a commit repaints beyond
// it: the field left and the field entered, the header's total, the card's
// total, and the macro tiles, split and protein bar the item moved; frames,
// chips and bars that stay come from kept pictures.
// The page stands in the app's scroll area at its asked-for height; in a
// fixed 1,400 px window it squeezed the open card, whose every row then
// painted again at each commit.
// The rounds here run after the first, which makes the estimate's table of
// foods, its patterns compiled into machine code: 50-120 ms of the UI
// thread at the first commit of a session. The app's start now makes it on
// a worker (once past onboarding), and the first estimate after it takes
// 0.13-0.15 ms.
#include "food/food_parts_view.h"
#include "food/food_view.h"
#include "food/food_estimate.h"
#include "kit/page_widget.h"

#include "store/settings.h"
#include "store/store.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScrollArea>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <vector>

using namespace kirro;

namespace {

const QDate kDay(2025, 2, 12);

QString bigDay()
{
    const char* meals[] = {"Breakfast", "Lunch", "Dinner", "Snack", "Breakfast", "Lunch"};
    const char* foods[] = {"2 eggs", "200g rice", "1 banana", "150g chicken breast", "1 apple"};
    QStringList lines;
    for (const char* m : meals) {
        lines << m;
        for (const char* f : foods) lines << QString::fromLatin1(f) + " 100kcal P5 C10 F3";
    }
    return lines.join('\n');
}

struct Fixture {
    QTemporaryDir dir;
    Store store{QString()};
    Settings settings{dir.filePath("settings.json")};
    Nav nav{kDay, Layer::food, Screen::food};
    QWidget window;
    FoodView* page = nullptr;
    MealCard* card = nullptr;

    Fixture()
    {
        store.day(kDay).food = bigDay();
        store.changed(WeekId::of(kDay));
        // In the app's scroll area, as the app shows it: the page takes the
        // height it asks for instead of squeezing its cards into the window.
        page = new FoodView(store, nav, settings);
        auto* area = pageScroller(page, &window);
        window.resize(1180, 900);
        area->resize(window.size());
        window.show();
        QApplication::processEvents();
        card = page->card(MealKey::lunch);
        card->startAt(0);
        QApplication::processEvents();
    }
};

double p99(std::vector<double> v)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(double(v.size()) * 0.99))];
}

void BM_TypeOneCharacter(benchmark::State& state)
{
    Fixture f;
    FoodField* field = f.card->itemField(0);
    field->setFocus();
    std::vector<double> ms;
    int n = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        QTest::keyClick(field, (++n % 20 == 0) ? Qt::Key_Backspace : Qt::Key_A);
        field->repaint();
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
        if (n % 20 == 0) field->setText("200g rice");
    }
    state.counters["p99_ms"] = p99(ms);
}
BENCHMARK(BM_TypeOneCharacter)->Unit(benchmark::kMillisecond);

void BM_CommitOneItem(benchmark::State& state)
{
    Fixture f;
    std::vector<double> ms;
    int n = 0;
    for (auto _ : state) {
        MealCard* card = f.page->card(MealKey::lunch);
        if (!card->editing()) {
            card->startAt(0);
            QApplication::processEvents();
        }
        FoodField* field = card->itemField(0);
        field->setFocus();
        field->setText(++n % 2 ? "3 eggs" : "2 eggs");
        QElapsedTimer t;
        t.start();
        // Leaving the row commits it; the event loop then repaints what changed.
        card->addField()->setFocus();
        QApplication::processEvents();
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    state.counters["p99_ms"] = p99(ms);
}
BENCHMARK(BM_CommitOneItem)->Unit(benchmark::kMillisecond);

void BM_CommitFloor(benchmark::State& state)
{
    Store store{QString()};
    store.day(kDay).food = bigDay();
    int n = 0;
    for (auto _ : state) {
        const FoodItem item = parseItem(++n % 2 ? QStringLiteral("3 eggs") : QStringLiteral("2 eggs"));
        benchmark::DoNotOptimize(estimate(item.amount, item.name));
        store.day(kDay).food.replace(n % 2 ? QStringLiteral("2 eggs") : QStringLiteral("3 eggs"),
                                     n % 2 ? QStringLiteral("3 eggs") : QStringLiteral("2 eggs"));
        store.changed(WeekId::of(kDay));
    }
}
BENCHMARK(BM_CommitFloor)->Unit(benchmark::kMicrosecond);

} // namespace
