// A filled journal of ten years (3,650 days with 10 to-dos, 5 food items and
// 5 training lines each): loading it week by week, and saving one edit.
// Goals: a week loads in under 1 ms, a one-item save takes under 2 ms.
#include "store/store.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace kirro;

namespace {
const QDate kFirst(2015, 1, 5);
constexpr int kDays = 3650;

QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

// Written once per process straight through Db, like a long-used journal.
void fillOnce()
{
    static bool done = false;
    if (done) return;
    done = true;
    Store store(folder().path());
    Db& db = store.db();
    const char* meals[] = {"", "Breakfast", "Breakfast", "Lunch", "Dinner"};
    db.transaction([&] {
        for (int d = 0; d < kDays; ++d) {
            const QString date = isoDate(kFirst.addDays(d));
            const QStringList keys = keysBetween(QString(), std::nullopt, 10);
            for (int i = 0; i < 10; ++i)
                db.put("items", {{"id", ulid()}, {"date", date}, {"sort", keys[i]}, {"depth", i % 3 == 2 ? 1 : 0},
                                    {"text", QStringLiteral("to-do %1 of the day").arg(i)}, {"done", i % 2}, {"note", 0}});
            for (int i = 0; i < 5; ++i)
                db.put("food", {{"id", ulid()}, {"date", date}, {"meal", meals[i]}, {"sort", keys[i]}, {"qty", "200g"},
                                   {"name", QStringLiteral("food %1").arg(i)}, {"kcal", 100 + i}, {"protein", 10.0},
                                   {"carbs", 20.5}, {"fat", 5.0}, {"fiber", QVariant()}});
            for (int i = 0; i < 5; ++i)
                db.put("training", {{"id", ulid()}, {"date", date}, {"sort", keys[i]},
                                       {"text", QStringLiteral("exercise %1 3x10 50kg").arg(i)}});
        }
    });
}

void BM_LoadWeek(benchmark::State& state)
{
    fillOnce();
    auto store = std::make_unique<Store>(folder().path());
    const WeekId first = WeekId::of(kFirst);
    int n = 0;
    for (auto _ : state) {
        if (n == kDays / 7) {
            state.PauseTiming();
            store = std::make_unique<Store>(folder().path());
            n = 0;
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(store->week(first.add(n++)));
    }
}
BENCHMARK(BM_LoadWeek)->Unit(benchmark::kMillisecond);

void BM_SaveOneEditedItem(benchmark::State& state)
{
    fillOnce();
    Store store(folder().path());
    const QDate date = kFirst.addDays(1000);
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Day& day = store.day(date);
        day.items[3].text = QStringLiteral("edited %1").arg(++n);
        store.changed(WeekId::of(date));
        state.ResumeTiming();
        store.save();
    }
}
BENCHMARK(BM_SaveOneEditedItem)->Unit(benchmark::kMillisecond);
} // namespace
