// kirro-server's /v1/chat on loopback against a fake model in this process
// that answers at once: one turn is the user's message, one tool call (read
// the current week with get_range, log a food item with log_food, or search
// the whole journal for a word), the tool's result sent back and the model's
// final reply. The account holds a generated 10-year journal (3,653 days,
// each with 2-8 to-dos, a food line and a training line: about 27,000 rows,
// pushed once through the app's own Sync), so what a turn costs beyond the
// days its tools touch shows.
//
// Goal: under 20 ms a turn on the 10-year journal (the journal must not be
// loaded whole for a turn). The floor is the same turn on an empty account
// (`/0` beside `/10`, the years held), measured in the same run: the HTTP
// requests, the agent loop and the in-memory journal a turn builds (a week
// read: 10-13 ms on the shared machine at a load average of 9-11, 7 ms of it
// the server's processor time; a food item logged: 14 ms, with one synced
// commit for its rows and its undo record). The model's own time is a few
// microseconds.
// A log_food turn is undone after each iteration, outside the timing, so the
// day stays the same size. server_cpu_ms is the server's processor time per
// turn (for log_food with its undo), which the machine's load does not
// stretch as it does the wall time.

#include "../tests/assistant/fake_http.h"
#include "../tests/server/server_harness.h"
#include "../tests/support/loopback.h"
#include "store/store.h"
#include "sync/sync.h"

#include <QFile>
#include <QProcessEnvironment>
#include <benchmark/benchmark.h>
#include <map>
#include <memory>
#include <unistd.h>

using namespace kirro;
using namespace kirro::test;

namespace {

const QDate kToday(2026, 10, 13);

const char* const kTodos[] = {"Call the plumber about the kitchen tap", "Buy oat milk", "Answer Lena's mail",
    "Book the dentist", "Water the plants", "Pay the electricity bill", "Read two chapters", "Clean the bike chain"};
const char* const kFood[] = {"oats with milk 350 kcal, coffee", "2 eggs, toast 300 kcal", "pasta with tomato sauce 600 kcal",
    "rice and chicken 550 kcal", "yoghurt with berries 200 kcal"};
const char* const kTraining[] = {"Run 5 km easy", "Squat 5x5 80 kg", "Yoga 30 min", "Bench press 5x5 60 kg", "Rest day walk"};

// A journal of `years` years ending on kToday, pushed to the account; the
// number of its rows, none when the push failed.
std::optional<qint64> fillAccount(const QString& base, const QString& token, int years)
{
    if (years == 0) return 0;
    Store store(QString{});
    const QDate first = kToday.addYears(-years);
    for (QDate d = first; d <= kToday; d = d.addDays(1)) {
        const int n = int(d.toJulianDay());
        Day& day = store.day(d);
        for (int i = 0; i < 2 + n % 7; ++i) day.items.append(Item(QString::fromUtf8(kTodos[(n + i) % 8]), Item::Opts{.done = i % 3 == 0}));
        day.food = QString::fromUtf8(kFood[n % 5]);
        day.training = QString::fromUtf8(kTraining[n % 5]);
        store.changed(WeekId::of(d));
    }
    store.save();
    const std::optional<QString> signedIn = token;
    Sync sync(QStringLiteral("bench"), nullptr, [&] { return signedIn; }, [&] { return base; }, store, [](const QString&) {});
    bool done = false;
    sync.now([&] { done = true; });
    waitUntil([&] { return done; }, 600000);
    if (!done || sync.state() != SyncState::idle) return std::nullopt;
    qint64 rows = 0;
    for (const char* table : {"items", "food", "training"})
        rows += store.db().query(QStringLiteral("SELECT count(*) AS n FROM %1").arg(QLatin1String(table))).first().value(QStringLiteral("n")).toLongLong();
    return rows;
}

OJson answer(const OJson& message)
{
    return OJson{{"id", "c1"}, {"choices", OJson::array({OJson{{"index", 0}, {"message", message}}})}};
}

OJson toolCall(const char* name, const OJson& args)
{
    const OJson call = OJson::array(
        {OJson{{"id", "t1"}, {"type", "function"}, {"function", OJson{{"name", name}, {"arguments", args.dump()}}}}});
    return answer(OJson{{"role", "assistant"}, {"content", nullptr}, {"tool_calls", call}});
}

// The fake model: a tool call picked by the user's words, and after the
// tool's result a short reply.
FakeReply model(const FakeRequest& r)
{
    const OJson messages = r.json().value("messages", OJson::array());
    if (messages.empty()) return FakeReply::json(OJson{{"error", "no messages"}}, 400);
    const OJson& last = messages.back();
    if (last.value("role", "") == "tool") return FakeReply::json(answer(OJson{{"role", "assistant"}, {"content", "Done."}}));
    const std::string asked = last["content"].is_string() ? last["content"].get<std::string>() : std::string();
    if (asked.starts_with("log"))
        return FakeReply::json(toolCall("log_food",
            OJson{{"meal", "breakfast"}, {"items", OJson::array({OJson{{"name", "eggs"}, {"amount", 2}, {"kcal", 140}}})}}));
    if (asked.starts_with("search")) return FakeReply::json(toolCall("search", OJson{{"query", "dentist"}, {"limit", 20}}));
    return FakeReply::json(toolCall("get_range", OJson{{"from", "2026-10-12"}, {"to", "2026-10-18"}}));
}

// A server on SQLite with the model set, and an account holding `years` of
// journal; one per size, kept for the whole run.
struct Account {
    explicit Account(int years)
    {
        fake.handler = model;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KIRRO_SERVER_AI_PROVIDER"), QStringLiteral("openai"));
        env.insert(QStringLiteral("KIRRO_SERVER_AI_BASE_URL"), fake.base() + QStringLiteral("/v1"));
        env.insert(QStringLiteral("KIRRO_SERVER_AI_KEY"), QStringLiteral("sk-bench"));
        env.insert(QStringLiteral("KIRRO_SERVER_AI_MODEL"), QStringLiteral("local-model"));
        server = std::make_unique<ServerProcess>(db.url, env);
        token = server->token(QStringLiteral("bench@example.com"));
        const auto pushed = fillAccount(server->base(), token, years);
        filled = pushed.has_value();
        rows = pushed.value_or(0);
    }

