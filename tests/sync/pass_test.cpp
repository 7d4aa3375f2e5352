// The sync pass, its triggers and single flight, against the fake server.

#include "sync_fixture.h"
#include "store/store.h"

#include <QTemporaryDir>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <set>

using namespace kirro;
using namespace kirro::test;

namespace {

struct PassTest : ::testing::Test {
    FakeServer server;
    QString account = server.addAccount(QStringLiteral("ann@example.com"));
    QString token = server.addToken(account, QStringLiteral("Kirro on desk"));

    // Holds requests whose path starts with prefix until answered by hand.
    QList<QPointer<QTcpSocket>> held;
    // There is a single intercept, so a second call replaces the first. Clearing server.intercept
    // lets later requests through to the fake server, but those already in held still wait for
    // answer().
    void hold(const QString& method, const QString& prefix)
    {
        server.intercept = [this, method, prefix](const ServerRequest& r, QTcpSocket* s) {
            const bool post = r.method == u"POST";
            // Methods are compared only as POST or not POST, so "GET" matches everything that is
            // not a POST. False leaves the request to the fake server; true means the test now
            // owes the answer.
            if ((method == u"POST") != post || !r.url.path().startsWith(prefix)) return false;
            held.append(s);
            return true;
        };
    }
    static void answer(QTcpSocket* s, const QByteArray& status, const QByteArray& body)
    {
        // The connection stays open after the answer, so the length header is what tells the
        // client where the body ends. It must be the size in bytes.
        s->write("HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    }
    void fill(MemJournal& j, int n)
    {
        // Starting at 10000 gives all ids the same width, so they sort as text in the order they
        // were written.
        for (int i = 0; i < n; ++i) j.write("row" + std::to_string(10000 + i), "t" + std::to_string(i), i % 1000);
    }
};

// A journal on disk with 1,700 dirty items and a Sync over it; the first
// three push pages are held, their bodies kept.
struct ReadAheadTest : PassTest {
    // The order of these members matters: the store needs the directory and the sync needs the
    // store. Destruction runs backwards, so the sync is gone before the store, and the store
    // before its files.
    QTemporaryDir dir;
    Store store{dir.path()};
    std::optional<QString> stored = token;
    Sync sync{QStringLiteral("d"), nullptr, [this] { return stored; }, [this] { return server.base(); }, store,
        [](const QString&) {}};
    QList<QByteArray> bodies;
    bool done = false;

    // Writes a row, new or existing, straight into the database as the app would, which also marks
    // it dirty. Only id and text vary, so a second call with the same id is an edit of the text.
    void put(const QString& id, const QString& text)
    {
        store.db().put(QStringLiteral("items"), {{"id", id}, {"date", "2024-12-16"}, {"sort", "V"}, {"text", text},
                                                    {"depth", qint64(0)}, {"done", qint64(0)}, {"note", qint64(0)}});
    }
    void SetUp() override
    {
        // One transaction for all the rows, which spares the disk 1,700 separate commits.
        store.db().transaction([&] {
            for (int i = 0; i < 1700; ++i) put(QStringLiteral("row%1").arg(i), QStringLiteral("t"));
        });
        // Takes over the first three pushes and then steps aside, so a fourth push and the pulls
        // get normal answers from the fake server. held and bodies are filled together: index i in
        // one belongs to index i in the other.
        server.intercept = [this](const ServerRequest& r, QTcpSocket* s) {
            if (r.method != u"POST" || r.url.path() != u"/v1/sync" || held.size() == 3) return false;
            held.append(s);
            bodies.append(r.body);
            return true;
        };
        sync.now([this] { done = true; });
        // The test bodies rely on this point: three pages are out and none has been answered. If
        // it is not reached, gtest does not run the body.
        ASSERT_TRUE(waitUntil([&] { return held.size() == 3; }));
    }
    static std::vector<std::string> ids(const QByteArray& body)
    {
        std::vector<std::string> out;
        const OJson page = parseJson(body);
        for (const OJson& r : page["rows"]) out.push_back(r["id"].get<std::string>());
        return out;
    }
    // Asks the database itself, so the number does not depend on what the sync believes.
    int dirty() { return int(store.db().query(QStringLiteral("SELECT id FROM items WHERE dirty = 1")).size()); }
    // The client closes a push's connection once it has taken the answer.
    bool taken(int i) { return !held[i] || held[i]->state() == QAbstractSocket::UnconnectedState; }
};

// Three pages go out before any answer, no row in two of them; answers in
// any order clear them, and a row edited while its page was out goes again
// before the pass pulls.
TEST_F(ReadAheadTest, PagesGoOutTogetherAndARowEditedMeanwhileGoesAgain)
{
    std::set<std::string> sent;
    for (const QByteArray& b : bodies) {
        const std::vector<std::string> page = ids(b);
        EXPECT_EQ(page.size(), 500u);
        sent.insert(page.begin(), page.end());
    }
    // Three pages of 500 ids make 1,500 different ones only if no row is in two pages.
    EXPECT_EQ(sent.size(), 1500u);
    // Three pages are out while 200 of the 1,700 rows have not been sent yet.
    EXPECT_EQ(server.count("POST", "/v1/sync"), 3);
    // A row of the first page, whose answer has not come yet. That answer is for the old text and
    // must not clear the flag of the new one.
    const QString edited = fromStd(ids(bodies[0])[7]);
    put(edited, QStringLiteral("edited"));
    for (int i : {2, 0, 1}) answer(held[i], "200 OK", "{}");
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(sync.state(), SyncState::idle);
    EXPECT_EQ(dirty(), 0);
    // The held pages never reached the store of the server: what it has is
    // the last 200 rows and the edited one.
    EXPECT_EQ(server.rowsOf(account).size(), 201u);
    ASSERT_TRUE(server.row(account, QStringLiteral("items"), edited));
    EXPECT_EQ((*server.row(account, QStringLiteral("items"), edited))["text"], "edited");
    // A single pull, made after the pushes, although the pages were answered out of order and one
    // row went twice.
    EXPECT_EQ(server.count("GET", "/v1/sync"), 1);
}

// One page refused while two are out: the pass fails once, the others'
// answers change nothing, and their rows go in the next pass.
TEST_F(ReadAheadTest, APageRefusedWhileOthersAreOutEndsThePassOnce)
{
    answer(held[1], "500 Internal Server Error", R"({"error":"storage is down"})");
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(sync.state(), SyncState::failed);
    answer(held[0], "200 OK", "{}");
    answer(held[2], "200 OK", "{}");
    // Without this wait the checks below could pass just because the client had not read the two
    // answers yet.
    ASSERT_TRUE(waitUntil([&] { return taken(0) && taken(2); }));
    // Still the three from the beginning: after the refusal the pass sends no fourth page and does
    // not go on to pull.
    EXPECT_EQ(server.count("POST", "/v1/sync"), 3);
    EXPECT_EQ(server.count("GET", "/v1/sync"), 0);
    EXPECT_EQ(sync.state(), SyncState::failed);
    // The rows of the two accepted pages stay dirty too. Sending a row again does no harm, while
    // clearing it for a pass that has already failed would tie the journal to answers nobody waits
    // for.
    EXPECT_EQ(dirty(), 1700);

    server.intercept = nullptr;
    done = false;
    sync.now([this] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(sync.state(), SyncState::idle);
    EXPECT_EQ(dirty(), 0);
    EXPECT_EQ(server.rowsOf(account).size(), 1700u);
}

TEST_F(PassTest, PushesDirtyRowsInPagesThenPullsUntilDone)
{
    SyncRig rig(&server, token);
    fill(rig.journal, 1200);
    // Rows another device pushed earlier.
    for (int i = 0; i < 30; ++i) {
        // The stamp takes 13 + 1 + 4 + 1 + 10 = 29 characters plus the closing zero, which fits.
        // The index is padded to three digits, so the stamps rise with it: ...001000 for the first
        // row, ...001029 for the last.
        char hlc[40];
        std::snprintf(hlc, sizeof hlc, "1734000001%03d-0000-bbbbbbbbbb", i);
        server.put(account, OJson{{"table", "notes"}, {"id", "2024-W" + std::to_string(10 + i)}, {"text", "n"}, {"hlc", hlc}, {"deleted", 0}});
    }
    ASSERT_TRUE(rig.pass());
    EXPECT_EQ(rig.journal.saves, 1);
    // 1,200 dirty rows at 500 a page: 500, 500 and 200.
    EXPECT_EQ(server.count("POST", "/v1/sync"), 3);
    EXPECT_EQ(rig.journal.dirtyCount(), 0);
    EXPECT_EQ(server.rowsOf(account).size(), 1230u);
    // 1230 rows at 500 a page.
    EXPECT_EQ(server.count("GET", "/v1/sync"), 3);
    // Entries 0 to 2 are the pushes, so entry 3 is the first pull. This also pins the order:
    // nothing is pulled before all pages are pushed.
    EXPECT_EQ(server.seen[3].query, QStringLiteral("since=0&limit=500"));
    // The pull brings back the rows just pushed along with the 30 notes. The own rows merge by id,
    // so the journal ends with 1,230 and not 2,430.
    EXPECT_EQ(rig.journal.rows.size(), 1230u);
    EXPECT_EQ(rig.journal.metas[QStringLiteral("cursor")], QString::number(server.sequence()));
    EXPECT_EQ(rig.sync->state(), SyncState::idle);
    EXPECT_TRUE(rig.sync->lastSync());
    EXPECT_FALSE(rig.sync->error());

    // The next pass pushes nothing and asks from the stored cursor.
    ASSERT_TRUE(rig.pass());
    EXPECT_EQ(server.count("POST", "/v1/sync"), 3);
    EXPECT_EQ(server.seen.last().query, QStringLiteral("since=%1&limit=500").arg(server.sequence()));
}

TEST_F(PassTest, RowEditedDuringThePushStaysDirtyAndGoesInALaterPage)
{
    SyncRig rig(&server, token);
    rig.journal.write("a", "first", 1);
    hold("POST", "/v1/sync");
    bool done = false;
    rig.sync->now([&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return held.size() == 1; }));
    // The new text gets a new stamp while the old one is on its way. Clearing the flag by id alone
    // when the answer comes would lose this edit.
    rig.journal.write("a", "second", 2);
    // Must come before the answer: the second push starts as soon as the first is answered, and it
    // has to reach the fake server this time.
    server.intercept = nullptr;
    answer(held[0], "200 OK", "{}");
    ASSERT_TRUE(waitUntil([&] { return done; }));
    // The stamp changed under the push, so the row went again as a later page.
    EXPECT_EQ(server.count("POST", "/v1/sync"), 2);
    EXPECT_EQ(rig.journal.dirtyCount(), 0);
    EXPECT_EQ((*server.row(account, "items", "a"))["text"], "second");
}

TEST_F(PassTest, PushStopsAfterAThousandRounds)
{
    // Forgets to clear what was pushed, so the row is dirty for ever and the push loop has no
    // natural end. Only the limit on rounds can stop it.
    struct Stuck : MemJournal {
        void pushed(const QList<OJson>&) override {}
    };
    Stuck journal;
    journal.write("a", "x", 1);
    std::optional<QString> stored = token;
    Sync sync(QStringLiteral("d"), nullptr, [&] { return stored; }, [&] { return server.base(); }, &journal,
        [](const QString&) {});
    bool done = false;
    sync.now([&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(server.count("POST", "/v1/sync"), 1000);
    // Reaching the limit is not an error: the pass goes on to pull and ends idle.
    EXPECT_EQ(server.count("GET", "/v1/sync"), 1);
    EXPECT_EQ(sync.state(), SyncState::idle);
}

TEST_F(PassTest, PullLoopEndsOnAnEmptyPageOrACursorThatDoesNotMove)
{
    SyncRig rig(&server, token);
    // Contains a space and an ampersand, which would break the query if sent as they are. The
    // query checked below shows them as %20 and %26.
    rig.journal.metas[QStringLiteral("cursor")] = QStringLiteral("a b&c");
    QStringList asked;
    server.pullOverride = [&](const QString& since, int) -> std::optional<OJson> {
        asked.append(since);
        // The page has no rows yet claims there is more. The empty page wins and ends the loop,
        // but its cursor "9" is still stored.
        if (since == u"a b&c") return OJson{{"rows", OJson::array()}, {"cursor", "9"}, {"more", true}};
        return std::nullopt;
    };
    ASSERT_TRUE(rig.pass());
    EXPECT_EQ(asked, QStringList{QStringLiteral("a b&c")});
    EXPECT_EQ(server.seen.last().query, QStringLiteral("since=a%20b%26c&limit=500"));
    EXPECT_EQ(rig.journal.metas[QStringLiteral("cursor")], QStringLiteral("9"));

    // A server that keeps saying "more" without moving on is not asked for ever.
    asked.clear();
    const OJson row{{"table", "notes"}, {"id", "2024-W01"}, {"text", "x"}, {"hlc", "1734000000000-0000-cccccccccc"}, {"deleted", 0}};
    server.pullOverride = [&](const QString& since, int) -> std::optional<OJson> {
        asked.append(since);
        // Gives the same cursor whatever was asked. From "9" it moves to 12, so the client asks
        // again; from "12" it stays at 12, and the loop stops after two requests.
        return OJson{{"rows", {row}}, {"cursor", 12}, {"more", true}};
    };
    ASSERT_TRUE(rig.pass());
    EXPECT_EQ(asked, (QStringList{QStringLiteral("9"), QStringLiteral("12")}));
    // A cursor that is not text is kept in its text form.
    EXPECT_EQ(rig.journal.metas[QStringLiteral("cursor")], QStringLiteral("12"));
    EXPECT_EQ(rig.sync->state(), SyncState::idle);
}

TEST_F(PassTest, InvalidPulledRowsAreSkippedCountedAndTheCursorMoves)
{
    SyncRig rig(&server, token);
    const OJson good{{"table", "notes"}, {"id", "2024-W02"}, {"text", "ok"}, {"hlc", "1734000000000-0000-cccccccccc"}, {"deleted", 0}};
    // Two of the six entries reach the journal, the good note and the one for an unknown table.
    // The other four are counted as skipped: a note without a stamp, an item whose date is null,
    // an id that is a number, and an entry that is not an object at all.
    const OJson rows = OJson::array({
        good,
        OJson{{"table", "notes"}, {"id", "2024-W03"}, {"text", "no stamp"}, {"deleted", 0}},
        OJson{{"table", "items"}, {"id", "i"}, {"date", nullptr}, {"sort", "V"}, {"depth", 0}, {"text", ""}, {"done", 0}, {"note", 0},
            {"hlc", "1734000000000-0000-cccccccccc"}},
        OJson{{"table", "notes"}, {"id", 7}, {"text", "id not text"}, {"hlc", "1734000000000-0000-cccccccccc"}},
        5,
        OJson{{"table", "elsewhere"}, {"id", "z"}},
    });
    server.pullOverride = [&](const QString& since, int) -> std::optional<OJson> {
        if (since != u"0") return std::nullopt;
        return OJson{{"rows", rows}, {"cursor", "40"}, {"more", false}};
    };
    ASSERT_TRUE(rig.pass());
    EXPECT_EQ(rig.sync->state(), SyncState::idle);
    EXPECT_EQ(rig.sync->skippedRows(), 4);
    // The cursor moves past the bad rows. If it stayed, each later pass would fetch and skip the
    // same page again.
    EXPECT_EQ(rig.journal.metas[QStringLiteral("cursor")], QStringLiteral("40"));
    EXPECT_EQ(rig.journal.rows.count({"notes", "2024-W02"}), 1u);
    // The table the journal does not know is left for the journal to skip.
    EXPECT_EQ(rig.journal.rows.count({"elsewhere", "z"}), 1u);
}

struct FailureCase {
    const char* name;
    int status;
    QByteArray body;
    SyncState state;
    // Null means that some error text must be there but its wording is not checked.
    const char* error;
};

TEST_F(PassTest, FailuresBecomeStates)
{
    // An error text in the answer is shown as it is; without one the message is built from the
    // status. The last two answer 200 and still fail: the first is valid JSON but an array where
    // an object is needed, and the second holds the byte 0xFF, which cannot occur in UTF-8.
    const FailureCase cases[] = {
        {"server error text", 500, R"({"error":"Disk full"})", SyncState::failed, "Disk full"},
        {"server error without text", 503, "", SyncState::failed, "The server answered 503"},
        {"wrong shape", 200, "[]", SyncState::failed, nullptr},
        {"not utf-8", 200, "{\"a\":\"\xff\"}", SyncState::failed, nullptr},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        SyncRig rig(&server, token);
        // The dirty row makes the pass begin with a push, so that is the request which gets the
        // bad answer.
        rig.journal.write("a", "x", 1);
        const QByteArray status = QByteArray::number(c.status) + " X";
        const QByteArray body = c.body;
        server.intercept = [status, body](const ServerRequest&, QTcpSocket* s) {
            answer(s, status, body);
            return true;
        };
        // True although the pass fails: it says that the pass came to an end, and the outcome is
        // in state() and error().
        ASSERT_TRUE(rig.pass());
        EXPECT_EQ(rig.sync->state(), c.state);
        ASSERT_TRUE(rig.sync->error());
        if (c.error) {
            EXPECT_EQ(*rig.sync->error(), QString::fromLatin1(c.error));
        }
        // A failed pass costs nothing: the row is still marked for sending, and the token is kept,
        // unlike when the server rejects the token itself.
        EXPECT_EQ(rig.journal.dirtyCount(), 1);
        EXPECT_EQ(rig.stored, token);
        server.intercept = nullptr;
        // A good pass clears the error.
        ASSERT_TRUE(rig.pass());
        EXPECT_EQ(rig.sync->state(), SyncState::idle);
        EXPECT_FALSE(rig.sync->error());
    }
}

TEST_F(PassTest, OfflineWhenRefusedOrSlow)
{
    {
        QTcpServer gone;
        // Listening and closing again yields a port number that nobody answers on, so the
        // connection is refused.
        ASSERT_TRUE(gone.listen(QHostAddress::LocalHost));
        const QString base = QStringLiteral("http://127.0.0.1:%1").arg(gone.serverPort());
        gone.close();
        MemJournal journal;
        std::optional<QString> stored = token;
        Sync sync(QStringLiteral("d"), nullptr, [&] { return stored; }, [&] { return base; }, &journal, [](const QString&) {});
        bool done = false;
        sync.now([&] { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }));
        EXPECT_EQ(sync.state(), SyncState::offline);
        ASSERT_TRUE(sync.error());
        EXPECT_FALSE(sync.error()->isEmpty());
        // Both cases end in offline, so the text has to tell a refusal from a timeout. The wording
        // of a refusal is left open.
        EXPECT_NE(*sync.error(), QStringLiteral("The server took too long"));
    }
    {
        FakeClock clock;
        SyncRig rig(&server, token);
        hold("GET", "/v1/sync");
        bool done = false;
        rig.sync->now([&] { done = true; });
        ASSERT_TRUE(waitUntil([&] { return held.size() == 1; }));
        waitUntil([] { return false; }, 50);
        // The held request never gets an answer, so only the client's own time limit can end the
        // pass, and 31 s is beyond it.
        clock.advance(31000);
        ASSERT_TRUE(waitUntil([&] { return done; }));
        EXPECT_EQ(rig.sync->state(), SyncState::offline);
        EXPECT_EQ(rig.sync->error(), QStringLiteral("The server took too long"));
    }
}

TEST_F(PassTest, UnauthorizedPushSignsOutAndHandsOverToICloud)
{
    // A token the server never gave out.
    SyncRig rig(&server, QStringLiteral("revoked"));
    rig.journal.write("a", "x", 1);
    ASSERT_TRUE(rig.pass());
    EXPECT_EQ(rig.sync->state(), SyncState::signedOut);
    EXPECT_EQ(rig.sync->error(), QStringLiteral("Signed out by the server"));
    EXPECT_FALSE(rig.stored);
    EXPECT_EQ(rig.bridge.starts, 1);
    // The row was not accepted, so it stays dirty after the sign-out.
    EXPECT_EQ(rig.journal.dirtyCount(), 1);
    // From now on requests go to the bridge.
    rig.sync->soon();
    EXPECT_EQ(rig.bridge.soons, 1);
    ASSERT_TRUE(rig.pass());
    EXPECT_EQ(rig.bridge.nows, 1);
}

TEST_F(PassTest, ThreeRequestsDuringAPassShareOneFurtherPass)
{
    SyncRig rig(&server, token);
    hold("GET", "/v1/sync");
    // Counts calls instead of setting flags, so a callback that ran twice would show.
    int first = 0, joined = 0;
    rig.sync->now([&] { ++first; });
    ASSERT_TRUE(waitUntil([&] { return held.size() == 1; }));
    EXPECT_EQ(rig.sync->state(), SyncState::syncing);
    // These calls come too late for the running pass, which may already be past the changes they
    // are about. They must not be answered by it, but one more pass is enough for all three.
    for (int i = 0; i < 3; ++i) rig.sync->now([&] { ++joined; });
    answer(held[0], "200 OK", R"({"rows":[],"cursor":"0","more":false})");
    ASSERT_TRUE(waitUntil([&] { return held.size() == 2; }));
    EXPECT_EQ(first, 1);
    // The second pass is already asking, and the three callers are still waiting for its end.
    EXPECT_EQ(joined, 0);
    answer(held[1], "200 OK", R"({"rows":[],"cursor":"0","more":false})");
    ASSERT_TRUE(waitUntil([&] { return joined == 3; }));
    // Gives an unwanted third pass the time to show up.
    waitUntil([] { return false; }, 50);
    EXPECT_EQ(held.size(), 2);
    EXPECT_EQ(server.count("GET", "/v1/sync"), 2);
}

TEST_F(PassTest, AnswersForAnEarlierSessionAreDropped)
{
    SyncRig rig(&server, token);
    rig.journal.write("a", "x", 1);
    hold("POST", "/v1/sync");
    bool done = false;
    rig.sync->now([&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return held.size() == 1; }));
    bool out = false;
    rig.sync->signOut([&] { out = true; });
    ASSERT_TRUE(waitUntil([&] { return out; }));
    answer(held[0], "200 OK", "{}");
    // The caller of now() is still told that its pass is over, even though the session it belonged
    // to has ended.
    ASSERT_TRUE(waitUntil([&] { return done; }));
    // The late answer neither clears dirty flags nor changes the state.
    EXPECT_EQ(rig.journal.dirtyCount(), 1);
    EXPECT_EQ(rig.sync->state(), SyncState::signedOut);
    EXPECT_EQ(server.count("GET", "/v1/sync"), 0);
}

TEST_F(PassTest, WithoutATokenTheBridgeSyncs)
{
    // An empty stored token counts as no token at all, just like a missing one.
    for (const std::optional<QString>& none : {std::optional<QString>(), std::optional<QString>(QString())}) {
        SyncRig rig(&server, none);
        EXPECT_EQ(rig.sync->state(), SyncState::signedOut);
        EXPECT_FALSE(rig.sync->token());
        rig.sync->start();
        rig.sync->soon();
        rig.journal.onSaved();
        EXPECT_TRUE(rig.pass());
        EXPECT_EQ(rig.bridge.starts, 1);
        // One from soon() and one from the saved journal: without a token, both triggers are
        // passed on.
        EXPECT_EQ(rig.bridge.soons, 2);
        EXPECT_EQ(rig.bridge.nows, 1);
        EXPECT_TRUE(server.seen.isEmpty());
    }
}

TEST_F(PassTest, SavesLeadToOnePassTwoSecondsAfterTheLast)
{
    FakeClock clock;
    SyncRig rig(&server, token);
    rig.journal.onSaved();
    clock.advance(1500);
    rig.journal.onSaved();
    // The first save alone would have led to a pass at 2,000 ms. The second, at 1,500, restarts
    // the wait, so nothing may happen up to 3,499 ms, and the pass comes at 3,500.
    clock.advance(1999);
    waitUntil([] { return false; }, 30);
    EXPECT_EQ(server.count("GET", "/v1/sync"), 0);
    clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return server.count("GET", "/v1/sync") == 1; }));
    ASSERT_TRUE(waitUntil([&] { return rig.sync->state() == SyncState::idle; }));
    // Would bring out a second pass if each save had kept a timer of its own.
    clock.advance(10000);
    waitUntil([] { return false; }, 30);
    EXPECT_EQ(server.count("GET", "/v1/sync"), 1);
}

