// The assistant on the real kirro-server against a loopback fake model: a
// turn that logs food changes the account's journal, which a signed-in app
// pulls; its undo takes it out again, unless the day changed since; bad
// requests and bad model answers leave the journal as it was.

#include "server_harness.h"

#include "../assistant/fake_http.h"
#include "../support/loopback.h"
#include "../support/solid_jpeg.h"
#include "base/clock.h"
#include "store/store.h"
#include "sync/sync.h"

#include <QProcessEnvironment>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>

using namespace kirro;
using namespace kirro::test;

namespace {

// ask() sends this day as the user's local date and the viewed page, so a turn's "today" is this
// day whatever the real date is. The devices' clock still starts at the real now, because row
// stamps and journal days are separate things.
const QDate kDay(2026, 10, 13);
// The server gets the key through its environment, and the model's side must see it again in the
// authorization header, so both ends compare with this one constant.
const char kKey[] = "sk-test-secret-key";

// One choice at index 0 is all a test needs; message is either an assistant text or a set of tool
// calls.
OJson answer(const OJson& message)
{
    // OJson::array is spelled out because a braced list alone could be read as an object or as a
    // copy of its one element.
    return OJson{{"id", "c1"}, {"choices", OJson::array({OJson{{"index", 0}, {"message", message}}})}};
}

// The model calls tool with args, then replies.
QList<FakeReply> callsTool(const char* tool, const OJson& args, const char* reply)
{
    // In the chat completions format arguments is a string that holds JSON, not a nested object,
    // hence args.dump(). The id is what a tool's result refers back to.
    const OJson call = OJson::array(
        {OJson{{"id", "t1"}, {"type", "function"}, {"function", OJson{{"name", tool}, {"arguments", args.dump()}}}}});
    // The order is the order of the server's requests: the first gets the tool call, and the
    // second, sent with the tool's result, gets the closing text. One turn thus uses up two queued
    // replies, which is why tests expect model.seen to hold 2.
    return {FakeReply::json(answer(OJson{{"role", "assistant"}, {"content", nullptr}, {"tool_calls", call}})),
        FakeReply::json(answer(OJson{{"role", "assistant"}, {"content", reply}}))};
}

// The model logs eggs for breakfast, then says so.
QList<FakeReply> logsEggs()
{
    // The kcal is for the whole amount, not for one piece: two eggs at 140 count as 140 in the
    // journal, not 280.
    const OJson args{{"meal", "breakfast"}, {"items", OJson::array({OJson{{"name", "eggs"}, {"amount", 2}, {"kcal", 140}}})}};
    return callsTool("log_food", args, "Breakfast is in.");
}

// Builds the smallest complete chat request, with one user message. Tests that need a bad or
// longer request start from this one and change a single key, so that a refusal can only come from
// that key.
OJson ask(const QString& text)
{
    return OJson{{"messages", OJson::array({OJson{{"role", "user"}, {"content", toStd(text)}}})}, {"now", "2026-10-13T08:30"},
        {"timeZone", "Europe/Berlin"}, {"viewing", OJson{{"page", "week"}, {"date", "2026-10-13"}}}};
}

// extra: more of the server's environment, such as shorter time limits.
QProcessEnvironment serverEnv(const QString& model, const QProcessEnvironment& extra = {})
{
    // The server runs as a child process, so it keeps the system's variables, such as its search
    // paths, and only the assistant's settings are replaced.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Settings from the developer's own shell are taken out first. Otherwise a provider set there
    // would turn the assistant on in the test that needs it off, or a time limit set there would
    // cut turns short.
    for (const char* k : {"KIRRO_SERVER_AI_PROVIDER", "KIRRO_SERVER_AI_BASE_URL", "KIRRO_SERVER_AI_KEY", "KIRRO_SERVER_AI_MODEL",
             "KIRRO_SERVER_AI_TURN_MS", "KIRRO_SERVER_AI_REQUEST_MS"})
        env.remove(QString::fromLatin1(k));
    // An empty model address leaves all four provider variables unset, which is how a server
    // without an assistant is started.
    if (!model.isEmpty()) {
        env.insert(QStringLiteral("KIRRO_SERVER_AI_PROVIDER"), QStringLiteral("openai"));
        env.insert(QStringLiteral("KIRRO_SERVER_AI_BASE_URL"), model + QStringLiteral("/v1"));
        env.insert(QStringLiteral("KIRRO_SERVER_AI_KEY"), QString::fromLatin1(kKey));
        env.insert(QStringLiteral("KIRRO_SERVER_AI_MODEL"), QStringLiteral("local-model"));
    }
    // Inserted last, so a name in extra replaces the value set above.
    env.insert(extra);
    return env;
}

// The model behind the server, and the test's clock.
struct WithModel {
    // The devices refuse stamps far ahead of their own clock: start at now.
    FakeClock clock{QDateTime::currentMSecsSinceEpoch()};
    // The account's server takes the model's address when it starts, so the model has to exist
    // before any ChatAccount is built and outlive it.
    FakeHttp model;
};

// An account on a server of its own that asks `model`, and a desktop app
// signed in to it.
struct ChatAccount {
    // db comes before server among the members, so db.url is ready when the server is started with
    // it.
    explicit ChatAccount(const FakeHttp& model, const QProcessEnvironment& extra = {}, Backend backend = Backend::sqlite)
        : db(backend), server(db.url, serverEnv(model.base(), extra))
    {
    }

