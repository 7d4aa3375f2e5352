// kirro-server on loopback: 100,000 rows pushed by one device and pulled by
// another through the app's own Sync (SQLite and PostgreSQL, beside the raw
// SQLite insert floor of the same rows), and one push reaching 500 live
// sockets, with the server's memory while they are open.
//
// Goals: push and pull together at most 5 s on SQLite; the push to 500
// sockets under 1 s. The floor is the raw insert of the same 100,000 rows
// into the app's SQLite journal in one transaction with one prepared
// statement (about 0.2 s on a quiet machine), measured in the same run and
// printed as floor_s beside ratio_to_floor, since a shared machine's load
// moves both alike.

#include "../tests/server/server_harness.h"
#include "../tests/support/loopback.h"
#include "store/store.h"
#include "sync/sync.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QWebSocket>
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace kirro;
using namespace kirro::test;

namespace {

constexpr int kRows = 100000;
constexpr int kSockets = 500;

const char* const kText = "Buy oat milk and call the plumber about the kitchen tap";

bool pass(const QString& base, Store& store, const QString& token)
{
    std::optional<QString> stored = token;
    Sync sync(QStringLiteral("bench"), nullptr, [&] { return stored; }, [&] { return base; }, store, [](const QString&) {});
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

int liveItems(Store& store)
{
    return int(store.db().query(QStringLiteral("SELECT count(*) AS n FROM items WHERE deleted = 0")).first().value(QStringLiteral("n")).toLongLong());
}

double floorSeconds()
{
    Store store(QString{});
    sqlite3* conn = store.db().connection();
    QElapsedTimer t;
    t.start();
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
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(conn, "COMMIT", nullptr, nullptr, nullptr);
    return double(t.nsecsElapsed()) / 1e9;
}

// Processor seconds (user and system) a process has used so far: the
// server's through /proc, this one's (the app's side, all its threads)
// through getrusage. Unlike wall time they hardly move with the load.
double cpuSeconds(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray stat = f.readAll();
    // Fields after the command's closing parenthesis; utime and stime are
    // the 12th and 13th of them.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return double(fields.value(11).toLongLong() + fields.value(12).toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

double ownCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void pushPull(benchmark::State& state, Backend backend)
{
    if (backend == Backend::postgres && !Postgres::missing().isEmpty()) {
        state.SkipWithError(qPrintable(Postgres::missing()));
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        Database db(backend);
        ServerProcess server(db.url);
        const QString writer = server.token(QStringLiteral("bench@example.com"));
        const QString reader = server.token(QStringLiteral("bench@example.com"));
        Store from(QString{});
        from.db().transaction([&] {
            for (int i = 0; i < kRows; ++i) {
                Row r{{QStringLiteral("id"), QStringLiteral("row%1").arg(i)}, {QStringLiteral("date"), QStringLiteral("2024-12-16")},
                    {QStringLiteral("sort"), QStringLiteral("V")}, {QStringLiteral("text"), QString::fromLatin1(kText)},
                    {QStringLiteral("depth"), qint64(0)}, {QStringLiteral("done"), qint64(0)}, {QStringLiteral("note"), qint64(0)}};
                from.db().put(QStringLiteral("items"), r);
            }
        });
        from.db().setMeta(QStringLiteral("cursor"), QStringLiteral("999999999"));
        Store to(QString{});
        state.ResumeTiming();
        const double serverCpu0 = cpuSeconds(server.pid()), appCpu0 = ownCpuSeconds();
        QElapsedTimer t;
        t.start();
        const bool pushed = pass(server.base(), from, writer);
        const double pushSeconds = double(t.nsecsElapsed()) / 1e9;
        const double serverCpu1 = cpuSeconds(server.pid()), appCpu1 = ownCpuSeconds();
        const bool pulled = pass(server.base(), to, reader);
        const double both = double(t.nsecsElapsed()) / 1e9;
        state.PauseTiming();
        state.counters["server_push_cpu_s"] = serverCpu1 - serverCpu0;
        state.counters["server_pull_cpu_s"] = cpuSeconds(server.pid()) - serverCpu1;
        state.counters["app_push_cpu_s"] = appCpu1 - appCpu0;
        state.counters["app_pull_cpu_s"] = ownCpuSeconds() - appCpu1;
        if (!pushed || !pulled || liveItems(to) != kRows) state.SkipWithError("push or pull did not finish");
        state.counters["push_s"] = pushSeconds;
        state.counters["pull_s"] = both - pushSeconds;
        const double floor = floorSeconds();
        state.counters["floor_s"] = floor;
        state.counters["ratio_to_floor"] = both / floor;
        server.stop();
        state.ResumeTiming();
    }
}

void BM_ServerPushPullSqlite(benchmark::State& state) { pushPull(state, Backend::sqlite); }
void BM_ServerPushPullPostgres(benchmark::State& state) { pushPull(state, Backend::postgres); }

qint64 residentKb(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// One push to an account with 500 live sockets: the time until every socket
// has its message, and the server's resident memory with them open.
void BM_ServerLiveFanOut(benchmark::State& state)
{
    Database db(Backend::sqlite);
    ServerProcess server(db.url);
    const QString token = server.token(QStringLiteral("bench@example.com"));
    const QString pusher = server.token(QStringLiteral("bench@example.com"));
    const qint64 before = residentKb(server.pid());
    std::vector<std::unique_ptr<LiveClient>> clients;
    for (int i = 0; i < kSockets; ++i) clients.push_back(std::make_unique<LiveClient>(server.base(), token));
    for (auto& c : clients)
        if (!c->open()) {
            state.SkipWithError("a live socket did not open");
            return;
        }
    const qint64 with = residentKb(server.pid());
    int round = 0;
    for (auto _ : state) {
        ++round;
        const OJson row{{"table", "items"}, {"id", "fan"}, {"date", "2024-12-16"}, {"sort", "V"}, {"depth", 0}, {"text", "x"},
            {"done", 0}, {"note", 0}, {"hlc", "1734000000" + std::to_string(100 + round) + "-0000-aaaaaaaaaa"}, {"deleted", 0}};
        request("POST", server.url(QStringLiteral("/v1/sync")), dumpJson(OJson{{"rows", OJson::array({row})}}), bearer(pusher));
        if (!waitUntil([&] {
                for (auto& c : clients)
                    if (c->messages < round) return false;
                return true;
            }))
            state.SkipWithError("not every socket was told");
    }
    state.counters["sockets"] = kSockets;
    state.counters["server_rss_kb"] = double(with);
    state.counters["rss_per_socket_kb"] = double(with - before) / kSockets;
    clients.clear();
    server.stop();
}

BENCHMARK(BM_ServerPushPullSqlite)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ServerPushPullPostgres)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ServerLiveFanOut)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace
