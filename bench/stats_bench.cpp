// The sidebar asks for the streak on every build. Three years of training
// days: the first call walks them all, later calls until the next edit are
// answered from memory. Goal: a repeated call under 5 µs.
#include "base/clock.h"
#include "store/stats.h"
#include "store/store.h"

#include <benchmark/benchmark.h>

using namespace kirro;

namespace {

void fill(Store& store, QDate today)
{
    for (int i = 0; i < 3 * 365; ++i) {
        const QDate d = today.addDays(-i);
        store.day(d).training = i % 7 == 3 ? QStringLiteral("Rest") : QStringLiteral("Bench 60 8x3\nDips 10 10 8\n45m");
        store.changed(WeekId::of(d));
    }
    store.save();
}

void BM_StreakFirstCall(benchmark::State& state)
{
    Store store{QString()};
    fill(store, today());
    for (auto _ : state) {
        store.changed(WeekId::of(today()));
        benchmark::DoNotOptimize(streak(store));
    }
}
BENCHMARK(BM_StreakFirstCall)->Unit(benchmark::kMillisecond);

void BM_StreakRepeated(benchmark::State& state)
{
    Store store{QString()};
    fill(store, today());
    streak(store);
    for (auto _ : state) benchmark::DoNotOptimize(streak(store));
}
BENCHMARK(BM_StreakRepeated)->Unit(benchmark::kMicrosecond);

} // namespace
