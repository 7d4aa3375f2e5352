// The request operation and the account operations against the fake server.

#include "sync_fixture.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

using namespace kirro;
using namespace kirro::test;

namespace {

// Each value names how readAnswer must end for a row: it returns a JSON object, or it throws
// Unauthorized, ApiError or AnswerError. The switch that reads this has no default branch, so a
// new value needs its own case there, or its rows would check nothing.
enum class Outcome { object, unauthorized, apiError, answerError };

// expected is read for object and apiError rows alone. The other two outcomes are told apart by
// exception type, so their rows can hold nullptr there.
struct AnswerCase {
    const char* name;
    int status;
    QByteArray body;
    Outcome outcome;
    const char* expected; // the object's dump or the error's text
};

// All of these bodies arrive with status 200 and fail with the same exception type, so the start
// of the message is what tells the encoding check from the JSON check.
TEST(ReadAnswer, ARefusedSuccessBodySaysWhichCheckItFailed)
{
    // The first three break UTF-8 in different ways: FF is never a legal byte, C3 opens a two-byte
    // sequence that a brace cannot finish, and ED A0 80 would encode the surrogate U+D800. The
    // last row shows that a complete object followed by more text is refused as well.
    const struct {
        QByteArray body;
        const char* text;
    } cases[] = {
        {"{\"a\":\"\xff\"}", "The server's answer is not valid UTF-8"},
        {"{\xc3}", "The server's answer is not valid UTF-8"},
        {"\xed\xa0\x80", "The server's answer is not valid UTF-8"},
        {"nope", "The server's answer is not JSON: "},
        {"{\"a\":1} 2", "The server's answer is not JSON: "},
    };
    for (const auto& c : cases) {
        try {
            readAnswer(200, c.body);
            ADD_FAILURE() << c.body.toStdString();
        } catch (const AnswerError& e) {
            // Only a prefix is compared, because the JSON message goes on after its colon with
            // detail that this test does not pin down.
            EXPECT_TRUE(std::string(e.what()).starts_with(c.text)) << e.what();
        }
    }
    // A leading byte-order mark is passed over.
    EXPECT_EQ(dumpJson(readAnswer(200, "\xef\xbb\xbf{\"a\":1}")), QByteArray(R"({"a":1})"));
}

// The status decides first. 200 and 204 give an object or an AnswerError, 401 gives Unauthorized
// whatever the body holds, and the remaining statuses give an ApiError, whose text comes from the
// body if it has a usable one and from the status number otherwise.
TEST(ReadAnswer, TurnsStatusAndBodyIntoResultOrError)
{
    // Examples of the text rule: an error of 42 becomes "42", while null, a blank string or a
    // missing key fall back to "The server answered 503" or its like. A body that is no JSON
    // object, such as [1,2], is quoted as it came. On success an empty body counts as {}, and the
    // keys stay in the order sent, b before a.
    const AnswerCase cases[] = {
        {"empty success", 200, "", Outcome::object, "{}"},
        {"object", 200, R"({"b":1,"a":2})", Outcome::object, R"({"b":1,"a":2})"},
        {"no content", 204, "", Outcome::object, "{}"},
        {"list", 200, "[1]", Outcome::answerError, nullptr},
        {"not json", 200, "nope", Outcome::answerError, nullptr},
        {"bad utf-8", 200, "{\"a\":\"\xff\"}", Outcome::answerError, nullptr},
        {"401 with garbage", 401, "\xff\xfe", Outcome::unauthorized, nullptr},
        {"401 with json", 401, R"({"error":"expired"})", Outcome::unauthorized, nullptr},
        {"plain text error", 500, "Internal trouble", Outcome::apiError, "Internal trouble"},
        {"html error", 502, "<html>bad gateway</html>", Outcome::apiError, "<html>bad gateway</html>"},
        {"error null", 503, R"({"error":null})", Outcome::apiError, "The server answered 503"},
        {"no error key", 503, R"({"message":"x"})", Outcome::apiError, "The server answered 503"},
        {"server text", 422, R"({"error":"That file is too big"})", Outcome::apiError, "That file is too big"},
        {"number error", 400, R"({"error":42})", Outcome::apiError, "42"},
        {"json list error", 500, "[1,2]", Outcome::apiError, "[1,2]"},
        {"empty error body", 502, "", Outcome::apiError, "The server answered 502"},
        {"blank error text", 500, R"({"error":"  "})", Outcome::apiError, "The server answered 500"},
        {"redirect", 302, "", Outcome::apiError, "The server answered 302"},
    };
    for (const AnswerCase& c : cases) {
        // Adds the row's name to a failure message; without it the shared checks below would not
        // say which row broke.
        SCOPED_TRACE(c.name);
        switch (c.outcome) {
        case Outcome::object:
            EXPECT_EQ(dumpJson(readAnswer(c.status, c.body)), QByteArray(c.expected));
            break;
        case Outcome::unauthorized:
            EXPECT_THROW(readAnswer(c.status, c.body), Unauthorized);
            break;
        case Outcome::answerError:
            EXPECT_THROW(readAnswer(c.status, c.body), AnswerError);
            break;
        case Outcome::apiError:
            // An exception of another type is not caught here. It ends the whole test, so the rows
            // after it do not run.
            try {
                readAnswer(c.status, c.body);
                ADD_FAILURE() << "no error";
            } catch (const ApiError& e) {
                EXPECT_EQ(e.status(), c.status);
                EXPECT_EQ(e.text(), QString::fromUtf8(c.expected));
                // This holds even for rows whose body was HTML, a list or empty, so a caller can
                // look up keys in body() without testing its kind first.
                EXPECT_TRUE(e.body().is_object());
            }
            break;
        }
    }
}

// Keys beside error must survive, since the import test further down reads its line messages from
// a list called errors. Text that is not JSON gets an object built around it.
TEST(ReadAnswer, ErrorBodyKeepsTheServersObjectOrWrapsTheRawText)
{
    try {
        readAnswer(400, R"({"error":"x","errors":["a"]})");
        FAIL();
    } catch (const ApiError& e) {
        EXPECT_EQ(e.body()["errors"][0], "a");
    }
    try {
        readAnswer(500, "oops");
        FAIL();
    } catch (const ApiError& e) {
        EXPECT_EQ(dumpJson(e.body()), QByteArray(R"({"error":"oops"})"));
    }
}

// A slash inside an id must not split the path, so a/b becomes a%2Fb. Dots stay as they are, which
// is harmless within a longer segment, but an id of exactly . or .. would be read as a step in the
// path. Encoding cannot help there, so those throw, and so does an empty id.
TEST(PathSegment, EncodesAnIdAsOneSegmentAndRefusesDotSegments)
{
    EXPECT_EQ(pathSegment(QStringLiteral("tok1")), QByteArray("tok1"));
    EXPECT_EQ(pathSegment(QStringLiteral("a/b")), QByteArray("a%2Fb"));
    EXPECT_EQ(pathSegment(QStringLiteral("../account")), QByteArray("..%2Faccount"));
    // Left bare, the question mark would start a query and the hash a fragment, cutting the id
    // short.
    EXPECT_EQ(pathSegment(QStringLiteral("x?y#z w")), QByteArray("x%3Fy%23z%20w"));
    // é is two bytes in UTF-8, C3 and A9, and each is escaped by itself. The percent sign is
    // escaped too, so an id that already looks like an escape is not decoded into something else.
    EXPECT_EQ(pathSegment(QStringLiteral("é%")), QByteArray("%C3%A9%25"));
    for (const char* bad : {"", ".", ".."}) EXPECT_THROW(pathSegment(QString::fromLatin1(bad)), std::invalid_argument) << bad;
}

// Members are initialised from top to bottom, so account must stay above the two tokens that are
// added to it. Having two tokens lets a test remove one and see that the other remains.
struct AccountTest : ::testing::Test {
    FakeServer server;
    QString account = server.addAccount(QStringLiteral("ann@example.com"));
    QString token = server.addToken(account, QStringLiteral("Kirro on desk"));
    QString other = server.addToken(account, QStringLiteral("Kirro on laptop"));