    // The order of these members matters: the server needs the database, the tokens need a running
    // server, the store needs the directory, and sync needs the store. They are destroyed in
    // reverse, so sync goes before the store it refers to, and the server before its database.
    Database db;
    ServerProcess server;
    // Both tokens belong to one account but to two devices. Turns are asked with the laptop's and
    // the desktop syncs with its own, so food that shows up on the desktop must have travelled
    // through the server.
    QString chatToken = server.token(QStringLiteral("ann@example.com"), QStringLiteral("Kirro on laptop"));
    QString deskToken = server.token(QStringLiteral("ann@example.com"), QStringLiteral("Kirro on desktop"));
    QTemporaryDir dir;
    Store store{dir.path()};
    // The token and the address are read through this whenever sync asks for them, so the account
    // must stay at the address where it was built.
    Sync sync{QStringLiteral("Kirro on desktop"), nullptr, [this] { return std::optional<QString>(deskToken); },
        [this] { return server.base(); }, store, [](const QString&) {}};

    Reply chat(const OJson& body) { return request("POST", server.url("/v1/chat"), dumpJson(body), bearer(chatToken)); }
    // The handle is passed on as JSON just as the chat reply gave it; a plain string converts too,
    // which lets a test send a made-up one.
    Reply undo(const OJson& handle)
    {
        return request("POST", server.url("/v1/chat/undo"), dumpJson(OJson{{"undo", handle}}), bearer(chatToken));
    }
    // The desktop's food of the day after a sync pass.
    QString pulledFood()
    {
        // The pass ends in a callback, so its end has to be waited for. It also pushes what the
        // desktop saved, and tests call this after store.save() for that reason alone. When the
        // wait runs out the test is marked as failed, but the food is still returned as it stands.
        bool done = false;
        sync.now([&] { done = true; });
        EXPECT_TRUE(waitUntil([&] { return done; }));
        return store.day(kDay).food;
    }
    // To-dos put into the desktop's days, saved by the caller.
    void addTodos(std::initializer_list<std::pair<QDate, const char*>> todos)
    {
        // The text is appended to the store's own day, so the store has to be told which week
        // changed; save() then writes it and the next sync pass sends it.
        for (const auto& [date, text] : todos) {
            store.day(date).items.append(Item(QString::fromUtf8(text)));
            store.changed(WeekId::of(date));
        }
    }
    // The account's whole pull: its rows and the change cursor.
    OJson pullAll() { return request("GET", server.url("/v1/sync?since=0"), {}, bearer(chatToken)).json(); }
    // How many rows the account holds on the server.
    size_t serverRows() { return pullAll()["rows"].size(); }
    // Runs statement on the server's SQLite file; the first value of its
    // first row, or -1 when it failed or gave none.
    int onDatabase(const QString& statement) const
    {
        // A connection name of its own keeps this apart from Qt's default connection and from any
        // the app's code opens.
        const QString name = QStringLiteral("test-side");
        // Stays -1 only when opening or running fails. A statement that runs and gives no row,
        // such as CREATE TRIGGER, returns 0, so tests can assert 0 for it.
        int n = -1;
        {
            // The connection and the query live in a block of their own because removeDatabase
            // must not be called while an object still uses the connection.
            QSqlDatabase sql = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            // The server's url is the file's path behind a "sqlite:" prefix, which is cut off
            // here, so this works for the SQLite backend only.
            sql.setDatabaseName(db.url.mid(int(qstrlen("sqlite:"))));
            if (sql.open()) {
                QSqlQuery q(sql);
                if (q.exec(statement)) n = q.next() ? q.value(0).toInt() : 0;
            }
        }
        QSqlDatabase::removeDatabase(name);
        return n;
    }
    // How many undo handles the server keeps, or -1 when it cannot say.
    int undoHandles() const { return onDatabase(QStringLiteral("SELECT COUNT(*) FROM chat_undo")); }
};

// WithModel has to stand before ChatAccount: bases are built in the order listed, and
// ChatAccount's constructor already calls model.base().
struct ServerChat : ::testing::Test, WithModel, ChatAccount {
    ServerChat() : ChatAccount(model) {}
};

} // namespace

