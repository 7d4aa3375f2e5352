// The assistant through the maker's server: the request body, answers turned
// into rows, changes that arrive through sync, undo, and the sign-in token
// kept out of every text the user or a log sees.
#include "../sync/fake_server.h"
#include "assistant/agent.h"
#include "base/clock.h"
#include "store/settings.h"
#include "store/store.h"
#include "base/build_settings.h"
#include "base/server_url.h"
#include "sync/sync.h"

#include <QHostAddress>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kirro;
using namespace kirro::test;

namespace {

OJson J(const std::string& text)
{
    return OJson::parse(text);
}

ChatMessage userSaid(const QString& text)
{
    ChatMessage m;
    m.fromUser = true;
    m.text = text;
    return m;
}

// Defaults to a plain reply; changes and undone matter to condensedMessages, which turns them into
// a note after the text.
ChatMessage replied(const QString& text, QList<Change> changes = {}, bool undone = false)
{
    ChatMessage m;
    m.text = text;
    m.changes = std::move(changes);
    m.undone = undone;
    return m;
}

ChatMessage failed(const QString& text)
{
    ChatMessage m;
    m.text = text;
    m.isError = true;
    return m;
}

Change todoAdded(const QString& line)
{
    Change c;
    c.kind = ChangeKind::todo;
    c.verb = QStringLiteral("added");
    c.date = QDate(2026, 10, 13);
    c.lines = {line};
    return c;
}

// Three equal bytes, so each photo has its own short base64 text, such as "YWFh" for 'a', and the
// tests can see which photos were sent and in what order.
Photo photo(char c)
{
    return Photo{QByteArray(3, c), QStringLiteral("image/jpeg")};
}

const QDate kToday(2026, 10, 13);
const char* kCard = R"({"kind":"todo","verb":"added","title":"","date":"2026-10-13","lines":["Buy milk"]})";

// An items row as the server's assistant writes it.
OJson milkRow()
{
    // Dated kToday, because texts() reads that day.
    return OJson{{"table", "items"}, {"id", "01JF0000000000000000MILK01"}, {"date", "2026-10-13"}, {"sort", "V"},
        {"depth", 0}, {"text", "Buy milk"}, {"done", 0}, {"note", 0}, {"hlc", "1734000000500-0000-serverchat"},
        {"deleted", 0}};
}

// Writes out a complete HTTP answer by hand, so a test can send bodies that aren't JSON or aren't
// valid UTF-8. Content-Length counts bytes and has to match the body, otherwise the client would
// wait for more or cut it short.
QByteArray rawAnswer(int status, const QByteArray& body, const QByteArray& type = "application/json")
{
    return "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: " + type
        + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

} // namespace

TEST(ServerChatBody, KeysValuesAndOrder)
{
    const QDateTime at(kToday, QTime(8, 5));
    const QList<ChatMessage> rows{userSaid(QStringLiteral("hi"))};
    struct Case {
        const char* name;
        QList<Photo> photos;
        // Without a zone the key is left out of the body instead of being sent as null.
        std::optional<QString> zone;
        Viewing viewing;
        const char* body;
    };
    // At most four photos go, the first four, and the key is missing when there are none. The zone
    // name is passed on unchecked, as "UTC/x" shows, and the time is local, to the minute and
    // without an offset.
    const QList<Case> cases = {
        {"text only", {}, QStringLiteral("Europe/Berlin"), Viewing{QDate(2026, 10, 12), Screen::food},
            R"({"messages":[{"role":"user","content":"hi"}],"now":"2026-10-13T08:05","timeZone":"Europe/Berlin",)"
            R"("viewing":{"page":"food","date":"2026-10-12"}})"},
        {"no zone known", {}, std::nullopt, Viewing{kToday, Screen::trends},
            R"({"messages":[{"role":"user","content":"hi"}],"now":"2026-10-13T08:05",)"
            R"("viewing":{"page":"trends","date":"2026-10-13"}})"},
        {"six photos, four go", {photo('a'), photo('b'), photo('c'), photo('d'), photo('e'), photo('f')},
            QStringLiteral("UTC/x"), Viewing{kToday, Screen::week},
            R"({"messages":[{"role":"user","content":"hi"}],"photos":[{"media_type":"image/jpeg","data":"YWFh"},)"
            R"({"media_type":"image/jpeg","data":"YmJi"},{"media_type":"image/jpeg","data":"Y2Nj"},)"
            R"({"media_type":"image/jpeg","data":"ZGRk"}],"now":"2026-10-13T08:05","timeZone":"UTC/x",)"
            R"("viewing":{"page":"week","date":"2026-10-13"}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Compares the dumped bytes, so the order of the keys is part of what is checked.
        EXPECT_EQ(dumpJson(serverChatBody(rows, c.photos, at, c.zone, c.viewing)), QByteArray(c.body));
    }
}

TEST(CondensedMessages, RowsThatGoAndHowTheyRead)
{
    const Change milk = todoAdded(QStringLiteral("Buy milk"));
    const Change eggs = todoAdded(QStringLiteral("Buy eggs"));
    // Longer than the 4000 characters a message may keep. The note about saved changes is added
    // after the cut, so it survives whole.
    const QString long5000(5000, u'x');
    struct Case {
        const char* name;
        QList<ChatMessage> rows;
        OJson expected;
    };
    // Notes tell the server what happened to earlier changes: "Saved" while they stand, "Saved,
    // then undone by the user" once they were taken back. Error rows and empty replies are left
    // out.
    const QList<Case> cases = {
        {"errors and empty rows never go",
            {userSaid("a"), failed("boom"), replied(""), userSaid("b"), replied("ok")},
            J(R"([{"role":"user","content":"a"},{"role":"user","content":"b"},{"role":"assistant","content":"ok"}])")},
        {"saved changes noted after the reply", {userSaid("milk and eggs"), replied("Got it", {milk, eggs})},
            J(R"j([{"role":"user","content":"milk and eggs"},)j"
              R"j({"role":"assistant","content":"Got it\n\n(Saved: added todo 2026-10-13 Buy milk; added todo 2026-10-13 Buy eggs.)"}])j")},
        {"an undone reply says so", {replied("Got it", {milk, eggs}, true)},
            J(R"j([{"role":"assistant","content":"Got it\n\n(Saved, then undone by the user: added todo 2026-10-13 Buy milk; )j"
              R"j(added todo 2026-10-13 Buy eggs.)"}])j")},
        {"long texts are cut, the note is not", {replied(long5000, {milk})},
            OJson::array({OJson{{"role", "assistant"},
                {"content", std::string(4000, 'x') + "\n\n(Saved: added todo 2026-10-13 Buy milk.)"}}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(condensedMessages(c.rows), c.expected);
    }

    // 25 sendable rows among errors: the last 20 go, oldest first.
    QList<ChatMessage> many;
    // Errors are dropped before the last 20 are taken. Of these 50 rows the sendable ones are
    // numbered 0 to 24, so 5 to 24 go; counting the errors too would leave just ten.
    for (int i = 0; i < 25; ++i) {
        many.append(userSaid(QString::number(i)));
        many.append(failed(QStringLiteral("e")));
    }
    const OJson sent = condensedMessages(many);
    ASSERT_EQ(sent.size(), 20u);
    EXPECT_EQ(sent.front()["content"], "5");
    EXPECT_EQ(sent.back()["content"], "24");
}

TEST(ServerAddress, SettingsUseTheBuildSetting)
{
    // No settings file exists at this path, so the address comes from the build setting.
    Settings settings(QStringLiteral("/nonexistent/settings.json"));
    EXPECT_EQ(settings.serverUrl, trimServerUrl(QStringLiteral(KIRRO_SERVER_URL)));
    EXPECT_EQ(settings.serverUrl, serverBaseUrl());
    // Outer spaces and all slashes at the end are removed, so paths can be appended with a single
    // slash.
    EXPECT_EQ(trimServerUrl(QStringLiteral("  https://h.example// ")), QStringLiteral("https://h.example"));
}

namespace {

// One signed-in device: a journal in its own folder, its sync on the fake
// server, and the chat whose server changes run a sync pass at once.
class ServerChatTest : public ::testing::Test {
protected:
    ServerChatTest()
    {
        // The clock is set before the store, sync and chat are made, so they all start on kToday.
        clock.setLocal(QDateTime(kToday, QTime(8, 30)));
        // The token is kept twice: token is what sync and chat use and sync may clear it, while
        // secret stays so that tests can still search for it afterwards.
        secret = server.addToken(account, QStringLiteral("A"));
        token = secret;
        store = std::make_unique<Store>(dir.path());
        // Sync reads the token and the server address through callbacks on each use, and hands
        // back a new token the same way. An empty one means signed out and is stored as no token.
        sync = std::make_unique<Sync>(
            QStringLiteral("Kirro on test"), nullptr, [this] { return token; }, [this] { return server.base(); }, *store,
            [this](const QString& t) { token = t.isEmpty() ? std::nullopt : std::optional<QString>(t); });
        settings.provider = Provider::kirro;
        settings.model = QStringLiteral("m1");
        // The extra slashes make the requests depend on the address being trimmed.
        settings.serverUrl = server.base() + "//";
        // Chat gets a token only while sync has one, so signing out in sync stops the chat's
        // requests too.
        settings.tokenGetter = [this] { return sync->token() ? token : std::nullopt; };
        chat = std::make_unique<Chat>(
            [this] {
                // Counts how often the chat reports a change on the server, so tests can tell when
                // a sync pass was asked for and when it wasn't.
                ++serverChanges;
                sync->now();
            },
            settings, *store, [] { return Viewing{QDate(2026, 10, 12), Screen::food}; });
    }

    void SetUp() override
    {
        sync->start();
        // Waits for the first pass to end, so that it can't be mistaken for one a test causes.
        ASSERT_TRUE(waitUntil([&] { return sync->state() == SyncState::idle; }));
    }

    // Sends a message and runs the event loop until the chat says it has ended. Refusals and lost
    // connections are expected to become rows, so the exception passed to the callback has to be
    // null. A failing ASSERT in here leaves only this helper; the calling test goes on.
    void say(const QString& text, QList<Photo> photos = {})
    {
        bool ended = false;
        chat->send(text, std::move(photos), [&](std::exception_ptr e) {
            ended = true;
            failure = e;
        });
        ASSERT_TRUE(waitUntil([&] { return ended; })) << "send did not end";
        EXPECT_FALSE(chat->busy());
        EXPECT_FALSE(failure);
    }
    // Needs at least one message. It refers into the chat's list, so read it before the next send
    // or undo adds a row.
    const ChatMessage& last() const { return chat->messages().last(); }
    // The texts of today's to-dos as the store holds them, empty until a sync pass brings
    // something in.
    QStringList texts()
    {
        QStringList out;
        for (const Item& i : store->day(kToday).items) out.append(i.text);
        return out;
    }
    // Every text a user could read: rows and sync's error.
    QStringList shown() const
    {
        QStringList out;
        for (const ChatMessage& m : chat->messages()) out.append(m.text);
        // Sync's error can reach the user as well, so it is searched for the token along with the
        // rows.
        if (sync->error()) out.append(*sync->error());
        return out;
    }
    // The chat requests the server saw.
    QList<FakeServer::Seen> chatRequests(const QString& path = QStringLiteral("/v1/chat")) const
    {
        QList<FakeServer::Seen> out;
        // The path has to match exactly, which keeps undo requests apart from chat requests. The
        // server's list grows for the whole test, so callers look at the last entry or compare
        // counts.
        for (const FakeServer::Seen& s : server.seen)
            if (s.path == path) out.append(s);
        return out;
    }
    // The server's chat answers with these raw bytes.
    void answerChatWith(const QByteArray& raw)
    {
        // Stays in place until it is replaced. Returning false hands the request back to the fake
        // server, so sync and undo keep working while the chat gets the prepared bytes.
        server.intercept = [raw](const ServerRequest& r, QTcpSocket* s) {
            if (r.url.path() != u"/v1/chat") return false;
            s->write(raw);
            return true;
        };
    }

    // The order of the members matters: account is created on server, and destruction runs
    // backwards, so chat goes before the sync, settings and store it uses, and the store goes
    // before its folder.
    FakeClock clock{1734430000000LL};
    FakeServer server;
    QString account = server.addAccount(QStringLiteral("ann@example.com"));
    QString secret;
    std::optional<QString> token;
    QTemporaryDir dir;
    std::unique_ptr<Store> store;
    std::unique_ptr<Sync> sync;
    Settings settings{QStringLiteral("/nonexistent/settings.json")};
    std::unique_ptr<Chat> chat;
    std::exception_ptr failure;
    int serverChanges = 0;
};

} // namespace

TEST_F(ServerChatTest, ChangesArriveThroughSyncAndUndoTakesThemBack)
{
    server.chat = [](const OJson&) {
        // The reply is padded and one card has an unknown kind, to show that the first is trimmed
        // and the second skipped. The rows under _apply reach the journal through sync, not
        // through the answer.
        OJson answer{{"reply", "  On the list. "}, {"undo", "u1"},
            {"cards", OJson::array({J(kCard), J(R"({"kind":"shopping","verb":"added","lines":["x"]})")})},
            {"_apply", OJson::array({milkRow()})}};
        return std::pair{200, answer};
    };
    EXPECT_TRUE(texts().isEmpty());

    say(QStringLiteral(" add milk "), {photo('a')});

    ASSERT_EQ(chat->messages().size(), 2);
    const ChatMessage& row = last();
    EXPECT_FALSE(row.isError);
    EXPECT_EQ(row.text, QStringLiteral("On the list."));
    ASSERT_EQ(row.changes.size(), 1) << "the unknown kind is skipped";
    EXPECT_EQ(row.changes[0], *Change::fromJson(J(kCard)));
    EXPECT_EQ(row.undoToken, QStringLiteral("u1"));
    // There is no local snapshot, since the server made the change; the handle alone makes the row
    // undoable.
    EXPECT_TRUE(row.before.isEmpty());
    EXPECT_TRUE(row.undoable());
    EXPECT_TRUE(row.took.has_value());
    EXPECT_EQ(serverChanges, 1);
    EXPECT_TRUE(chat->history().isEmpty());

    // One request, to the trimmed address, with the token and the body.
    const QList<FakeServer::Seen> sent = chatRequests();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].method, QStringLiteral("POST"));
    // The token read back here is the one the server gave out, sent as a bearer token.
    EXPECT_EQ(sent[0].authorization, "Bearer " + secret.toUtf8());
    // The body is parsed again so that the one part that depends on the machine can be taken out.
    OJson body = parseJson(sent[0].body);
    body.erase("timeZone"); // the machine's
    EXPECT_EQ(body, J(R"({"messages":[{"role":"user","content":"add milk"}],)"
                      R"("photos":[{"media_type":"image/jpeg","data":"YWFh"}],"now":"2026-10-13T08:30",)"
                      R"("viewing":{"page":"food","date":"2026-10-12"}})"));

    // The pass the chat asked for brings the row down.
    ASSERT_TRUE(waitUntil([&] { return texts() == QStringList{QStringLiteral("Buy milk")}; }));

    bool undone = false;
    // value(1) gives an empty message when there is no such row, so the handler may run at any
    // length of the list.
    QObject::connect(chat.get(), &Chat::changed, [&] { undone = chat->messages().value(1).undone; });
    // Row 0 is the user's message and row 1 the reply; undo is asked for by row.
    chat->undo(1);
    ASSERT_TRUE(waitUntil([&] { return undone; }));
    const QList<FakeServer::Seen> undos = chatRequests(QStringLiteral("/v1/chat/undo"));
    ASSERT_EQ(undos.size(), 1);
    EXPECT_EQ(parseJson(undos[0].body), J(R"({"undo":"u1"})"));
    EXPECT_EQ(undos[0].authorization, "Bearer " + secret.toUtf8());
    // A successful undo changes the server's data too, so it asks for a second pass, and that pass
    // removes the to-do from the journal.
    EXPECT_EQ(serverChanges, 2);
    EXPECT_FALSE(chat->messages()[1].undoable());
    EXPECT_TRUE(chat->history().isEmpty()) << "no model history to tell";
    ASSERT_TRUE(waitUntil([&] { return texts().isEmpty(); })) << texts().join(", ").toStdString();
    // The row stays in the database marked as deleted, which is how a removal is kept for sync.
    EXPECT_EQ(store->db().query(QStringLiteral("SELECT id FROM items WHERE deleted = 1")).size(), 1);

    // The next turn tells the server what happened.
    server.chat = [](const OJson&) { return std::pair{200, OJson{{"reply", "ok"}}}; };
    say(QStringLiteral("thanks"));
    // The message goes out trimmed, and the reply carries a note that its change was undone, so
    // the server doesn't take the to-do as still there.
    EXPECT_EQ(parseJson(chatRequests().last().body)["messages"],
        J(R"j([{"role":"user","content":"add milk"},)j"
          R"j({"role":"assistant","content":"On the list.\n\n(Saved, then undone by the user: added todo 2026-10-13 Buy milk.)"},)j"
          R"j({"role":"user","content":"thanks"}])j"));
    EXPECT_EQ(serverChanges, 2) << "no handle, no pass";
}

TEST_F(ServerChatTest, AnswersBecomeRows)
{
    const QString long300(300, u'y');
    struct Case {
        const char* name;
        QByteArray raw;
        QString text;
        bool isError;
        int changes;
        // The undo handle expected on the row. A handle is also what makes the chat ask for a sync
        // pass, so passes is 1 in exactly the cases that have one.
        std::optional<QString> handle;
        int passes;
    };
    // "Done." stands in for an empty reply only when a valid card came with it. A number is
    // accepted as a reply but not as a handle. An error answer loses its cards yet keeps its
    // handle, because the server may have saved something before it failed. Error text from the
    // server is shown uncut, except that a 403 has its own message.
    const QList<Case> cases = {
        {"reply trimmed", rawAnswer(200, R"({"reply":"  hi  "})"), "hi", false, 0, {}, 0},
        {"empty reply with a card", rawAnswer(200, QByteArray(R"({"reply":"","cards":[)") + kCard + "]}"), "Done.", false,
            1, {}, 0},
        {"empty reply, no valid card", rawAnswer(200, R"({"reply":"","cards":[{"kind":"Food","verb":"added"},7]})"), "",
            false, 0, {}, 0},
        {"missing reply", rawAnswer(200, R"({"undo":"u2"})"), "", false, 0, QStringLiteral("u2"), 1},
        {"number reply", rawAnswer(200, R"({"reply":42,"undo":17})"), "42", false, 0, {}, 0},
        {"not an object", rawAnswer(200, "[1,2]"), "", false, 0, {}, 0},
        {"not JSON", rawAnswer(200, "hello"), "Unexpected answer from Kirro", true, 0, {}, 0},
        {"HTML error page", rawAnswer(502, "<html><body>Bad gateway</body></html>", "text/html"),
            "Unexpected answer from Kirro", true, 0, {}, 0},
        {"not UTF-8", rawAnswer(200, "{\"reply\":\"\xff\"}"), "Unexpected answer from Kirro", true, 0, {}, 0},
        {"error with a handle", rawAnswer(500, QByteArray(R"({"error":"half done","undo":"u3","cards":[)") + kCard + "]}"),
            "half done", true, 0, QStringLiteral("u3"), 1},
        {"long server text whole", rawAnswer(500, "{\"error\":\"" + long300.toUtf8() + "\"}"), long300, true, 0, {}, 0},
        {"busy is the server's words", rawAnswer(429, R"({"error":"slow down"})"), "slow down", true, 0, {}, 0},
        {"forbidden", rawAnswer(403, "{}"), "The API key was refused; check it in Settings", true, 0, {}, 0},
        {"empty error body", rawAnswer(500, ""), "Unexpected answer from Kirro", true, 0, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answerChatWith(c.raw);
        // Rows and passes add up over the cases, so the passes are counted from here.
        const int before = serverChanges;
        say(QStringLiteral("hello"));
        EXPECT_EQ(last().text, c.text);
        EXPECT_EQ(last().isError, c.isError);
        EXPECT_EQ(last().changes.size(), c.changes);
        EXPECT_EQ(last().undoToken, c.handle);
        // Holds for error rows as well: "half done" can be undone through its handle.
        EXPECT_EQ(last().undoable(), c.handle.has_value());
        EXPECT_EQ(serverChanges - before, c.passes);
    }
}

TEST_F(ServerChatTest, RevokedTokenSignsOutWithoutShowingIt)
{
    // Captures from before the first request, so anything logged on the way is searched for the
    // token too.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // An answer that must not come through, because the revoked token is refused first.
    server.chat = [](const OJson&) { return std::pair{200, OJson{{"reply", "never"}}}; };
    server.revoke(secret);

    say(QStringLiteral("hello"));
    EXPECT_TRUE(last().isError);
    EXPECT_EQ(last().text, QStringLiteral("Sign in to Kirro again in Settings"));
    // The refusal starts a sync pass, which is refused in turn, signs out and clears the stored
    // token through its callback.
    EXPECT_EQ(serverChanges, 1) << "sync meets the same answer";
    ASSERT_TRUE(waitUntil([&] { return sync->state() == SyncState::signedOut; }));
    EXPECT_FALSE(token.has_value()) << "the stored token is deleted";

    // Signed out now: the next send asks nothing.
    const int requests = chatRequests().size();
    say(QStringLiteral("again"));
    EXPECT_TRUE(last().isError);
    // Without a token the send ends in an error row and no request leaves the device.
    EXPECT_EQ(chatRequests().size(), requests);

    // Reading the captured output also ends the capture, so each stream is read once.
    const QString out = QString::fromStdString(testing::internal::GetCapturedStdout())
        + QString::fromStdString(testing::internal::GetCapturedStderr());
    QStringList seenTexts = shown();
    seenTexts.append(out);
    // Searches for secret, because token is empty by now.
    for (const QString& text : seenTexts) EXPECT_FALSE(text.contains(secret)) << text.toStdString();
}

TEST_F(ServerChatTest, TransportFailuresAreRowsWithoutTheToken)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The connection drops halfway through the answer.
    answerChatWith("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"reply\":");
    // Wraps the handler just installed, copied before it is replaced. It writes nine bytes of the
    // promised 100, and closing the connection then leaves the answer incomplete.
    server.intercept = [inner = server.intercept](const ServerRequest& r, QTcpSocket* s) {
        if (!inner(r, s)) return false;
        s->disconnectFromHost();
        return true;
    };
    say(QStringLiteral("one"));
    EXPECT_TRUE(last().isError);
    EXPECT_TRUE(last().text.startsWith(QStringLiteral("Couldn't reach 127.0.0.1"))) << last().text.toStdString();

    // Nothing listens on this port, so the connection is refused. The chat reads its address from
    // settings at the next send, while sync keeps using the fake server.
    settings.serverUrl = QStringLiteral("http://127.0.0.1:%1").arg(closedPort());
    say(QStringLiteral("two"));
    EXPECT_EQ(last().text, QStringLiteral("Couldn't reach 127.0.0.1; check the connection"));
    // A lost connection gives no handle and no refusal, so no pass is asked for.
    EXPECT_EQ(serverChanges, 0);

    const QString out = QString::fromStdString(testing::internal::GetCapturedStdout())
        + QString::fromStdString(testing::internal::GetCapturedStderr());
    QStringList seenTexts = shown();
    seenTexts.append(out);
    for (const QString& text : seenTexts) EXPECT_FALSE(text.contains(secret)) << text.toStdString();
}

TEST_F(ServerChatTest, FailedUndoKeepsTheReplyUndoable)
{
    server.chat = [](const OJson&) {
        return std::pair{200, OJson{{"reply", "done"}, {"undo", "u1"}, {"_apply", OJson::array({milkRow()})}}};
    };
    say(QStringLiteral("add milk"));
    // The to-do has to be in the journal first, or its absence at the end would prove nothing.
    ASSERT_TRUE(waitUntil([&] { return texts() == QStringList{QStringLiteral("Buy milk")}; }));
    const int passes = serverChanges;

    struct Case {
        const char* name;
        std::pair<int, OJson> answer;
        QString text;
    };
    // Each failure is added as an error row that starts with "Couldn't undo: ". Without a text
    // from the server the status number is shown, and a 401 becomes the request to sign in again.
    const QList<Case> cases = {
        {"server's words", {500, OJson{{"error", "try later"}}}, "Couldn't undo: try later"},
        {"no text", {500, OJson()}, "Couldn't undo: Error 500"},
        {"signed out", {401, OJson{{"error", "unauthorized"}}}, "Couldn't undo: Sign in to Kirro again in Settings"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.chatUndo = [a = c.answer](const OJson&) { return std::optional(a); };
        const qsizetype rows = chat->messages().size();
        // Still row 1 in every round, because the error rows are added at the end.
        chat->undo(1);
        ASSERT_TRUE(waitUntil([&] { return chat->messages().size() == rows + 1; }));
        EXPECT_TRUE(last().isError);
        EXPECT_EQ(last().text, c.text);
        EXPECT_FALSE(last().text.contains(secret));
        // The reply keeps its handle after a failure, which is what allows the retry below.
        EXPECT_TRUE(chat->messages()[1].undoable());
    }
    EXPECT_EQ(serverChanges, passes + 1) << "only the 401 runs sync";

    // Tried again once the server can: the row comes out of the journal.
    server.chatUndo = {};
    // The 401 came from the replaced undo answer alone and the token is still valid, so the pass
    // it started ends in idle and not signed out. The retry needs that token.
    ASSERT_TRUE(waitUntil([&] { return sync->state() == SyncState::idle; }));
    chat->undo(1);
    ASSERT_TRUE(waitUntil([&] { return chat->messages()[1].undone; }));
    ASSERT_TRUE(waitUntil([&] { return texts().isEmpty(); }));
}