    template <class F>
    static bool wait(F&& pending)
    {
        return waitUntil([&] { return !pending(); });
    }
};

// Rethrowing is the way to reach the exception behind the pointer. The pointer must not be null,
// as rethrowing a null one is undefined behaviour. A thrown type outside std::exception passes
// through to the caller.
QString textOf(std::exception_ptr e)
{
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        return QString::fromStdString(x.what());
    }
    return {};
}

TEST_F(AccountTest, DevicesListAndRemoveAnotherDevice)
{
    SyncRig rig(&server, token);
    std::vector<OJson> list;
    bool done = false;
    rig.sync->devices([&](std::exception_ptr e, std::vector<OJson> l) {
        EXPECT_FALSE(e);
        list = std::move(l);
        done = true;
    });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    // The size has to stop the test when it is wrong, because the vector's index operator below
    // does no bounds check.
    ASSERT_EQ(list.size(), 2u);
    // The rig signed in with the token that was added first, so entry 0 is the device that is
    // asking.
    EXPECT_EQ(list[0]["current"], true);
    EXPECT_EQ(list[1]["name"], "Kirro on laptop");
    EXPECT_EQ(server.seen.last().authorization, "Bearer " + token.toUtf8());

    // Reset before the next request; a leftover true would make the following waitUntil return at
    // once, before the new answer.
    done = false;
    rig.sync->removeDevice(QString::fromStdString(list[1]["id"].get<std::string>()), [&](std::exception_ptr e) {
        EXPECT_FALSE(e);
        done = true;
    });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(server.tokens().size(), 1);
}

TEST_F(AccountTest, AnIdFromTheServerCannotReachAnotherEndpoint)
{
    SyncRig rig(&server, token);
    std::exception_ptr error;
    bool done = false;
    // Taken as a path step, this id would turn the request into one for /v1/account, the endpoint
    // deleteAccount uses. Encoded, it names a token that does not exist, so the call ends in an
    // error and the account and both tokens remain.
    rig.sync->removeDevice(QStringLiteral("../account"), [&](std::exception_ptr e) {
        error = e;
        done = true;
    });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    ASSERT_TRUE(error);
    EXPECT_EQ(server.seen.last().path, QStringLiteral("/v1/tokens/..%2Faccount"));
    EXPECT_NE(server.account(account), nullptr);
    EXPECT_EQ(server.tokens().size(), 2);

    // Dot segments are refused before any request.
    const int before = server.seen.size();
    done = false;
    // There is no wait after this call, so the callback must run before disconnect returns. The
    // unchanged number of seen requests shows that nothing was sent.
    rig.sync->disconnect(QStringLiteral(".."), [&](std::exception_ptr e) {
        error = e;
        done = true;
    });
    EXPECT_TRUE(done);
    EXPECT_TRUE(error);
    EXPECT_EQ(server.seen.size(), before);
}

TEST_F(AccountTest, ConnectionsListAndDisconnectWithAnEncodedId)
{
    // The slash makes this id need escaping on the way out. The list fetched later holds only c2,
    // which proves the server matched the escaped form to this connection.
    server.addConnection(account, OJson{{"id", "c/1"}, {"client", "Claude"}, {"scope", {"journal"}}, {"created", 1}});
    server.addConnection(account, OJson{{"id", "c2"}, {"client", "ChatGPT"}, {"scope", {"journal"}}, {"created", 2}});
    SyncRig rig(&server, token);
    bool done = false;
    rig.sync->disconnect(QStringLiteral("c/1"), [&](std::exception_ptr e) {
        // The text after << is evaluated only when the check fails, so textOf never gets a null
        // pointer here.
        EXPECT_FALSE(e) << textOf(e).toStdString();
        done = true;
    });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(server.seen.last().path, QStringLiteral("/v1/connections/c%2F1"));

    std::vector<OJson> list;
    done = false;
    rig.sync->connections([&](std::exception_ptr e, std::vector<OJson> l) {
        EXPECT_FALSE(e);
        list = std::move(l);
        done = true;
    });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["client"], "ChatGPT");
}