TEST_F(ServerChat, ATurnLogsFoodThatSyncBringsDownAndItsUndoTakesItOut)
{
    // The socket is opened before the turn, so the message the turn causes cannot be missed.
    LiveClient live(server.base(), deskToken);
    ASSERT_TRUE(live.open());
    model.queue = logsEggs();
    const Reply r = chat(ask(QStringLiteral("2 eggs for breakfast")));
    ASSERT_EQ(r.status, 200) << r.body.constData();
    const OJson j = r.json();
    EXPECT_EQ(j["reply"], "Breakfast is in.");
    ASSERT_EQ(j["cards"].size(), 1u);
    EXPECT_EQ(j["cards"][0]["kind"], "food");
    EXPECT_EQ(j["cards"][0]["verb"], "added");
    EXPECT_EQ(j["cards"][0]["date"], "2026-10-13") << "today is the user's, from now";
    ASSERT_TRUE(j["undo"].is_string());
    EXPECT_EQ(undoHandles(), 1);

    // The model was asked with the key, the tools and the user's time.
    ASSERT_EQ(model.seen.size(), 2);
    // seen[0] is the request that starts the turn, before any tool has run; its first message is
    // the system prompt, which must carry the user's local time and zone.
    EXPECT_EQ(model.seen[0].header("authorization"), QByteArray("Bearer ") + kKey);
    const std::string system = model.seen[0].json()["messages"][0]["content"].get<std::string>();
    EXPECT_NE(system.find("2026-10-13, 08:30 (Europe/Berlin)"), std::string::npos) << system;
    // This is the full count of tools offered to the model, so adding or removing one means
    // changing it here.
    EXPECT_EQ(model.seen[0].json()["tools"].size(), 12u);

    // The message travels apart from the chat's own answer and may arrive later, so it is waited
    // for.
    EXPECT_TRUE(waitUntil([&] { return live.messages > 0; })) << "live sockets are told";
    EXPECT_TRUE(pulledFood().contains(QStringLiteral("eggs")));

    const Reply u = undo(j["undo"]);
    ASSERT_EQ(u.status, 200) << u.body.constData();
    EXPECT_FALSE(pulledFood().contains(QStringLiteral("eggs")));
    EXPECT_EQ(undoHandles(), 0);
    // The first undo used the handle up, as the count of 0 above shows, so the same handle now
    // answers 410, like one that never existed.
    const Reply again = undo(j["undo"]);
    EXPECT_EQ(again.status, 410) << "a reply is undone once";
    EXPECT_FALSE(again.json()["error"].get<std::string>().empty());
}