    Reply chat(const char* text)
    {
        const OJson body{{"messages", OJson::array({OJson{{"role", "user"}, {"content", text}}})}, {"now", "2026-10-13T08:30"},
            {"timeZone", "Europe/Berlin"}, {"viewing", OJson{{"page", "week"}, {"date", "2026-10-13"}}}};
        return request("POST", server->url(QStringLiteral("/v1/chat")), dumpJson(body), bearer(token));
    }

    FakeHttp fake;
    Database db{Backend::sqlite};
    std::unique_ptr<ServerProcess> server;
    QString token;
    bool filled = false;
    qint64 rows = 0;
};

Account& account(int years)
{
    static std::map<int, std::unique_ptr<Account>> made;
    auto& a = made[years];
    if (!a) a = std::make_unique<Account>(years);
    return *a;
}

// The processor time the process has used so far, in ms.
double cpuMs(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray stat = f.readAll();
    // The fields after the command's closing parenthesis; utime and stime
    // are the 12th and 13th of them.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) return 0;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

void turn(benchmark::State& state, const char* text)
{
    Account& a = account(int(state.range(0)));
    if (!a.filled) {
        state.SkipWithError("the journal was not pushed");
        return;
    }
    const double cpuBefore = cpuMs(a.server->pid());
    for (auto _ : state) {
        const Reply r = a.chat(text);
        if (r.status != 200) {
            state.SkipWithError(("the turn failed: " + r.body.toStdString()).c_str());
            return;
        }
        if (const OJson j = r.json(); j.contains("undo")) {
            state.PauseTiming();
            const Reply u = request("POST", a.server->url(QStringLiteral("/v1/chat/undo")), dumpJson(OJson{{"undo", j["undo"]}}),
                bearer(a.token));
            if (u.status != 200) state.SkipWithError("the undo failed");
            state.ResumeTiming();
        }
    }
    state.counters["rows"] = double(a.rows);
    state.counters["server_cpu_ms"] = (cpuMs(a.server->pid()) - cpuBefore) / double(state.iterations());
}

void BM_ChatTurnReadWeek(benchmark::State& state) { turn(state, "read this week"); }
void BM_ChatTurnLogFood(benchmark::State& state) { turn(state, "log 2 eggs for breakfast"); }
void BM_ChatTurnSearch(benchmark::State& state) { turn(state, "search for the dentist"); }

BENCHMARK(BM_ChatTurnReadWeek)->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(BM_ChatTurnLogFood)->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(BM_ChatTurnSearch)->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();

} // namespace