TEST_F(AccountTest, AnswerOfTheWrongShapeIsAnError)
{
    // Returning true tells the fake server that the request is dealt with, so it sends no answer
    // of its own.
    server.intercept = [](const ServerRequest&, QTcpSocket* s) {
        // The body is 15 bytes with its newline, as the header says. It is a valid JSON object, so
        // readAnswer has no objection; what must be refused is the entry 1, a number where a
        // device object belongs.
        s->write("HTTP/1.1 200 OK\r\nContent-Length: 15\r\n\r\n{\"tokens\":[1]}\n");
        return true;
    };
    SyncRig rig(&server, token);
    std::exception_ptr error;
    bool done = false;
    rig.sync->devices([&](std::exception_ptr e, std::vector<OJson>) {
        error = e;
        done = true;
    });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_TRUE(error);
    // An answer that makes no sense is no reason to sign the user out.
    EXPECT_EQ(rig.sync->state(), SyncState::idle);
}

TEST_F(AccountTest, UnauthorizedSignsOutBeforeTheCallerSeesIt)
{
    SyncRig rig(&server, QStringLiteral("revoked-token"));
    // Sync starts out idle even with a bad token, so the later change of state can only come from
    // the server's 401.
    ASSERT_EQ(rig.sync->state(), SyncState::idle);
    std::exception_ptr error;
    bool done = false;
    SyncState seenState = SyncState::idle;
    rig.sync->devices([&](std::exception_ptr e, std::vector<OJson>) {
        error = e;
        // The state is copied inside the callback. Read after the wait, it could not show whether
        // the sign-out came before or after the caller was told.
        seenState = rig.sync->state();
        done = true;
    });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_THROW(std::rethrow_exception(error), Unauthorized);
    EXPECT_EQ(seenState, SyncState::signedOut);
    EXPECT_EQ(rig.sync->error(), QStringLiteral("Signed out by the server"));
    EXPECT_FALSE(rig.stored);
    EXPECT_FALSE(rig.sync->token());
    // One sign-out starts the bridge once, not once for the state and again for the token.
    EXPECT_EQ(rig.bridge.starts, 1);
}

TEST_F(AccountTest, SignOutAlwaysSucceedsLocally)
{
    {
        SyncRig rig(&server, token);
        bool done = false;
        rig.sync->signOut([&] { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }));
        EXPECT_EQ(rig.sync->state(), SyncState::signedOut);
        EXPECT_EQ(server.tokens().size(), 1); // revoked on the server
        EXPECT_EQ(server.seen.last().path, QStringLiteral("/v1/tokens/current"));
    }
    {
        // Nobody listens on this port any more.
        QTcpServer gone;
        // Listening and closing again yields a port number where a connection is refused at once.
        ASSERT_TRUE(gone.listen(QHostAddress::LocalHost));
        const QString base = QStringLiteral("http://127.0.0.1:%1").arg(gone.serverPort());
        gone.close();
        CountingBridge bridge;
        // The first block revoked token on the server, so this one uses the second device's.
        std::optional<QString> stored = other;
        // The last callback stores an empty token as nullopt. That makes the check on stored below
        // show that Sync really handed over an empty token, although the server could not be
        // reached.
        Sync sync(QStringLiteral("d"), &bridge, [&] { return stored; }, [&] { return base; }, nullptr,
            [&](const QString& t) { stored = t.isEmpty() ? std::nullopt : std::optional<QString>(t); });
        bool done = false;
        sync.signOut([&] { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }));
        EXPECT_EQ(sync.state(), SyncState::signedOut);
        EXPECT_FALSE(stored);
        EXPECT_EQ(bridge.starts, 1);
    }
}