TEST_F(ServerChat, ATurnWhoseUndoCannotBeKeptKeepsNoneOfItsRowsAndTellsNoSocket)
{
    // The account starts with a synced row, so the pull compared below has something in it that a
    // half-kept turn could have changed.
    store.day(kDay).food = QStringLiteral("toast");
    store.changed(WeekId::of(kDay));
    store.save();
    ASSERT_EQ(pulledFood(), QStringLiteral("toast"));
    const OJson before = pullAll();
    // Opened only after the toast was pushed, so that push is not among the messages counted at
    // the end.
    LiveClient live(server.base(), deskToken);
    ASSERT_TRUE(live.open());
    // The trigger makes the real database refuse the undo handle's row. The turn's food and its
    // handle must be kept together or not at all, for food without a handle could never be undone
    // from the reply.
    ASSERT_EQ(onDatabase(QStringLiteral("CREATE TRIGGER no_undo BEFORE INSERT ON chat_undo BEGIN SELECT RAISE(ABORT, 'disk full'); END")), 0);

    model.queue = logsEggs();
    const Reply r = chat(ask(QStringLiteral("2 eggs for breakfast")));
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.json()["error"], "The assistant failed; nothing was saved");
    EXPECT_EQ(pullAll(), before) << "no row changed and the change cursor stayed";
    EXPECT_EQ(undoHandles(), 0);

    // The next turn that keeps its rows is the first the socket hears of.
    ASSERT_EQ(onDatabase(QStringLiteral("DROP TRIGGER no_undo")), 0);
    model.queue = logsEggs();
    ASSERT_EQ(chat(ask(QStringLiteral("2 eggs for breakfast"))).status, 200);
    EXPECT_TRUE(waitUntil([&] { return live.messages > 0; }));
    // A message for the failed turn would have come earlier and made this 2. Waiting for the later
    // turn's message first gives the count a fixed point, with no need to sleep and hope that
    // nothing arrives.
    EXPECT_EQ(live.messages, 1);
    EXPECT_EQ(pullAll()["rows"].size(), before["rows"].size() + 1) << "the eggs' row";
}

TEST_F(ServerChat, AnUndoAfterTheDayChangedElsewhereSaysSoAndUndoesNothing)
{
    model.queue = logsEggs();
    const Reply r = chat(ask(QStringLiteral("2 eggs for breakfast")));
    ASSERT_EQ(r.status, 200) << r.body.constData();
    ASSERT_TRUE(pulledFood().contains(QStringLiteral("eggs")));

    // The desktop adds toast to the same day's food and pushes it.
    store.day(kDay).food += QStringLiteral("\ntoast");
    store.changed(WeekId::of(kDay));
    store.save();
    // This pass pushes the toast, and from then on the day on the server differs from what the
    // turn left behind.
    ASSERT_TRUE(pulledFood().contains(QStringLiteral("toast")));

    const Reply u = undo(r.json()["undo"]);
    // 409 tells the user that the handle is known but its day has moved on, while 410 means there
    // is no such handle. Undoing anyway would risk the toast.
    EXPECT_EQ(u.status, 409);
    EXPECT_EQ(u.json()["error"], "Nothing was undone: 2026-10-13 changed after this reply");
    const QString food = pulledFood();
    EXPECT_TRUE(food.contains(QStringLiteral("eggs")) && food.contains(QStringLiteral("toast"))) << food.toStdString();
}

// A turn about one day saves its whole week on the server: rows imported on
// another day of that week are kept as that save keeps them, so the turn
// changes none of them and its cards name only what it did.
TEST_F(ServerChat, ATurnOnOneDayChangesNoRowImportedOnAnotherDayOfTheWeek)
{
    // The values are ones that a careless load and save of the week could rewrite: an empty meal,
    // a lower-case meal with a trailing space, a fat of 0.24, a deep to-do, and spaces before a
    // line break.
    const OJson files{{"files",
        OJson::array({OJson{{"name", "food.csv"},
                          {"csv", "date,name,meal,qty,kcal,protein,carbs,fat\n2026-10-14,Kefir,Snack,1 glass,110,8,9,4\n"
                                  "2026-10-14,Skyr,,1 cup,120,15,4,0.24\n2026-10-14,Apple,snack ,,95,,,\n"}},
            OJson{{"name", "todos.csv"}, {"csv", "date,depth,text\n2026-10-15,4,Deep\n"}},
            OJson{{"name", "training.csv"}, {"csv", "date,text\n2026-10-15,\"Row 2k  \nStretch\"\n"}}})}};
    const Reply imported = request("POST", server.url("/v1/import"), dumpJson(files), bearer(chatToken));
    ASSERT_EQ(imported.status, 200) << imported.body.constData();
    const OJson stored = pullAll()["rows"];
    // Each row is kept as its whole text under its id, so a change in any field shows, even one
    // the test does not name.
    std::map<std::string, std::string> before;
    for (const OJson& row : stored) before[row["id"].get<std::string>()] = row.dump();
    // The three food lines, the to-do and the two-line training text come to six rows.
    ASSERT_EQ(before.size(), 6u);

    model.queue = logsEggs();
    const Reply r = chat(ask(QStringLiteral("2 eggs for breakfast")));
    ASSERT_EQ(r.status, 200) << r.body.constData();
    ASSERT_EQ(r.json()["cards"].size(), 1u) << r.body.constData();
    EXPECT_EQ(r.json()["cards"][0]["date"], "2026-10-13");
    const OJson after = pullAll()["rows"];
    EXPECT_EQ(after.size(), before.size() + 1) << "the eggs' row only";
    for (const OJson& row : after) {
        // A row with a new id has nothing to be compared with and is passed over; the size check
        // above already limits how many there can be.
        const auto was = before.find(row["id"].get<std::string>());
        if (was != before.end()) {
            EXPECT_EQ(row.dump(), was->second);
        }
    }
}

