// The assistant's HTTP step against a loopback server: what goes on the wire,
// transport failures and error answers turned into the user's messages, and
// the connection test of each provider.
#include "assistant/ai_http.h"
#include "fake_http.h"
#include "base/clock.h"
#include "store/settings.h"

#include <gtest/gtest.h>

using namespace kirro;
using namespace kirro::test;

namespace {

// Fills in what all three providers need at once, so a test can pick any of them and be ready to
// send. A test for the not-ready case passes a blank key.
std::unique_ptr<Settings> settingsFor(Provider p, const QString& baseUrl, const QString& key = QStringLiteral("k"))
{
    auto s = std::make_unique<Settings>(QStringLiteral("/nonexistent/settings.json"));
    s->provider = p;
    s->model = QStringLiteral("m1");
    s->baseURL = baseUrl;
    s->apiKey = key;
    // One address serves both fields: claude and openai read baseURL, kirro reads serverUrl.
    s->serverUrl = baseUrl;
    s->tokenGetter = [] { return std::optional<QString>(QStringLiteral("tok")); };
    return s;
}

// Runs one POST to completion.
struct Post {
    // Stays empty until the callback has run, which is how wait() and the tests know that the
    // exchange is over.
    std::optional<AiPostResult> result;
    QObject context;

    void start(const QString& url, const Settings& s, const OJson& body = OJson::object(), const AiHeaders& h = {})
    {
        // The callback writes through this, so the Post must stay in place until the result is in.
        aiPost(&context, url, h, body, s, [this](AiPostResult r) { result = std::move(r); });
    }
    bool wait() { return waitUntil([this] { return result.has_value(); }); }
    // The AiError's message, or "" when the post did not fail with one.
    QString message() const
    {
        // An exception_ptr can't be looked into; throwing it again is the only way to get at its
        // type and message.
        try {
            if (result && result->error) std::rethrow_exception(result->error);
        } catch (const AiError& e) {
            return e.message();
        } catch (...) {
            // Any other exception gets a text of its own, so it can't pass for "no failure" or
            // match an expected message.
            return QStringLiteral("<other failure>");
        }
        return {};
    }
};

} // namespace