TEST_F(AccountTest, DeleteAccountFailureKeepsTheUserSignedIn)
{
    SyncRig rig(&server, token);
    server.intercept = [](const ServerRequest& r, QTcpSocket* s) {
        // Returning false leaves other paths to the fake server's normal handling.
        if (r.url.path() != u"/v1/account") return false;
        s->write("HTTP/1.1 500 X\r\nContent-Length: 25\r\n\r\n{\"error\":\"Try it later\"}\n");
        return true;
    };
    std::exception_ptr error;
    bool done = false;
    rig.sync->deleteAccount([&](std::exception_ptr e) {
        error = e;
        done = true;
    });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(textOf(error), QStringLiteral("Try it later"));
    EXPECT_EQ(rig.sync->state(), SyncState::idle);
    // The token has to survive a failed deletion, or the user could not try again.
    EXPECT_EQ(rig.stored, token);

    // The same rig is used for the second attempt, which shows that the failure left it in working
    // order.
    server.intercept = nullptr;
    done = false;
    rig.sync->deleteAccount([&](std::exception_ptr e) {
        error = e;
        done = true;
    });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_FALSE(error);
    EXPECT_EQ(rig.sync->state(), SyncState::signedOut);
    EXPECT_FALSE(rig.stored);
    EXPECT_EQ(server.account(account), nullptr);
}

TEST_F(AccountTest, ImportDryRunThenRealRunsOnePass)
{
    SyncRig rig(&server, token);
    const std::vector<CsvFile> files{{QStringLiteral("todos.csv"), QStringLiteral("date,text\n2024-12-16,Call Bo\n")}};
    OJson answer;
    bool done = false;
    // The true asks for a dry run: the server checks the files and answers, but no sync pass
    // follows and the journal stays empty.
    rig.sync->importCsv(files, true, [&](std::exception_ptr e, OJson a) {
        EXPECT_FALSE(e);
        answer = std::move(a);
        done = true;
    });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(answer["ok"], true);
    EXPECT_EQ(server.seen.last().query, QStringLiteral("dry_run=1"));
    // Pins the exact bytes, with name before csv. In this raw string \n is a backslash and an n,
    // the JSON escape for the line break in the file.
    EXPECT_EQ(server.seen.last().body, QByteArray(R"({"files":[{"name":"todos.csv","csv":"date,text\n2024-12-16,Call Bo\n"}]})"));
    EXPECT_EQ(server.count("GET", "/v1/sync"), 0);
    EXPECT_TRUE(rig.journal.rows.empty());

    done = false;
    rig.sync->importCsv(files, false, [&](std::exception_ptr e, OJson a) {
        EXPECT_FALSE(e);
        answer = std::move(a);
        done = true;
    });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(answer["added"]["todos"], 1);
    // The answer comes back only after the pass brought the rows down.
    EXPECT_EQ(server.count("GET", "/v1/sync"), 1);
    // Asserted before begin() is read, which would be invalid on an empty map.
    ASSERT_EQ(rig.journal.rows.size(), 1u);
    EXPECT_EQ(rig.journal.rows.begin()->second.row["text"], "Call Bo");
}

TEST_F(AccountTest, ImportErrorsComeBackAsTheAnswer)
{
    SyncRig rig(&server, token);
    QString csv = QStringLiteral("date,text\n");
    for (int i = 0; i < 6; ++i) csv += QStringLiteral("broken line %1\n").arg(i);
    OJson answer;
    std::exception_ptr error;
    bool done = false;
    rig.sync->importCsv({{QStringLiteral("todos.csv"), csv}}, false, [&](std::exception_ptr e, OJson a) {
        error = e;
        answer = std::move(a);
        done = true;
    });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    // A refused import counts as a result, not an exception: the caller gets ok false and the
    // messages, and no pass is started.
    EXPECT_FALSE(error);
    EXPECT_EQ(answer["ok"], false);
    ASSERT_EQ(answer["errors"].size(), 6u);
    EXPECT_EQ(answer["errors"][5], "todos.csv line 7: expected date,text");
    EXPECT_EQ(server.count("GET", "/v1/sync"), 0);

    // An error answer without `errors` is raised.
    server.intercept = [](const ServerRequest&, QTcpSocket* s) {
        s->write("HTTP/1.1 413 X\r\nContent-Length: 0\r\n\r\n");
        return true;
    };
    done = false;
    rig.sync->importCsv({{QStringLiteral("todos.csv"), csv}}, true, [&](std::exception_ptr e, OJson) {
        error = e;
        done = true;
    });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(textOf(error), QStringLiteral("The server answered 413"));
}