TEST_F(ServerChat, RefusedRequestsAndBadModelAnswersLeaveTheJournalAlone)
{
    // Small enough to pass every photo check, so in the cases below only the count, the type or
    // the data is at fault.
    const QString photo = QString::fromLatin1(solidJpeg(40, 30).toBase64());
    // Puts n copies of data into an otherwise good request. type is only what the request claims
    // and may differ from what the bytes are.
    auto withPhotos = [&](int n, const QString& data, const char* type = "image/jpeg") {
        OJson body = ask(QStringLiteral("lunch"));
        body["photos"] = OJson::array();
        for (int i = 0; i < n; ++i) body["photos"].push_back(OJson{{"media_type", type}, {"data", toStd(data)}});
        return body;
    };
    // ask() already holds one message, so twenty more make 21, one over the limit.
    OJson tooMany = ask(QStringLiteral("hi"));
    for (int i = 0; i < 20; ++i) tooMany["messages"].push_back(OJson{{"role", "user"}, {"content", "hi"}});
    OJson lastIsReply = ask(QStringLiteral("hi"));
    lastIsReply["messages"].push_back(OJson{{"role", "assistant"}, {"content", "Hello"}});
    OJson badNow = ask(QStringLiteral("hi"));
    badNow["now"] = "13.10.2026 08:30";
    const struct {
        const char* what;
        OJson body;
        const char* error;
    } refused[] = {
        {"21 messages", tooMany, "a conversation may send at most 20 messages"},
        {"a message over 4000 units", ask(QString(4001, u'x')), "a message may hold at most 4000 characters"},
        {"the last message not the user's", lastIsReply, "the last message must be the user's"},
        {"a time that is no time", badNow, "now must be the local time as YYYY-MM-DDTHH:mm"},
        {"five photos", withPhotos(5, photo), "a message may carry at most 4 photos"},
        {"a photo that is no image", withPhotos(1, QStringLiteral("aGVsbG8=")), "a photo is not the image its media_type says"},
        {"a PNG called a JPEG", withPhotos(1, photo, "image/png"), "a photo is not the image its media_type says"},
        {"a photo of another type", withPhotos(1, photo, "application/pdf"), "a photo must be a JPEG, PNG, GIF or WebP image"},
        {"a photo over the app's size", withPhotos(1, QString::fromLatin1(solidJpeg(1600, 20).toBase64())),
            "a photo may be at most 1568 pixels on its longer side"},
    };
    // These checks are EXPECT, so one wrong answer does not hide the cases after it; the label
    // tells which case failed.
    for (const auto& c : refused) {
        const Reply r = chat(c.body);
        EXPECT_EQ(r.status, 400) << c.what;
        EXPECT_EQ(r.json()["error"], c.error) << c.what;
    }
    EXPECT_TRUE(model.seen.isEmpty()) << "the model is not asked for a refused request";

    // The model logs food, then answers an HTML page: the food is not kept.
    QList<FakeReply> garbage = logsEggs();
    // Only the second reply is replaced: the tool call runs first, and the turn fails after the
    // food was logged.
    garbage[1] = FakeReply(200, "<html>busy</html>", "text/html");
    model.queue = garbage;
    const Reply broken = chat(withPhotos(1, photo));
    ASSERT_FALSE(model.seen.isEmpty());
    // The last message of the first request is the user's. With a photo its content is a list, the
    // text at 0 and the image at 1, instead of a plain string.
    const OJson sent = model.seen[0].json()["messages"].back()["content"];
    ASSERT_TRUE(sent.is_array()) << "the photo goes to the model with the text";
    EXPECT_EQ(sent[1]["type"], "image_url");
    EXPECT_EQ(broken.status, 502);
    EXPECT_EQ(broken.json()["error"], "Unexpected answer from the API") << broken.body.constData();
    EXPECT_FALSE(broken.json().contains("undo"));
    // The account was new, so zero rows covers the refused requests as well as the broken turn.
    EXPECT_EQ(serverRows(), 0u) << "nothing half-written";

    // No token is sent here, and that must be answered before the body or the handle is looked at.
    EXPECT_EQ(request("POST", server.url("/v1/chat"), dumpJson(ask(QStringLiteral("hi")))).status, 401);
    EXPECT_EQ(request("POST", server.url("/v1/chat/undo"), dumpJson(OJson{{"undo", "x"}})).status, 401);
    EXPECT_EQ(undo("no such handle").status, 410);
}

