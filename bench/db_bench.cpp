// Database write and merge throughput: 10,000 puts in one transaction and a
// pull of 10,000 wire rows, reported as rows per second.
#include "store/db.h"

#include <benchmark/benchmark.h>

using namespace kirro;

namespace {
constexpr int kRows = 10000;

Row itemRow(int i)
{
    return {{"id", QStringLiteral("ITEM%1").arg(i, 8, 10, QLatin1Char('0'))},
        {"date", QStringLiteral("2024-01-%1").arg(1 + i % 28, 2, 10, QLatin1Char('0'))}, {"sort", "V"}, {"depth", 0},
        {"text", QStringLiteral("to-do number %1").arg(i)}, {"done", i % 3 == 0}, {"note", false}};
}

void BM_PutInOneTransaction(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto db = Db::inMemory();
        state.ResumeTiming();
        db->transaction([&] {
            for (int i = 0; i < kRows; ++i) db->put(QStringLiteral("items"), itemRow(i));
        });
    }
    state.counters["rows/s"] = benchmark::Counter(double(kRows) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PutInOneTransaction)->Unit(benchmark::kMillisecond);

void BM_PullWireRows(benchmark::State& state)
{
    QList<WireRow> rows;
    for (int i = 0; i < kRows; ++i) {
        Row r = itemRow(i);
        r["hlc"] = Hlc::format(1734000000000LL + i, 0, QStringLiteral("otherdevic"));
        r["deleted"] = 0;
        rows << Db::wireRow(QStringLiteral("items"), r);
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto db = Db::inMemory();
        state.ResumeTiming();
        benchmark::DoNotOptimize(db->pull(rows));
    }
    state.counters["rows/s"] = benchmark::Counter(double(kRows) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PullWireRows)->Unit(benchmark::kMillisecond);
} // namespace