TEST_F(PassTest, StartRunsNowAndEveryFiveMinutes)
{
    FakeClock clock;
    SyncRig rig(&server, token);
    rig.sync->start();
    // With a token the server does the syncing, so the bridge is told to stop.
    EXPECT_EQ(rig.bridge.stops, 1);
    ASSERT_TRUE(waitUntil([&] { return rig.sync->email() && server.count("GET", "/v1/sync") == 1; }));
    EXPECT_EQ(*rig.sync->email(), QStringLiteral("ann@example.com"));
    // The first pass has to be over before the clock jumps, or the jump would run into the time
    // limit of its requests.
    ASSERT_TRUE(waitUntil([&] { return rig.sync->state() == SyncState::idle; }));
    // 299 s is one second short of the interval; the next 1,000 ms complete the 300.
    clock.advance(299000);
    waitUntil([] { return false; }, 30);
    EXPECT_EQ(server.count("GET", "/v1/sync"), 1);
    clock.advance(1000);
    ASSERT_TRUE(waitUntil([&] { return server.count("GET", "/v1/sync") == 2; }));
}

} // namespace

namespace {

// A journal whose writes of pulled rows fail while failPulls holds.
struct FailingJournal : MemJournal {
    bool failPulls = true;
    QList<qsizetype> pull(const QList<OJson>& list) override
    {
        // Throws before the base class is called, so a failed write leaves no part of the page
        // behind.
        if (failPulls) throw std::runtime_error("disk full");
        return MemJournal::pull(list);
    }
};

TEST_F(PassTest, APageThatCannotBeWrittenEndsThePassAndTheNextPageAlreadyAskedForIsDropped)
{
    FailingJournal journal;
    std::optional<QString> stored = token;
    Sync sync(QStringLiteral("d"), nullptr, [&] { return stored; }, [&] { return server.base(); }, &journal, [](const QString&) {});
    hold("GET", "/v1/sync");
    bool done = false;
    sync.now([&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return held.size() == 1; }));
    // A page with one valid row that says there is more; %1 stands for its cursor. The answers
    // below fill it in on a copy, as replace() changes the array it is called on.
    const QByteArray page = R"({"rows":[{"table":"notes","id":"2024-W02","text":"a","hlc":"1734000000000-0000-cccccccccc","deleted":0}],)"
                            R"("cursor":"%1","more":true})";
    answer(held[0], "200 OK", QByteArray(page).replace("%1", "1"));
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(sync.state(), SyncState::failed);
    EXPECT_EQ(sync.error(), QStringLiteral("disk full"));
    // The cursor may only move together with the rows. Had it been stored here, the next pass
    // would ask from 1 and the lost row would never come again.
    EXPECT_FALSE(journal.metas.count(QStringLiteral("cursor")));

    // The next page was asked for before the first was written; its answer
    // changes nothing.
    ASSERT_TRUE(waitUntil([&] { return held.size() == 2; }));
    EXPECT_EQ(server.seen.last().query, QStringLiteral("since=1&limit=500"));
    // Writing works again from here on. Otherwise the empty journal below would prove nothing,
    // since a late page that was wrongly handled would have failed to be written anyway.
    journal.failPulls = false;
    answer(held[1], "200 OK", QByteArray(page).replace("%1", "2"));
    waitUntil([] { return false; }, 50);
    EXPECT_TRUE(journal.rows.empty());
    EXPECT_FALSE(journal.metas.count(QStringLiteral("cursor")));
    EXPECT_EQ(sync.state(), SyncState::failed);

    // The next pass starts again from the stored cursor.
    server.intercept = nullptr;
    done = false;
    sync.now([&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(sync.state(), SyncState::idle);
    // No cursor was ever stored, so the pass asks from 0 and not from the 1 or 2 it has seen in
    // the answers.
    EXPECT_EQ(server.seen.last().query, QStringLiteral("since=0&limit=500"));
}

} // namespace