TEST(ServerChatModel, AModelThatTimesOutOrAnswersGarbageMidTurnKeepsNothing)
{
    // The model is shared by all the cases below, while each case starts its own server, since the
    // time limits are read from that server's environment.
    WithModel m;
    QProcessEnvironment shortTurn, shortRequest;
    shortTurn.insert(QStringLiteral("KIRRO_SERVER_AI_TURN_MS"), QStringLiteral("1000"));
    shortRequest.insert(QStringLiteral("KIRRO_SERVER_AI_REQUEST_MS"), QStringLiteral("300"));
    // The head of an answer whose body never comes whole.
    const QByteArray started = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 400\r\n\r\n{\"id\":\"c1\",\"cho";
    // Here message is a bare string where the format has an object, so the JSON parses and choices
    // is found, but the shape is wrong one level down.
    const OJson textMessage{{"choices", OJson::array({OJson{{"index", 0}, {"message", "Breakfast is in."}}})}};
    const char* tookTooLong = "The AI took too long to answer; try again";
    const char* unexpected = "Unexpected answer from the API";
    // What the model answers after its first step has logged eggs. A stall
    // never answers, so its limit always passes, however slow the machine;
    // only which step it cuts short may vary.
    const struct {
        const char* what;
        FakeReply second;
        QProcessEnvironment limits;
        // A request's limit gives 502 and the whole turn's limit 504, although the user reads the
        // same text for both.
        int status;
        const char* error;
    } cases[] = {
        {"an HTML page", FakeReply(200, "<html>busy</html>", "text/html"), {}, 502, unexpected},
        {"JSON of another shape", FakeReply::json(OJson{{"id", "c1"}, {"object", "chat.completion"}}), {}, 502, unexpected},
        {"a message that is a bare text", FakeReply::json(textMessage), {}, 502, unexpected},
        {"a body that is not UTF-8", FakeReply(200, "{\"choices\":\"\xff\xfe\"}"), {}, 502, unexpected},
        {"an error page", FakeReply(500, "<html>oops</html>", "text/html"), {}, 502, "Error 500: <html>oops</html>"},
        {"no answer within a request's limit", FakeReply::stalled(), shortRequest, 502, tookTooLong},
        {"half an answer within the turn's limit", FakeReply::rawThenStall(started), shortTurn, 504, tookTooLong},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ChatAccount a(m.model, c.limits);
        // With toast already synced, the equal pulls below prove that existing rows were kept, not
        // merely that nothing was there.
        a.store.day(kDay).food = QStringLiteral("toast");
        a.store.changed(WeekId::of(kDay));
        a.store.save();
        ASSERT_EQ(a.pulledFood(), QStringLiteral("toast"));
        const OJson before = a.pullAll();
        ASSERT_FALSE(before["rows"].empty());

        // The model outlives the case, so requests seen in the one before would spoil the count.
        m.model.seen.clear();
        // Only the tool call is taken from logsEggs(); the case supplies what comes in place of
        // the closing text.
        m.model.queue = {logsEggs()[0], c.second};
        const Reply r = a.chat(ask(QStringLiteral("2 eggs for breakfast")));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.json()["error"], c.error) << r.body.constData();
        EXPECT_FALSE(r.json().contains("undo"));
        // Under a short limit a slow machine may be cut off during the first step already, so the
        // number of requests is only certain without limits.
        if (c.limits.isEmpty()) {
            EXPECT_EQ(m.model.seen.size(), 2) << "the bad answer came after the eggs were logged";
        }
        EXPECT_EQ(a.pullAll(), before) << "no row changed and the change cursor stayed";
        EXPECT_EQ(a.undoHandles(), 0);
        EXPECT_EQ(a.pulledFood(), QStringLiteral("toast"));
    }
}