TEST_F(AccountTest, RedirectIsNotFollowedWithTheToken)
{
    FakeServer elsewhere;
    server.intercept = [&](const ServerRequest&, QTcpSocket* s) {
        // A 307 tells a client to repeat the same request at the new place. Following it would
        // carry the bearer token to another server.
        s->write("HTTP/1.1 307 Temporary Redirect\r\nLocation: " + elsewhere.base().toUtf8()
            + "/v1/tokens\r\nContent-Length: 0\r\n\r\n");
        return true;
    };
    SyncRig rig(&server, token);
    std::exception_ptr error;
    bool done = false;
    rig.sync->devices([&](std::exception_ptr e, std::vector<OJson>) {
        error = e;
        done = true;
    });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    // The redirect ends like any other error status without a body, with its number as the text.
    EXPECT_EQ(textOf(error), QStringLiteral("The server answered 307"));
    EXPECT_TRUE(elsewhere.seen.isEmpty());
}

TEST_F(AccountTest, SlowServerTimesOutOnTheProcessClock)
{
    // Created ahead of the request so that the timers the request starts run on this clock.
    FakeClock clock;
    server.intercept = [](const ServerRequest&, QTcpSocket*) { return true; }; // never answers
    SyncRig rig(&server, token);
    std::exception_ptr error;
    bool done = false;
    rig.sync->devices([&](std::exception_ptr e, std::vector<OJson>) {
        error = e;
        done = true;
    });
    ASSERT_TRUE(waitUntil([&] { return !server.seen.isEmpty(); }));
    // The client hears from the network thread that the request went out
    // after the server has it; until then the connect and open limits run,
    // after it only the answer's.
    ASSERT_TRUE(waitUntil([&] { return clock.pendingTimers() == 1; }));
    // 29 seconds pass without a timeout and 31 in total bring one, so the limit lies between the
    // two.
    clock.advance(29000);
    // The condition is never true; the call just runs the event loop for a moment, so that a
    // timeout fired too early would reach the callback before done is checked.
    waitUntil([] { return false; }, 20);
    EXPECT_FALSE(done);
    clock.advance(2000);
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_THROW(std::rethrow_exception(error), TimeoutError);
    EXPECT_EQ(textOf(error), QStringLiteral("The server took too long"));
}

TEST_F(AccountTest, RefusedConnectionGivesTheSocketsMessageWithoutTheToken)
{
    QTcpServer gone;
    ASSERT_TRUE(gone.listen(QHostAddress::LocalHost));
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(gone.serverPort());
    gone.close();
    std::optional<QString> stored = QStringLiteral("secret-token-123");
    Sync sync(QStringLiteral("d"), nullptr, [&] { return stored; }, [&] { return base; }, nullptr, [](const QString&) {});
    std::exception_ptr error;
    bool done = false;
    sync.devices([&](std::exception_ptr e, std::vector<OJson>) {
        error = e;
        done = true;
    });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_THROW(std::rethrow_exception(error), NetworkError);
    // The wording belongs to the socket and may differ between systems, so the test asks only for
    // some text that does not hold the token.
    EXPECT_FALSE(textOf(error).isEmpty());
    EXPECT_FALSE(textOf(error).contains(QStringLiteral("secret-token-123")));
}

} // namespace