// An error status is not a failure at this level: error stays null and the caller decides what a
// 500 means.
TEST(AiPost, SendsOrderedJsonWithHeadersAndReturnsAnyStatus)
{
    FakeHttp server;
    server.queue = {FakeReply{500, "{\"error\":\"x\"}"}};
    auto s = settingsFor(Provider::openai, server.base());
    OJson body = OJson::object();
    // Added in reverse alphabetical order, so the body below shows that fields keep the order in
    // which they were set.
    body["zeta"] = 1;
    body["alpha"] = "é";
    Post post;
    post.start(server.base() + "/chat/completions", *s, body, {{"x-one", "1"}, {"authorization", "Bearer k"}});
    ASSERT_TRUE(post.wait());
    ASSERT_FALSE(post.result->error);
    EXPECT_EQ(post.result->answer.status, 500);
    EXPECT_EQ(post.result->answer.body, QStringLiteral("{\"error\":\"x\"}"));
    ASSERT_EQ(server.seen.size(), 1);
    const FakeRequest& r = server.seen[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/chat/completions");
    EXPECT_EQ(r.header("content-type"), "application/json; charset=utf-8");
    EXPECT_EQ(r.header("x-one"), "1");
    EXPECT_EQ(r.header("authorization"), "Bearer k");
    EXPECT_EQ(r.body, QByteArray("{\"zeta\":1,\"alpha\":\"\xc3\xa9\"}"));
}

// The message quotes the base URL from the settings without its spaces, not the full address
// posted, because the base is what the user can correct.
TEST(AiPost, BadUrlFailsBeforeAnyConnection)
{
    struct Case {
        const char* url;
        const char* base;
    };
    // The first has no scheme, the second no host, and the third is no address at all.
    for (const Case& c : {Case{"127.0.0.1:8080/chat/completions", " 127.0.0.1:8080 "}, Case{"http:///x", "http:///"},
             Case{"not a url at all", "not a url at all"}}) {
        auto s = settingsFor(Provider::openai, QString::fromUtf8(c.base));
        Post post;
        post.start(QString::fromUtf8(c.url), *s);
        // Even a failure known at once is reported later from the event loop, so a caller can
        // finish its own setup before the callback runs.
        EXPECT_FALSE(post.result) << "never from inside the call";
        ASSERT_TRUE(post.wait());
        EXPECT_EQ(post.message(),
            QStringLiteral("The base URL %1 looks wrong; check it in Settings").arg(QString::fromUtf8(c.base).trimmed()))
            << c.url;
    }
}

// For openai the address may be a server the user runs, so the message names it in full and asks
// about it. For the other two it names just the host and points to the connection.
TEST(AiPost, RefusedConnectionNamesTheServerOrTheHost)
{
    const quint16 port = closedPort();
    const QString base = QStringLiteral("http://127.0.0.1:%1/v1").arg(port);
    {
        // Spaces and both trailing slashes are added to show that the message uses the tidied
        // address.
        auto s = settingsFor(Provider::openai, "  " + base + "//  ");
        Post post;
        post.start(base + "/chat/completions", *s);
        ASSERT_TRUE(post.wait());
        EXPECT_EQ(post.message(), QStringLiteral("Couldn't reach %1; is the server running?").arg(base));
    }
    for (Provider p : {Provider::claude, Provider::kirro}) {
        auto s = settingsFor(p, base);
        Post post;
        post.start(base + "/v1/messages", *s);
        ASSERT_TRUE(post.wait());
        EXPECT_EQ(post.message(), QStringLiteral("Couldn't reach 127.0.0.1; check the connection"));
    }
}

namespace {

// A stalled answer fails just at `limit` with the time-out message.
void expectTimeOutAt(Provider p, int limit)
{
    // Adds the limit to any failure text, since one test calls this helper several times.
    SCOPED_TRACE(limit);
    // Made before the post starts, so that the post's timers run on this clock.
    FakeClock clock;
    FakeHttp server;
    server.queue = {FakeReply::stalled()};
    auto s = settingsFor(p, server.base());
    Post post;
    post.start(server.base() + "/x", *s);
    ASSERT_TRUE(waitUntil([&] { return server.seen.size() == 1; }));
    // The server sees the request before the client hears, from the
    // network thread, that it went out; that news stops the connect
    // timeout, so wait for it (only the whole-exchange limit is left).
    ASSERT_TRUE(waitUntil([&] { return clock.pendingTimers() == 1; }));
    clock.advance(limit - 1);
    // The condition is never true, so this just lets events run for 50 ms. A timer that fired too
    // early would have set the result by then.
    waitUntil([] { return false; }, 50);
    EXPECT_FALSE(post.result);
    // The last millisecond reaches the limit exactly, which pins it from both sides.
    clock.advance(1);
    ASSERT_TRUE(post.wait());
    EXPECT_EQ(post.message(), QStringLiteral("The AI took too long to answer; try again"));
}

} // namespace

TEST(AiPost, StalledAnswerTimesOutAtTheProvidersLimit)
{
    expectTimeOutAt(Provider::claude, 60000);
    expectTimeOutAt(Provider::openai, 180000);
    expectTimeOutAt(Provider::kirro, 180000);
}

// The cap works as a minimum: 90000 leaves claude's 60000 alone and cuts openai's 180000.
TEST(AiPost, AProcessCapOnlyShortensTheLimit)
{
    AiLimits::capExchange(90000);
    expectTimeOutAt(Provider::claude, 60000);
    expectTimeOutAt(Provider::openai, 90000);
    // The cap holds for the whole process, so it must be lifted here or later tests would run with
    // it. Zero means no cap.
    AiLimits::capExchange(0);
    expectTimeOutAt(Provider::openai, 180000);
}

// Bytes that aren't UTF-8 are reported as an error of their own type with the status kept, so a
// caller can still tell a broken 200 from a failed request.
TEST(AiPost, AnswerThatIsNotUtf8IsNotDecoded)
{
    FakeHttp server;
    server.queue = {FakeReply{200, "{\"a\":\"\xff\xfe\"}"}};
    auto s = settingsFor(Provider::openai, server.base());
    Post post;
    post.start(server.base() + "/x", *s);
    ASSERT_TRUE(post.wait());
    ASSERT_TRUE(post.result->error);
    // Caught by type, because the test needs to know which failure it was and not just that there
    // was one.
    try {
        std::rethrow_exception(post.result->error);
    } catch (const AiBodyNotUtf8& e) {
        EXPECT_EQ(e.status, 200);
    } catch (...) {
        ADD_FAILURE() << "wrong failure";
    }
}

TEST(AiPost, ClosedWithoutAnswerIsAProtocolFailure)
{
    FakeHttp server;
    // The first closes without sending a byte; the second promises 50 bytes of body, sends one and
    // closes.
    for (const FakeReply& reply : {FakeReply::closed(), FakeReply::rawBytes("HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n{")}) {
        // Every try, should the client try again.
        server.handler = [reply](const FakeRequest&) { return reply; };
        auto s = settingsFor(Provider::claude, server.base());
        Post post;
        post.start(server.base() + "/x", *s);
        ASSERT_TRUE(post.wait());
        const QString m = post.message();
        // The fixed opening is 26 characters long, so a longer message means that some reason
        // follows it. The reason's wording is left open.
        EXPECT_TRUE(m.startsWith(QStringLiteral("Couldn't reach 127.0.0.1: ")) && m.size() > 26) << m.toStdString();
    }
}

// A 307 asks the client to repeat the POST, headers and body included, at the new address, which
// would hand the API key to another server. The 307 is returned as an ordinary answer instead.
TEST(AiPost, RedirectIsNotFollowed)
{
    FakeHttp server;
    server.queue = {FakeReply::rawBytes("HTTP/1.1 307 Moved\r\nLocation: http://127.0.0.1:1/steal\r\nContent-Length: 0\r\n\r\n")};
    auto s = settingsFor(Provider::claude, server.base());
    Post post;
    post.start(server.base() + "/x", *s);
    ASSERT_TRUE(post.wait());
    ASSERT_FALSE(post.result->error);
    EXPECT_EQ(post.result->answer.status, 307);
}

// Checks which rule wins when several could apply, so the order of the tests inside httpError
// matters as much as their texts.
TEST(HttpError, MessagesInOrder)
{
    // Body text is cut after 200 units with an ellipsis added. 300 is over that, and exactly 200
    // must stay whole without one.
    const QString long300(300, u'a');
    const QString exactly200(200, u'b');
    struct Case {
        Provider p;
        int status;
        QString body;
        QString want;
    };
    // Fixed texts for a status win over the body: claude's 404 names the model although the body
    // says "x", while openai's 404 shows that "x". Kirro's own error text stands alone and uncut,
    // even at 300 characters. An empty message inside the error counts as none, so the raw body is
    // shown.
    const QList<Case> cases = {
        {Provider::kirro, 401, "{}", "Sign in to Kirro again in Settings"},
        {Provider::claude, 401, "{}", "The API key was refused; check it in Settings"},
        {Provider::openai, 403, "{}", "The API key was refused; check it in Settings"},
        {Provider::kirro, 403, "{}", "The API key was refused; check it in Settings"},
        {Provider::claude, 404, "{\"error\":{\"message\":\"x\"}}", "No model m1; check it in Settings"},
        {Provider::kirro, 404, "", "No model m1; check it in Settings"},
        {Provider::openai, 404, "{\"error\":{\"message\":\"x\"}}", "Error 404: x"},
        {Provider::openai, 429, "{\"error\":\"slow\"}", "Rate limited; try again in a moment"},
        {Provider::kirro, 429, "{\"error\":\"slow down\"}", "slow down"},
        {Provider::kirro, 429, "busy", "Error 429: busy"},
        {Provider::kirro, 500, "{\"error\":\"" + long300 + "\"}", long300},
        {Provider::openai, 500, "", "Error 500"},
        {Provider::openai, 500, "  \n ", "Error 500"},
        {Provider::claude, 400, long300, "Error 400: " + long300.left(200) + QChar(0x2026)},
        {Provider::claude, 500, exactly200, "Error 500: " + exactly200},
        {Provider::openai, 402, "{\"error\":{\"message\":\"Top up your balance.\"}}", "Top up your balance."},
        {Provider::openai, 402, "", "Error 402"},
        {Provider::openai, 500, "{\"error\":{\"message\":\"\"}}", "Error 500: {\"error\":{\"message\":\"\"}}"},
        {Provider::openai, 502, " <html>bad gateway</html> ", "Error 502: <html>bad gateway</html>"},
        {Provider::openai, 500, "{\"error\":{\"code\":1}}", "Error 500: {\"error\":{\"code\":1}}"},
    };
    for (const Case& c : cases) {
        auto s = settingsFor(c.p, QStringLiteral("http://h"));
        // The spaces must not show up in the text about the model.
        s->model = QStringLiteral(" m1 ");
        EXPECT_EQ(httpError(c.status, c.body, *s).message(), c.want) << c.status << " " << c.body.toStdString();
    }
}

TEST(HttpError, CutsInUtf16Units)
{
    auto s = settingsFor(Provider::openai, QStringLiteral("http://h"));
    // 199 units, then an emoji of two units: the cut may split it, the count stays 200.
    const QString body = QString(199, u'x') + QString::fromUtf8("\xf0\x9f\x8d\xb3") + QStringLiteral("tail");
    const QString m = httpError(500, body, *s).message();
    // The body has 199 + 2 + 4 = 205 units, so left(200) ends on the first half of the emoji. The
    // expected text is cut the same way, so the two match.
    EXPECT_EQ(m, "Error 500: " + body.left(200) + QChar(0x2026));
}

// The addresses are built from the trimmed base without its slashes. Claude's adds /v1 itself and
// openai's doesn't, so a base for openai has to include it where the server wants it.
TEST(ProviderAddresses, UrlsAndHeaders)
{
    auto s = settingsFor(Provider::claude, QString());
    EXPECT_EQ(claudeUrl(*s), QStringLiteral("https://api.anthropic.com/v1/messages"));
    s->baseURL = QStringLiteral(" http://127.0.0.1:9/// ");
    EXPECT_EQ(claudeUrl(*s), QStringLiteral("http://127.0.0.1:9/v1/messages"));
    EXPECT_EQ(openAIUrl(*s), QStringLiteral("http://127.0.0.1:9/chat/completions"));
    s->apiKey = QStringLiteral("  sk-1 ");
    const AiHeaders claude{{"x-api-key", "sk-1"}, {"anthropic-version", "2023-06-01"},
        {"anthropic-beta", "server-side-fallback-2026-07-01"}};
    EXPECT_EQ(claudeHeaders(*s), claude);
    EXPECT_EQ(openAIHeaders(*s), (AiHeaders{{"authorization", "Bearer sk-1"}}));
    // A key of spaces counts as none, and the header is left out rather than sent with an empty
    // token.
    s->apiKey = QStringLiteral("   ");
    EXPECT_TRUE(openAIHeaders(*s).isEmpty());
}

namespace {

struct Probe {
    // The outer optional says whether the callback has run, the inner one what it said: a message
    // for a failure, nullopt for success.
    std::optional<std::optional<QString>> result;
    QObject context;
    void start(const Settings& s)
    {
        testConnection(&context, s, [this](std::optional<QString> m) { result = std::move(m); });
    }
    // Looks only at the outer optional, so a success ends the wait too.
    bool wait() { return waitUntil([this] { return result.has_value(); }); }
};

} // namespace

TEST(TestConnection, SendsEachProvidersProbe)
{
    FakeClock clock;
    // The single-digit hour and minute show that the time sent to kirro is padded with zeros.
    clock.setLocal(QDateTime(QDate(2026, 10, 13), QTime(7, 5)));
    FakeHttp server;
    struct Case {
        Provider p;
        QByteArray path;
        QByteArray body;
        OJson answer;
    };
    // The bodies are compared byte for byte, so the order of the fields counts. Claude's answer
    // has an empty content array, which is enough for success: the test asks for a readable form,
    // not for certain words.
    const QList<Case> cases = {
        {Provider::claude, "/v1/messages",
            R"({"model":"m1","max_tokens":1024,"messages":[{"role":"user","content":"Reply with OK."}],"output_config":{"effort":"low"}})",
            OJson{{"content", OJson::array()}}},
        {Provider::openai, "/chat/completions",
            R"({"model":"m1","max_tokens":16,"messages":[{"role":"user","content":"Reply with OK."}]})",
            OJson{{"choices", OJson::array({OJson{{"message", OJson{{"content", "OK"}}}}})}}},
        {Provider::kirro, "/v1/chat",
            R"({"messages":[{"role":"user","content":"Just say hi, in a few words."}],"now":"2026-10-13T07:05"})",
            OJson{{"reply", "hi"}}},
    };
    for (const Case& c : cases) {
        server.seen.clear();
        server.queue = {FakeReply::json(c.answer)};
        // The added slash must not show up doubled in the path.
        auto s = settingsFor(c.p, server.base() + "/");
        Probe t;
        t.start(*s);
        ASSERT_TRUE(t.wait());
        // *t.result is the inner optional, and nullopt there means the connection works. The text
        // after it is printed only when it doesn't.
        EXPECT_EQ(*t.result, std::nullopt) << t.result->value_or("").toStdString();
        ASSERT_EQ(server.seen.size(), 1);
        EXPECT_EQ(server.seen[0].path, c.path);
        EXPECT_EQ(server.seen[0].body, c.body);
        if (c.p == Provider::kirro) {
            EXPECT_EQ(server.seen[0].header("authorization"), "Bearer tok");
        }
        if (c.p == Provider::claude) {
            EXPECT_EQ(server.seen[0].header("x-api-key"), "k");
        }
    }
}

TEST(TestConnection, FailuresSayWhy)
{
    FakeHttp server;
    struct Case {
        Provider p;
        FakeReply reply;
        QString want;
    };
    // A 200 must also have the provider's shape: claude's content has to be an array, so the
    // string "OK" fails, and openai needs at least one choice. Each such text names who gave the
    // unexpected answer.
    const QList<Case> cases = {
        {Provider::claude, FakeReply{404, "{\"error\":{\"message\":\"no\"}}"}, "No model m1; check it in Settings"},
        // A 200 that no send could read is no success.
        {Provider::claude, FakeReply{200, "<html>welcome</html>", "text/html"}, "Unexpected answer from Claude"},
        {Provider::claude, FakeReply::json(OJson{{"content", "OK"}}), "Unexpected answer from Claude"},
        {Provider::openai, FakeReply::json(OJson{{"choices", OJson::array()}}), "Unexpected answer from the API"},
        {Provider::openai, FakeReply{200, "{\"choices\":[{\"message\":\"\xff\"}]}"}, "Unexpected answer from the API"},
        {Provider::openai, FakeReply{500, ""}, "Error 500"},
        {Provider::kirro, FakeReply{200, "oops"}, "Unexpected answer from Kirro"},
        {Provider::kirro, FakeReply{401, "{}"}, "Sign in to Kirro again in Settings"},
    };
    for (const Case& c : cases) {
        server.queue = {c.reply};
        auto s = settingsFor(c.p, server.base());
        Probe t;
        t.start(*s);
        ASSERT_TRUE(t.wait());
        EXPECT_EQ(t.result->value_or("<success>"), c.want);
    }
}

// The blank key is caught before the network: the callback still comes, with the same reason the
// settings give, and the server sees nothing.
TEST(TestConnection, NotReadyAsksNothing)
{
    FakeHttp server;
    auto s = settingsFor(Provider::claude, server.base(), QStringLiteral("  "));
    Probe t;
    t.start(*s);
    ASSERT_TRUE(t.wait());
    EXPECT_EQ(*t.result, s->notReady());
    // Needed beside the line before, which would also pass if both sides were empty.
    EXPECT_TRUE(t.result->has_value());
    EXPECT_TRUE(server.seen.isEmpty());
}