// A turn reads the days its tools name and the rows a search may find through
// the store's own queries, which differ between SQLite and PostgreSQL.
struct ServerChatStores : ::testing::TestWithParam<Backend>, WithModel {};

TEST_P(ServerChatStores, ASearchFindsEveryMatchOfTheWholeJournalAndAnUndoSeesItsDayChange)
{
    // The skip comes before the account is built, so a machine without PostgreSQL never tries to
    // make a database there.
    if (GetParam() == Backend::postgres && !Postgres::missing().isEmpty()) GTEST_SKIP() << Postgres::missing().toStdString();
    ChatAccount a(model, {}, GetParam());
    // Weeks no tool opens; the query holds a quote and a percent sign, and
    // one row differs from it only in the case of ASCII letters.
    a.addTodos({
        {QDate(2019, 3, 5), "Call Dr. \"Ek\" about the 50% refund"},
        {QDate(2021, 7, 7), "CALL DR. \"EK\" ABOUT THE 50% REFUND"},
        {QDate(2021, 7, 8), "Call Dr. \"Ek\" about the 50 refund"},
        {QDate(2021, 7, 8), "Call Dr. Ek about the 50% refund"},
        {kDay, "Buy oat milk"},
    });
    a.store.day(QDate(2020, 1, 1)).training = QStringLiteral("Run with dr. \"ek\" about the 50% pace");
    a.store.changed(WeekId::of(QDate(2020, 1, 1)));
    a.store.save();
    // kDay has a to-do but no food, hence the empty text; the call is here to push the rows, five
    // to-dos and one training entry.
    ASSERT_EQ(a.pulledFood(), QString());
    ASSERT_EQ(a.serverRows(), 6u);

    // Three rows match, whatever their case. "the 50 refund" would match too if the percent sign
    // were taken as a LIKE wildcard, and "Dr. Ek" without quotes must stay out as well.
    model.queue = callsTool("search", OJson{{"query", "dr. \"ek\" about the 50%"}}, "Found them.");
    const Reply found = a.chat(ask(QStringLiteral("when did I plan the refund call?")));
    ASSERT_EQ(found.status, 200) << found.body.constData();
    ASSERT_EQ(model.seen.size(), 2);
    // The last message of the second request is the tool's result as the model gets it. Its lines
    // run from the newest day to the oldest, across to-dos and training alike.
    const OJson result = model.seen[1].json()["messages"].back();
    EXPECT_EQ(result["role"], "tool");
    EXPECT_EQ(result["content"],
        "2021-07-07 \u00b7 to-do \u00b7 CALL DR. \"EK\" ABOUT THE 50% REFUND\n"
        "2020-01-01 \u00b7 training \u00b7 Run with dr. \"ek\" about the 50% pace\n"
        "2019-03-05 \u00b7 to-do \u00b7 Call Dr. \"Ek\" about the 50% refund");

    // A turn's undo, then one after the desktop changed the day.
    const auto liveEggs = [&] {
        int n = 0;
        // The pull is held in a variable because looping over a part of a temporary would leave
        // the loop with a reference to a destroyed object.
        const OJson all = a.pullAll();
        // A deleted row is still in the pull, marked as deleted, so that devices learn of it;
        // counting rows by name alone would give 1 after an undo. The table is tested first, so
        // name is read from food rows only.
        for (const OJson& row : all["rows"]) n += row["table"] == "food" && row["name"] == "eggs" && row["deleted"] == 0;
        return n;
    };
    model.queue = logsEggs();
    const Reply clean = a.chat(ask(QStringLiteral("2 eggs for breakfast")));
    ASSERT_EQ(clean.status, 200) << clean.body.constData();
    EXPECT_EQ(liveEggs(), 1);
    // This undo shows that undo works on the backend at all, so the 409 further down can be put
    // down to the changed day.
    EXPECT_EQ(a.undo(clean.json()["undo"]).status, 200);
    EXPECT_EQ(liveEggs(), 0);
    model.queue = logsEggs();
    const Reply r = a.chat(ask(QStringLiteral("2 eggs for breakfast")));
    ASSERT_EQ(r.status, 200) << r.body.constData();
    EXPECT_EQ(liveEggs(), 1);
    a.store.day(kDay).food = QStringLiteral("toast");
    a.store.changed(WeekId::of(kDay));
    a.store.save();
    ASSERT_TRUE(a.pulledFood().contains(QStringLiteral("toast")));
    const Reply u = a.undo(r.json()["undo"]);
    EXPECT_EQ(u.status, 409);
    EXPECT_EQ(u.json()["error"], "Nothing was undone: 2026-10-13 changed after this reply");
}

TEST_P(ServerChatStores, ASearchWithALimitShowsTheNewestMatchesPastRowsThatOnlyMayHoldTheText)
{
    if (GetParam() == Backend::postgres && !Postgres::missing().isEmpty()) GTEST_SKIP() << Postgres::missing().toStdString();
    ChatAccount a(model, {}, GetParam());
    // Every to-do's stored text holds "done" (a column's name), so the newer
    // rows that only may hold it come first; the newest match is deleted.
    a.addTodos({
        {QDate(2019, 5, 1), "Get it done early"},
        {QDate(2019, 5, 2), "DONE with taxes"},
        {QDate(2019, 5, 2), "Paint the fence"},
        {QDate(2019, 5, 3), "Nearly done: the shed"},
        {QDate(2019, 6, 1), "Buy oat milk"},
        {QDate(2019, 6, 2), "Buy oat milk"},
        {QDate(2019, 6, 3), "Buy oat milk"},
        {QDate(2019, 7, 1), "A done deal"},
    });
    a.store.save();
    ASSERT_EQ(a.pulledFood(), QString());
    // The to-do was pushed before it is cleared, so the server keeps its row marked as deleted.
    // That is why eight rows are still counted, and why the search has to pass over one of them.
    a.store.day(QDate(2019, 7, 1)).items.clear();
    a.store.changed(WeekId::of(QDate(2019, 7, 1)));
    a.store.save();
    ASSERT_EQ(a.pulledFood(), QString());
    ASSERT_EQ(a.serverRows(), 8u);

    // Newest first, a limit of 1 meets the deleted deal and three oat milk rows before "Nearly
    // done: the shed". A limit put on the candidates instead of the real matches would show
    // nothing. A limit of 5 shows just the three matches there are.
    const struct {
        int limit;
        const char* shown;
    } cases[] = {
        {1, "2019-05-03 \u00b7 to-do \u00b7 Nearly done: the shed"},
        {2, "2019-05-03 \u00b7 to-do \u00b7 Nearly done: the shed\n2019-05-02 \u00b7 to-do \u00b7 DONE with taxes"},
        {5, "2019-05-03 \u00b7 to-do \u00b7 Nearly done: the shed\n2019-05-02 \u00b7 to-do \u00b7 DONE with taxes\n"
            "2019-05-01 \u00b7 to-do \u00b7 Get it done early"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        model.seen.clear();
        model.queue = callsTool("search", OJson{{"query", "done"}, {"limit", c.limit}}, "Found them.");
        const Reply found = a.chat(ask(QStringLiteral("what did I get done?")));
        ASSERT_EQ(found.status, 200) << found.body.constData();
        ASSERT_EQ(model.seen.size(), 2);
        EXPECT_EQ(model.seen[1].json()["messages"].back()["content"], c.shown);
    }
}

// Names the runs Sqlite and Postgres instead of 0 and 1, so a failure or a test filter tells the
// backend.
INSTANTIATE_TEST_SUITE_P(Stores, ServerChatStores, ::testing::Values(Backend::sqlite, Backend::postgres),
    [](const auto& info) { return std::string(info.param == Backend::sqlite ? "Sqlite" : "Postgres"); });

TEST(ServerChatSetup, WithoutAProviderTheAnswerIs503WithAText)
{
    Database db{Backend::sqlite};
    // The empty model address leaves the provider unset, yet the server must still start and hand
    // out tokens.
    ServerProcess server{db.url, serverEnv({})};
    const QString token = server.token(QStringLiteral("ann@example.com"));
    const Reply r = request("POST", server.url("/v1/chat"), dumpJson(ask(QStringLiteral("hi"))), bearer(token));
    EXPECT_EQ(r.status, 503);
    EXPECT_EQ(r.json()["error"], "The assistant is not set up on this server yet");
    // The 401 comes even though the assistant is off, so a caller without a token does not learn
    // whether it is set up.
    EXPECT_EQ(request("POST", server.url("/v1/chat"), dumpJson(ask(QStringLiteral("hi")))).status, 401)
        << "the token is checked first";
}
