// Push and pull 100,000 rows between a Store and the loopback fake server.

#include "../tests/sync/fake_server.h"
#include "store/store.h"
#include "sync/sync.h"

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

// One pass of a Sync over the store; false when it did not finish.
bool pass(FakeServer& server, Store& store, const QString& token)
{
    std::optional<QString> stored = token;
    Sync sync(QStringLiteral("bench"), nullptr, [&] { return stored; }, [&] { return server.base(); }, store,
        [](const QString&) {});
    bool done = false;
    sync.now([&] { done = true; });
    return waitUntil([&] { return done; }, 600000) && sync.state() == SyncState::idle;
}

int count(Store& store, const char* where)
{
    return int(store.db().query(QStringLiteral("SELECT count(*) AS n FROM items WHERE %1").arg(QLatin1String(where))).first().value(QStringLiteral("n")).toLongLong());
}

void BM_Push(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        FakeServer server;
        const QString account = server.addAccount(QStringLiteral("a@example.com"));
        const QString token = server.addToken(account, QStringLiteral("bench"));
        Store store(QString{});
        Db& db = store.db();
        db.transaction([&] {
            for (int i = 0; i < kRows; ++i) {
                const OJson w = itemRow(i);
                Row r;
                for (const char* k : {"id", "date", "sort", "text"}) r.insert(QString::fromLatin1(k), fromStd(w[k].get<std::string>()));
                for (const char* k : {"depth", "done", "note"}) r.insert(QString::fromLatin1(k), qint64(0));
                db.put(QStringLiteral("items"), r);
            }
        });
        // Nothing to pull afterwards: only the push is measured.
        db.setMeta(QStringLiteral("cursor"), QStringLiteral("999999999"));
        state.ResumeTiming();
        if (!pass(server, store, token) || count(store, "dirty = 1") != 0) state.SkipWithError("push did not finish");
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
        const QString token = server.addToken(account, QStringLiteral("bench"));
        Store store(QString{});
        state.ResumeTiming();
        if (!pass(server, store, token) || count(store, "1") != kRows) state.SkipWithError("pull did not finish");
    }
    state.counters["rows/s"] = benchmark::Counter(double(kRows) * state.iterations(), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_Push)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_Pull)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace
