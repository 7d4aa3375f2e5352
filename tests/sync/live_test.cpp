// The browser sign-in and the live socket, against the fake server.

#include "sync_fixture.h"

#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace kirro;
using namespace kirro::test;

namespace {

// What a browser does: one GET on the loopback listener; the whole answer.
QByteArray browse(quint16 port, const QByteArray& target)
{
    // Hands back the raw HTTP answer, status line and headers included, so callers can check both
    // the status and the page. If the connection never opens, the text "no connection" comes back,
    // which fails a caller's check on the content instead of leaving the test hanging.
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    if (!waitUntil([&] { return s.state() == QAbstractSocket::ConnectedState; })) return "no connection";
    s.write("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/html\r\n\r\n");
    QByteArray all;
    // The length header is not read. The answer counts as complete when the listener drops the
    // connection, so each poll drains what has arrived and then looks at the state.
    waitUntil([&] {
        all += s.readAll();
        return s.state() == QAbstractSocket::UnconnectedState;
    });
    // Picks up bytes that came in after the last drain, or what is there when the wait runs out.
    return all + s.readAll();
}

bool listening(quint16 port)
{
    // Waits until the attempt has settled either way. A refused connection falls back to the
    // unconnected state, so a closed port gives a prompt false instead of using up the whole wait.
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    waitUntil([&] { return s.state() == QAbstractSocket::ConnectedState || s.state() == QAbstractSocket::UnconnectedState; });
    return s.state() == QAbstractSocket::ConnectedState;
}

TEST(SignInState, IsThirtyTwoLowercaseHexDigitsAndFresh)
{
    const QRegularExpression hex(QStringLiteral("^[0-9a-f]{32}$"));
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString s = Sync::randomState();
        EXPECT_TRUE(hex.match(s).hasMatch()) << s.toStdString();
        seen.insert(s);
    }
    // The set drops duplicates, so a size of 200 means that no two of the 200 draws were equal.
    EXPECT_EQ(seen.size(), 200);
}

TEST(SignInPage, EscapesHtml)
{
    // The ampersand must not be escaped after the other characters: "<b>" has to become
    // "&lt;b&gt;", not "&amp;lt;b&amp;gt;".
    EXPECT_EQ(Sync::html(QStringLiteral("<b>\"Tom\" & 'Jerry'</b>")),
        QStringLiteral("&lt;b&gt;&quot;Tom&quot; &amp; &#39;Jerry&#39;&lt;/b&gt;"));
}

// Members are initialised in the order they are declared, and each needs the one before: the
// account is made on the server, the token on the account. Reordering them would use a member
// before it exists.
struct SignInTest : ::testing::Test {
    FakeServer server;
    QString account = server.addAccount(QStringLiteral("ann@example.com"));
    QString token = server.addToken(account, QStringLiteral("Kirro on test"));

    struct Started {
        quint16 port = 0;
        QString state;
        QUrl url;
    };
    // Starts a sign-in and reads the loopback port and the state back out of the address the app
    // asked to open. The result has two layers: outer empty means the callback has not run, inner
    // empty means success, inner text is the error message. The callback keeps a reference to the
    // caller's variable, so that variable must outlive the sign-in.
    Started begin(SyncRig& rig, std::optional<std::optional<QString>>& result)
    {
        rig.sync->signIn([&result](std::optional<QString> r) { result = r; });
        Started s;
        // No page was opened: port stays 0, which a test can assert on before it tries to connect.
        if (rig.opened.isEmpty()) return s;
        s.url = rig.opened.last();
        const QUrlQuery q(s.url);
        s.port = quint16(q.queryItemValue(QStringLiteral("port")).toUInt());
        s.state = q.queryItemValue(QStringLiteral("state"));
        return s;
    }
};

TEST_F(SignInTest, CallbackWithTokenAndStateSignsInAndStartsSyncing)
{
    SyncRig rig(&server);
    rig.journal.write("a", "kept before sign-in", 1);
    // Makes the journal look already synced, with a clean row and an old cursor. Row "a" reaching
    // the server further down therefore shows that signing in sends clean rows too.
    rig.journal.rows.begin()->second.dirty = false;
    rig.journal.metas[QStringLiteral("cursor")] = QStringLiteral("77");
    std::optional<std::optional<QString>> result;
    const Started s = begin(rig, result);
    ASSERT_NE(s.port, 0);
    // QString::arg also reads %20 as a place marker, number 20. It fills the lowest number first,
    // so the two calls fill %1 and %2 and leave the encoded spaces alone; a third call would
    // overwrite them.
    EXPECT_EQ(s.url.toString(QUrl::FullyEncoded),
        server.base() + QStringLiteral("/auth/app?port=%1&name=Kirro%20on%20test&state=%2").arg(s.port).arg(s.state));

    // A stray request gets a 404 and does not end the sign-in.
    EXPECT_TRUE(browse(s.port, "/favicon.ico").startsWith("HTTP/1.1 404"));
    EXPECT_FALSE(result);

    const QByteArray page = browse(s.port, "/callback?token=" + QUrl::toPercentEncoding(token) + "&state=" + s.state.toLatin1());
    EXPECT_TRUE(page.startsWith("HTTP/1.1 200"));
    EXPECT_TRUE(page.contains("Content-Type: text/html; charset=utf-8"));
    EXPECT_TRUE(page.contains("<title>Kirro</title>"));
    EXPECT_TRUE(page.contains("<h2>Signed in to Kirro</h2><p>You can close this tab and go back to the app.</p>"));
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    // The outer layer is set by now; an empty inner one means there was no error.
    EXPECT_FALSE(*result);
    EXPECT_EQ(rig.stored, token);
    EXPECT_EQ(rig.sync->token(), token);
    EXPECT_EQ(rig.bridge.stops, 1);
    // Everything local goes to the account, and the pull starts from 0.
    ASSERT_TRUE(waitUntil([&] { return server.count("GET", "/v1/sync") == 1 && rig.sync->state() == SyncState::idle; }));
    EXPECT_EQ(server.seen[server.seen.size() - 1].path.isEmpty(), false);
    EXPECT_TRUE(server.row(account, "items", "a"));
    EXPECT_EQ(rig.journal.metas[QStringLiteral("syncedBy")], QStringLiteral("server"));
    // One accepted callback is enough: the port must be closed afterwards.
    EXPECT_FALSE(listening(s.port));
}

TEST_F(SignInTest, AnythingButTheRightStateAndATokenFails)
{
    struct Case {
        const char* name;
        QByteArray query; // %S stands for the right state
    };
    // Each query departs from a good one in a single point. The last two carry the right state, so
    // only the decoded token can get them refused: "%0D%0A" becomes a line break and "%20" a
    // space.
    const Case cases[] = {
        {"other state", "token=abc&state=00000000000000000000000000000000"},
        {"no state", "token=abc"},
        {"empty token", "token=&state=%S"},
        {"no token", "state=%S"},
        {"token with a line break", "token=abc%0D%0AX-Evil:%201&state=%S"},
        {"token with a space", "token=a%20b&state=%S"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A refused callback ends the sign-in and closes its port, so each case needs a rig and a
        // listener of its own.
        SyncRig rig(&server);
        std::optional<std::optional<QString>> result;
        const Started s = begin(rig, result);
        QByteArray query = c.query;
        // Does nothing for the first two queries, which hold no %S. It cannot hit a percent escape
        // either, as S is not a hex digit.
        query.replace("%S", s.state.toLatin1());
        const QByteArray page = browse(s.port, "/callback?" + query);
        // Passes with the apostrophe escaped or plain, since both look the same in a browser.
        EXPECT_TRUE(page.contains("<h2>That didn&#39;t work</h2><p>Try signing in again from the app.</p>")
            || page.contains("<h2>That didn't work</h2>"))
            << page.toStdString();
        ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
        EXPECT_EQ(*result, QStringLiteral("The sign-in page sent something unexpected"));
        EXPECT_FALSE(rig.stored);
        EXPECT_EQ(rig.sync->state(), SyncState::signedOut);
        EXPECT_FALSE(listening(s.port));
    }
}

TEST_F(SignInTest, FiveMinutesWithoutARequestTimesOutAndEveryRequestRestartsTheWait)
{
    FakeClock clock;
    SyncRig rig(&server);
    std::optional<std::optional<QString>> result;
    const Started s = begin(rig, result);
    // The wait is 300 s. After 200 s a request comes in, and another 200 s later the sign-in is
    // still alive, 400 s after it began. The request, though answered with 404, restarted the
    // count: 200 + 99 = 299 s is still too early, and one more second ends it.
    clock.advance(200000);
    EXPECT_TRUE(browse(s.port, "/anything").startsWith("HTTP/1.1 404"));
    clock.advance(200000);
    EXPECT_FALSE(result);
    clock.advance(99000);
    EXPECT_FALSE(result);
    clock.advance(1000);
    // Checked without waiting, so the callback has to run inside advance().
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, QStringLiteral("Signing in took too long"));
    EXPECT_FALSE(listening(s.port));
}

TEST(LiveAddress, FollowsTheServersScheme)
{
    // Only https leads to wss; the other schemes here, even ftp, lead to ws. Host and port are
    // kept, while a path in the base address is replaced, not extended: "/base" is gone from the
    // last result.
    EXPECT_EQ(Sync::liveUrl(QStringLiteral("https://api.example.com")).toString(), QStringLiteral("wss://api.example.com/v1/sync/live"));
    EXPECT_EQ(Sync::liveUrl(QStringLiteral("http://127.0.0.1:8080")).toString(), QStringLiteral("ws://127.0.0.1:8080/v1/sync/live"));
    EXPECT_EQ(Sync::liveUrl(QStringLiteral("ftp://h")).toString(), QStringLiteral("ws://h/v1/sync/live"));
    EXPECT_EQ(Sync::liveUrl(QStringLiteral("https://h/base")).toString(), QStringLiteral("wss://h/v1/sync/live"));
}

TEST(LiveReconnect, WaitGrowsToFiveMinutes)
{
    // The wait is 5 s doubled per attempt and capped at 300: attempt 5 gives 160, attempt 6 would
    // give 320 and gets 300. Attempt 40 checks that the cap still holds where plain doubling would
    // have overflowed an int.
    const std::pair<int, int> waits[] = {{0, 5}, {1, 10}, {2, 20}, {3, 40}, {4, 80}, {5, 160}, {6, 300}, {7, 300}, {40, 300}};
    for (auto [attempt, seconds] : waits) EXPECT_EQ(Sync::reconnectDelaySeconds(attempt), seconds) << attempt;
}

struct LiveTest : ::testing::Test {
    FakeServer server;
    QString account = server.addAccount(QStringLiteral("ann@example.com"));
    QString token = server.addToken(account, QStringLiteral("Kirro on desk"));
};

TEST_F(LiveTest, AnyMessageRunsAPassAtOnce)
{
    SyncRig rig(&server, token);
    rig.sync->start();
    ASSERT_TRUE(waitUntil([&] { return server.liveCount(account) == 1 && rig.sync->liveOpen(); }));
    // The pass from start() must be over first, so that each further pull can be put down to a
    // message.
    ASSERT_TRUE(waitUntil([&] { return server.count("GET", "/v1/sync") == 1 && rig.sync->state() == SyncState::idle; }));
    int expected = 1;
    // The empty message matters as much as "changed": the content is not what triggers the pass.
    // Waiting for idle each time keeps the second message from falling into the first one's pass.
    for (const QByteArray& m : {QByteArray("changed"), QByteArray()}) {
        server.tell(account, m);
        ++expected;
        ASSERT_TRUE(waitUntil([&] { return server.count("GET", "/v1/sync") == expected && rig.sync->state() == SyncState::idle; }));
    }
}

// Drops every connection after reading its request, so every live try
// fails; counts the websocket handshakes among them.
struct Refuser : QTcpServer {
    // Plain requests are not counted. The waits below add up to more than five minutes, so the
    // regular pass also comes round during the test and must not disturb the number.
    int tries = 0;
    Refuser()
    {
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One signal can stand for several waiting connections, so the queue is emptied each
            // time.
            while (QTcpSocket* s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, this, [this, s] {
                    if (s->readAll().toLower().contains("upgrade: websocket")) ++tries;
                    s->abort();
                    // The handler runs inside a signal of this very socket, so deletion has to
                    // wait for the event loop.
                    s->deleteLater();
                });
            }
        });
    }
};

TEST(LiveFailures, ReconnectWaitsGrowWithADrivenClock)
{
    FakeClock clock;
    Refuser refuser;
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(refuser.serverPort());
    std::optional<QString> stored = QStringLiteral("t");
    // The two callbacks hold references to stored and base, which is why both are declared before
    // sync and so outlive it.
    Sync sync(QStringLiteral("d"), nullptr, [&] { return stored; }, [&] { return base; }, nullptr, [](const QString&) {});
    sync.start();
    // The pass and the e-mail request hit the refuser too; count only what the
    // socket adds after each wait.
    ASSERT_TRUE(waitUntil([&] { return sync.reconnectPending() && sync.state() == SyncState::offline; }));
    for (int seconds : {5, 10, 20, 40, 80, 160, 300, 300}) {
        const int before = refuser.tries;
        // Stops one millisecond short: for the first wait 4,999 ms pass without a try, and the
        // last one brings it.
        clock.advance(seconds * 1000 - 1);
        // A condition that is never true just runs the event loop for 30 ms of real time, so a try
        // made too early would reach the refuser and be counted.
        waitUntil([] { return false; }, 30);
        EXPECT_EQ(refuser.tries, before) << seconds;
        clock.advance(1);
        // Waiting for the next reconnect to be pending is needed as well: advancing the clock
        // before that timer is armed would leave it short in the next round.
        ASSERT_TRUE(waitUntil([&] { return refuser.tries == before + 1 && sync.reconnectPending(); })) << seconds;
    }
}

TEST_F(LiveTest, ClosedSocketReconnectsAfterFiveSecondsAndNotAfterSignOut)
{
    FakeClock clock;
    SyncRig rig(&server, token);
    rig.sync->start();
    ASSERT_TRUE(waitUntil([&] { return rig.sync->liveOpen(); }));
    ASSERT_EQ(server.liveHandshakes(), 1);
    server.refuseLive = false;
    server.tell(account, "bye");
    // The server goes away for the socket: close it from the server's side.
    for (QWebSocket* ws : server.findChildren<QWebSocket*>()) ws->close();
    ASSERT_TRUE(waitUntil([&] { return rig.sync->reconnectPending(); }));
    // The connection had opened, so this is the first wait of the series, 5 s.
    clock.advance(5000);
    ASSERT_TRUE(waitUntil([&] { return rig.sync->liveOpen(); }));
    EXPECT_EQ(server.liveHandshakes(), 2);

    bool out = false;
    rig.sync->signOut([&] { out = true; });
    ASSERT_TRUE(waitUntil([&] { return out; }));
    EXPECT_FALSE(rig.sync->liveOpen());
    EXPECT_FALSE(rig.sync->reconnectPending());
    // Twice the longest wait, so a reconnect left over from before the sign-out would have come
    // due.
    clock.advance(600000);
    waitUntil([] { return false; }, 50);
    EXPECT_EQ(server.liveHandshakes(), 2);
    EXPECT_EQ(server.liveCount(account), 0);
}

TEST_F(LiveTest, QuickSignOutAndSignInLeaveOneSocket)
{
    FakeClock clock;
    SyncRig rig(&server, token);
    rig.sync->start();
    ASSERT_TRUE(waitUntil([&] { return rig.sync->liveOpen(); }));
    // The socket fails, so a reconnect waits; then the user signs out and in.
    for (QWebSocket* ws : server.findChildren<QWebSocket*>()) ws->close();
    ASSERT_TRUE(waitUntil([&] { return rig.sync->reconnectPending(); }));
    // Nothing waits for the sign-out to finish, so the new sign-in begins right behind it. The
    // reconnect still pending from the old session has to be dropped, or it would open a second
    // socket beside the new one.
    rig.sync->signOut();
    std::optional<std::optional<QString>> result;
    rig.sync->signIn([&](std::optional<QString> r) { result = r; });
    const QUrlQuery q(rig.opened.last());
    const QString second = server.addToken(account, QStringLiteral("again"));
    browse(quint16(q.queryItemValue(QStringLiteral("port")).toUInt()),
        "/callback?token=" + second.toLatin1() + "&state=" + q.queryItemValue(QStringLiteral("state")).toLatin1());
    ASSERT_TRUE(waitUntil([&] { return result.has_value() && rig.sync->liveOpen(); }));
    clock.advance(600000);
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(server.liveCount(account), 1);
    // One handshake for each session; a leftover reconnect would have made a third.
    EXPECT_EQ(server.liveHandshakes(), 2);
    EXPECT_FALSE(rig.sync->reconnectPending());
}

TEST_F(LiveTest, OpeningThatHangsIsAbandonedAfterFifteenSeconds)
{
    FakeClock clock;
    // Accepts the connection but never answers the handshake.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    // Keeps the connections open without an answer. The sockets are children of the server, which
    // deletes them when it goes.
    QList<QTcpSocket*> kept;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* s = silent.nextPendingConnection()) kept.append(s);
    });
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort());
    std::optional<QString> stored = token;
    Sync sync(QStringLiteral("d"), nullptr, [&] { return stored; }, [&] { return base; }, nullptr, [](const QString&) {});
    sync.start();
    ASSERT_TRUE(waitUntil([&] { return kept.size() >= 3; })); // pass, e-mail, socket
    clock.advance(14999);
    waitUntil([] { return false; }, 30);
    EXPECT_FALSE(sync.reconnectPending());
    clock.advance(1);
    // Again without running the event loop: giving up on the opening and arming the reconnect both
    // happen inside advance().
    EXPECT_TRUE(sync.reconnectPending());
}

} // namespace
