// What is measured: the app's own `Sync` pushing 100,000 dirty rows of a
// Store to the loopback fake server (BM_Push: read dirty pages, write them
// as JSON, send, clear the flags), and pulling 100,000 rows from it into an
// empty Store (BM_Pull: receive, parse, check and write each page). The fake
// runs on a thread of its own with its own event loop, so the CPU column is
// the app's thread alone (Qt's network thread beside it is not counted); the
// wall time still waits for the fake's answers.
//
// The floor (BM_FloorRawInsert, 0.18-0.42 s here depending on the load):
// the same rows inserted through the SQLite C API in one transaction with
// one prepared statement. Goal: push and pull together within 2 s on a
// quiet machine, about nine times the floor. Measured at load average 15
// to 21: push 2.9-4.1 s (0.49-0.65 s of the app's thread), pull 0.73-1.5 s,
// against push 4.1-6.2 s and pull 1.25-2.1 s before; at load average 8:
// push 1.4 s, pull 0.76 s.
//
// Where the time goes (perf record -g, per thread): a push page is read
// and written as the body's text in one pass over the dirty rows, no JSON
// values in between, and cleared by one UPDATE per table over the page's
// rowids (row by row, by id and stamp, only when something but the push's
// own clears was written while the page was out). Up to three pages are out
// at once, each read past the rows of those before it, so the fake stores
// one while the app reads and sends the next: in turns with the code that
// waited for each answer, push 1.93-2.16 s against 2.20-2.82 s (five runs
// each, load average 1.2 to 3), 2.5-2.9 s against 3.3-3.6 s in four runs at
// load 2.4 beside a build; the fake's own work on the pushed rows is 1.4 s
// of its thread. A push page still goes on a connection of its
// own (on a kept one the end of its body waits for the delayed
// acknowledgement: Qt's client leaves Nagle's algorithm on, cuts a body into
// 16 kB writes, and offers no socket option; "Connection: close" and a
// connection-cache expiry of 0 both still reused the connection). The fake
// stores a pushed row as the text it came in, so its heap grows only once
// per row. Of the pull, the insert a row is the largest part, then parsing;
// the next page is on its way while one is written. Parsing a page on a
// worker was tried and left out: the next page can be asked for only once
// this one's cursor is read, and an answer reaches the worker only between
// two pages' writes, so the app's thread waited for the parse instead of
// doing it (1.4 s of its thread instead of 1.8 s, the same wall time).
// The floor moves with the machine: 0.5-0.8 s on the turns above.

#include "../tests/sync/fake_server.h"
#include "store/store.h"
#include "sync/sync.h"

#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <condition_variable>
#include <mutex>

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

// The fake server with one account and its token, on a thread of its own
// with its own event loop: the benchmark's thread runs only the app. setup
// fills the account before anything is timed.
class ServerThread : public QThread {
public:
    explicit ServerThread(std::function<void(FakeServer&, const QString& account)> setup) : setup_(std::move(setup))
    {
        start();
        std::unique_lock lock(mutex_);
        readyChanged_.wait(lock, [this] { return ready_; });
    }
    ~ServerThread() override
    {
        quit();
        wait();
    }
    const QString& base() const { return base_; }
    const QString& token() const { return token_; }

private:
    void run() override
    {
        FakeServer server;
        const QString account = server.addAccount(QStringLiteral("a@example.com"));
        if (setup_) setup_(server, account);
        {
            std::lock_guard lock(mutex_);
            base_ = server.base();
            token_ = server.addToken(account, QStringLiteral("bench"));
            ready_ = true;
        }
        readyChanged_.notify_all();
        exec();
    }

    std::function<void(FakeServer&, const QString&)> setup_;
    std::mutex mutex_;
    std::condition_variable readyChanged_;
    bool ready_ = false;
    QString base_;
    QString token_;
};

// One pass of a Sync over the store; false when it did not finish. The loop
// sleeps until a socket is ready: polling with naps between turns would be
// counted against the client.
bool pass(const ServerThread& server, Store& store)
{
    std::optional<QString> stored = server.token();
    const QString base = server.base();
    Sync sync(QStringLiteral("bench"), nullptr, [&] { return stored; }, [&] { return base; }, store,
        [](const QString&) {});
    bool done = false;
    QEventLoop loop;
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    sync.now([&] {
        done = true;
        loop.quit();
    });
    if (!done) loop.exec();
    return done && sync.state() == SyncState::idle;
}

int count(Store& store, const char* where)
{
    return int(store.db().query(QStringLiteral("SELECT count(*) AS n FROM items WHERE %1").arg(QLatin1String(where))).first().value(QStringLiteral("n")).toLongLong());
}

void BM_Push(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto server = std::make_unique<ServerThread>(nullptr);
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
        if (!pass(*server, store) || count(store, "dirty = 1") != 0) state.SkipWithError("push did not finish");
        state.PauseTiming();
        server.reset();
        state.ResumeTiming();
    }
    state.counters["rows/s"] = benchmark::Counter(double(kRows) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_Pull(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto server = std::make_unique<ServerThread>([](FakeServer& s, const QString& account) {
            for (int i = 0; i < kRows; ++i) s.put(account, itemRow(i));
        });
        Store store(QString{});
        state.ResumeTiming();
        if (!pass(*server, store) || count(store, "1") != kRows) state.SkipWithError("pull did not finish");
        state.PauseTiming();
        server.reset();
        state.ResumeTiming();
    }
    state.counters["rows/s"] = benchmark::Counter(double(kRows) * state.iterations(), benchmark::Counter::kIsRate);
}

// What a pull of these rows could cost at best: only the inserts.
void BM_FloorRawInsert(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        Store store(QString{});
        sqlite3* conn = store.db().connection();
        state.ResumeTiming();
        sqlite3_exec(conn, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(conn,
            "INSERT INTO items (id, date, sort, depth, text, done, note, hlc, deleted, dirty) "
            "VALUES (?, '2024-12-16', 'V', 0, 'Buy oat milk and call the plumber about the kitchen tap', 0, 0, ?, 0, 0)",
            -1, &st, nullptr);
        char id[16], hlc[40];
        for (int i = 0; i < kRows; ++i) {
            const int idn = std::snprintf(id, sizeof id, "row%d", i);
            const int hlcn = std::snprintf(hlc, sizeof hlc, "1734%09d-0000-aaaaaaaaaa", i);
            sqlite3_bind_text(st, 1, id, idn, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 2, hlc, hlcn, SQLITE_TRANSIENT);
            if (sqlite3_step(st) != SQLITE_DONE) state.SkipWithError("insert failed");
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        sqlite3_exec(conn, "COMMIT", nullptr, nullptr, nullptr);
    }
    state.counters["rows/s"] = benchmark::Counter(double(kRows) * state.iterations(), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_Push)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_Pull)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_FloorRawInsert)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
