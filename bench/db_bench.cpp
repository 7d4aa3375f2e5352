// Database write and merge throughput: 10,000 puts in one transaction and a
// pull of 10,000 wire rows, reported as rows per second, beside the floor:
// the same rows inserted through the SQLite C API with one prepared statement.
#include "store/db.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <string>

using namespace kirro;

namespace {
// Each benchmark loads the same 10,000 rows into an in-memory database that is made anew every
// round with the clock paused, so a round starts without the ids of the round before. The three
// differ in the way in: puts of built rows, a pull of rows already in wire form, and plain SQLite
// calls that format the same values by hand. A change to itemRow therefore has to be repeated in
// the raw insert, or the floor no longer measures the same data.
constexpr int kRows = 10000;

Row itemRow(int i)
{
    // The day wraps at 28 to stay a valid January date: i = 27 gives 2024-01-28 and i = 28 gives
    // 2024-01-01 again, with id ITEM00000028.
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
        // The rows are built inside the timed part, so the cost of itemRow counts here, unlike in
        // the pull.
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
        // Stamps rise by one per row, so no two rows share one.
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

// The floor: the same 10,000 rows with their stamps, one prepared INSERT,
// values bound straight from bytes, into the same schema and indexes.
void BM_FloorRawInsert(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto db = Db::inMemory();
        sqlite3* conn = db->connection();
        state.ResumeTiming();
        sqlite3_exec(conn, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(conn,
            "INSERT INTO items (id, date, sort, depth, text, done, note, hlc, deleted, dirty) "
            "VALUES (?, ?, 'V', 0, ?, ?, 0, ?, 0, 1)",
            -1, &st, nullptr);
        // The longest texts take 12, 10, 17 and 29 characters plus the closing zero. snprintf
        // returns the length it wanted, which is passed on as the byte count, so a longer format
        // needs a larger buffer.
        char id[16], date[16], text[32], hlc[40];
        for (int i = 0; i < kRows; ++i) {
            const int idn = std::snprintf(id, sizeof id, "ITEM%08d", i);
            const int daten = std::snprintf(date, sizeof date, "2024-01-%02d", 1 + i % 28);
            const int textn = std::snprintf(text, sizeof text, "to-do number %d", i);
            const int hlcn = std::snprintf(hlc, sizeof hlc, "%013lld-0000-abcdefghij", 1734000000000LL + i);
            // SQLITE_TRANSIENT makes SQLite copy the bytes, as the next row overwrites these
            // buffers.
            sqlite3_bind_text(st, 1, id, idn, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 2, date, daten, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 3, text, textn, SQLITE_TRANSIENT);
            sqlite3_bind_int64(st, 4, i % 3 == 0);
            sqlite3_bind_text(st, 5, hlc, hlcn, SQLITE_TRANSIENT);
            if (sqlite3_step(st) != SQLITE_DONE) state.SkipWithError("insert failed");
            // A stepped statement takes new bindings only after a reset.
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        sqlite3_exec(conn, "COMMIT", nullptr, nullptr, nullptr);
    }
    state.counters["rows/s"] = benchmark::Counter(double(kRows) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FloorRawInsert)->Unit(benchmark::kMillisecond);
} // namespace
