// Push and pull 100,000 rows through the loopback fake server.

#include "../tests/sync/sync_fixture.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

using namespace kirro;
using namespace kirro::test;

namespace {

constexpr int kRows = 100000;

OJson itemRow(int i)
{
    char hlc[40];
    std::snprintf(hlc, sizeof hlc, "1734%09d-0000-aaaaaaaaaa", i);
    return OJson{{"table", "items"}, {"id", "row" + std::to_string(i)}, {"date", "2024-12-16"}, {"sort", "V"}, {"depth", 0},
        {"text", "Buy oat milk and call the plumber about the kitchen tap"}, {"done", 0}, {"note", 0}, {"hlc", hlc}, {"deleted", 0}};
}

void BM_Push(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        FakeServer server;
        const QString account = server.addAccount(QStringLiteral("a@example.com"));
        SyncRig rig(&server, server.addToken(account, QStringLiteral("bench")));
        for (int i = 0; i < kRows; ++i) rig.journal.rows[{"items", "row" + std::to_string(i)}] = MemJournal::Entry{itemRow(i), true};
        // Nothing to pull afterwards: only the push is measured.
        rig.journal.metas[QStringLiteral("cursor")] = QStringLiteral("999999999");
        state.ResumeTiming();
        if (!rig.pass(600000) || rig.journal.dirtyCount() != 0) state.SkipWithError("push did not finish");
    }
    state.counters["rows/s"] = benchmark::Counter(double(kRows) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_Pull(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        FakeServer server;
        const QString account = server.addAccount(QStringLiteral("a@example.com"));
        for (int i = 0; i < kRows; ++i) server.put(account, itemRow(i));
        SyncRig rig(&server, server.addToken(account, QStringLiteral("bench")));
        state.ResumeTiming();
        if (!rig.pass(600000) || rig.journal.rows.size() != size_t(kRows)) state.SkipWithError("pull did not finish");
    }
    state.counters["rows/s"] = benchmark::Counter(double(kRows) * state.iterations(), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_Push)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_Pull)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
