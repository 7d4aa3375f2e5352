// The conversation against loopback model servers: what each provider's
// requests carry, the tool loop, the history rules, photos, failures as rows,
// and undo.
#include "assistant/agent.h"
#include "fake_http.h"
#include "base/clock.h"
#include "store/db.h"
#include "store/settings.h"
#include "store/store.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <algorithm>
#include <gtest/gtest.h>

using namespace kirro;
using namespace kirro::test;

namespace {

// Parsing throws on malformed text, so a typo in a test's own JSON ends that test instead of
// comparing against a null value.
OJson J(const std::string& text)
{
    return OJson::parse(text);
}

// Gives the keys in the order iteration meets them. Comparing with a QStringList then checks both
// which fields exist and their order: an extra field fails, and so does a swapped pair.
QStringList keysOf(const OJson& j)
{
    QStringList out;
    for (auto it = j.begin(); it != j.end(); ++it) out << QString::fromStdString(it.key());
    return out;
}

// Passes the message on untouched, so a test can leave out "role" or "content" or put in odd
// values and see how the reader copes.
OJson openAIAnswer(const OJson& message)
{
    return OJson{{"id", "c1"}, {"choices", OJson::array({OJson{{"index", 0}, {"message", message}}})}};
}

// The stop word steers what Chat does with the content: "tool_use" runs the calls and asks again,
// "end_turn" ends the turn, "max_tokens" drops pending calls and "refusal" drops the whole turn.
OJson claudeAnswer(const OJson& content, const char* stop)
{
    return OJson{{"id", "m1"}, {"content", content}, {"stop_reason", stop}};
}

// Plain JSON text, since the two forms need it differently: OpenAI's "arguments" carries it as a
// string, while the Claude test splices it in raw so that "input" becomes an object. It names no
// date, so the entry lands on the clock's day.
const char* kLogEggs = R"({"meal":"breakfast","items":[{"name":"eggs","amount":2,"unit":"","kcal":140,"protein":12}]})";

// Gives each test a fresh Chat wired to a fake clock, a loopback server and its own store and
// settings. The member order matters: chat is built last from settings and store, and so is
// destroyed before them.
class ChatTest : public ::testing::Test {
protected:
    ChatTest()
    {
        // The clock stands on the 13th while the Viewing handed to chat says the 12th, so a test
        // can tell whether "today" or the day on screen was used.
        clock.setLocal(QDateTime(QDate(2026, 10, 13), QTime(8, 30)));
        settings.model = QStringLiteral("m1");
        use(Provider::openai);
    }

    // Points the settings at the loopback server for one provider. Claude is not ready with a
    // blank key, so it gets a test key by default; OpenAI may go without one, and then no
    // authorization header is sent.
    void use(Provider p, const QString& key = QString())
    {
        settings.provider = p;
        // The trailing slash is deliberate: the app must drop it before adding its own path, or
        // the request path would hold a double slash.
        settings.baseURL = server.base() + "/v1/";
        settings.apiKey = p == Provider::claude && key.isEmpty() ? QStringLiteral("sk-test") : key;
    }

    // Sends and waits for the turn's end.
    void say(const QString& text, QList<Photo> photos = {})
    {
        bool ended = false;
        chat.send(text, std::move(photos), [&](std::exception_ptr e) {
            ended = true;
            failure = e;
        });
        // A failed ASSERT leaves only say(), not the test that called it, so the test would go on
        // with whatever row is last by then.
        ASSERT_TRUE(waitUntil([&] { return ended; })) << "send did not end";
        // The turn must be over once the callback has run, so that a test can send again straight
        // after say().
        EXPECT_FALSE(chat.busy());
    }
    // Needs at least one row. The reference points into the chat's list, so use it before the next
    // send adds rows.
    const ChatMessage& last() const { return chat.messages().last(); }
    // The index counts requests since the server's list was last cleared, not sends. One send with
    // a tool call takes two, so the next send may start at body(2).
    OJson body(int i) const { return server.seen.at(i).json(); }

    FakeClock clock;
    FakeHttp server;
    Store store{QString()};
    Settings settings{QStringLiteral("/nonexistent/settings.json")};
    // The first callback counts calls in serverChanges. The last one is asked for the screen and
    // day in view, which the system prompt tells the model.
    Chat chat{[this] { ++serverChanges; }, settings, store, [] { return Viewing{QDate(2026, 10, 12), Screen::food}; }};
    std::exception_ptr failure;
    int serverChanges = 0;
};

// One send makes two requests: the first answer asks for log_food, Chat runs it and posts the
// result, and the second answer, holding only text, ends the turn.
TEST_F(ChatTest, EggsForBreakfastEndToEnd)
{
    const OJson calls = OJson::array({OJson{{"id", "call_1"}, {"type", "function"},
        {"function", OJson{{"name", "log_food"}, {"arguments", kLogEggs}}}}});
    // Queued replies are used up in order, one for each request. The first has null content, as a
    // pure tool call has; the second opens with a think block that must not reach the user.
    server.queue = {FakeReply::json(openAIAnswer(OJson{{"role", "assistant"}, {"content", nullptr}, {"tool_calls", calls}})),
        FakeReply::json(openAIAnswer(OJson{{"role", "assistant"}, {"content", "<think>eggs, easy</think> Logged your eggs!"}}))};
    int notices = 0;
    QObject::connect(&chat, &Chat::changed, [&] { ++notices; });

    // The spaces at both ends must be gone from the row and from the request alike.
    say(QStringLiteral("  I had 2 eggs for breakfast "));

    // Tool steps add no rows of their own: one user row and one reply row, with the changes
    // attached to the reply.
    ASSERT_EQ(chat.messages().size(), 2);
    EXPECT_TRUE(chat.messages()[0].fromUser);
    EXPECT_EQ(chat.messages()[0].text, QStringLiteral("I had 2 eggs for breakfast"));
    const ChatMessage& reply = last();
    EXPECT_FALSE(reply.isError);
    EXPECT_EQ(reply.text, QStringLiteral("Logged your eggs!"));
    ASSERT_EQ(reply.changes.size(), 1);
    const Change& card = reply.changes[0];
    EXPECT_EQ(card.kind, ChangeKind::food);
    EXPECT_EQ(card.verb, QStringLiteral("added"));
    EXPECT_EQ(card.title, QStringLiteral("Breakfast"));
    // The call gave no date, so the food goes to the clock's day and not to the 12th, which is on
    // screen.
    EXPECT_EQ(card.date, QDate(2026, 10, 13));
    ASSERT_EQ(card.lines.size(), 1);
    EXPECT_TRUE(card.lines[0].contains(QStringLiteral("eggs")));
    EXPECT_TRUE(reply.undoable());
    EXPECT_TRUE(reply.took.has_value());
    EXPECT_EQ(notices, 3) << "user row, tool results, end";

    // The row reaches the database with the save.
    store.save();
    // The first and last day of the range are the same, which reads a single day. The meal was
    // sent as "breakfast" and must come back as "Breakfast", so it is normalized before it is
    // stored.
    const QList<Row> rows = store.db().rows(QStringLiteral("food"), QStringLiteral("2026-10-13"), QStringLiteral("2026-10-13"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value(QStringLiteral("name")).toString(), QStringLiteral("eggs"));
    EXPECT_EQ(rows[0].value(QStringLiteral("meal")).toString(), QStringLiteral("Breakfast"));
    EXPECT_EQ(rows[0].value(QStringLiteral("kcal")).toInt(), 140);
    EXPECT_EQ(rows[0].value(QStringLiteral("date")).toString(), QStringLiteral("2026-10-13"));

    // Requests: exactly model, messages, tools; no key, no authorization.
    ASSERT_EQ(server.seen.size(), 2);
    EXPECT_EQ(server.seen[0].path, "/v1/chat/completions");
    EXPECT_FALSE(server.seen[0].has("authorization"));
    const OJson first = body(0);
    // This order is not alphabetical, so the check also shows that fields go out in the order they
    // were added.
    EXPECT_EQ(keysOf(first), (QStringList{"model", "messages", "tools"}));
    EXPECT_EQ(first["model"], "m1");
    EXPECT_EQ(first["messages"][0]["role"], "system");
    // The system prompt takes index 0 of the OpenAI message list, so the conversation itself
    // starts at 1.
    EXPECT_EQ(first["messages"][1], J(R"({"role":"user","content":"I had 2 eggs for breakfast"})"));
    ASSERT_EQ(first["tools"].size(), 12u);
    EXPECT_EQ(keysOf(first["tools"][0]), (QStringList{"type", "function"}));
    EXPECT_EQ(keysOf(first["tools"][0]["function"]), (QStringList{"name", "description", "parameters"}));
    EXPECT_EQ(first["tools"][0]["function"]["name"], "log_food");
    // The second carries the assistant turn with its calls as sent and the tool's answer.
    const OJson second = body(1)["messages"];
    // System, user, assistant with its calls, tool result.
    ASSERT_EQ(second.size(), 4u);
    // The null content goes back as an empty string, while the calls are repeated exactly as
    // received so that their ids match the tool turns.
    EXPECT_EQ(second[2], (OJson{{"role", "assistant"}, {"content", ""}, {"tool_calls", calls}}));
    EXPECT_EQ(second[3]["role"], "tool");
    EXPECT_EQ(second[3]["tool_call_id"], "call_1");
    // A failed tool is marked in OpenAI form by the text prefix "Error: ", so its absence means
    // that log_food succeeded. Claude's form has a flag for this instead.
    EXPECT_FALSE(fromStd(second[3]["content"].get<std::string>()).startsWith("Error: "));
    // The history keeps the cleaned text.
    EXPECT_EQ(chat.history().last(), J(R"({"role":"assistant","content":"Logged your eggs!"})"));
}

// Puts good and malformed calls into one answer. Each entry that is an object must get a tool turn
// under its own id, even when it can't be run, because the next request repeats these calls and
// needs an answer for each.
TEST_F(ChatTest, OpenAIToolTurnsAndCleaning)
{
    // The spaces round the key must not end up in the authorization header.
    settings.apiKey = QStringLiteral("  sk-1 ");
    // In turn: an unknown tool, a call without a function, an entry that is no object, a good
    // call, and one whose arguments don't parse.
    const OJson calls = J(R"([
        {"id":"a","type":"function","function":{"name":"log_meal","arguments":"{}"}},
        {"id":"b","type":"function"},
        "not a call",
        {"id":"c","type":"function","function":{"name":"get_day","arguments":"{\"date\": \"2026-10-13\"}"}},
        {"id":"d","type":"function","function":{"name":"get_day","arguments":"not json"}}])");
    // The think block is never closed, so all the text after the tag counts as thinking and the
    // content comes out empty.
    server.queue = {FakeReply::json(openAIAnswer(OJson{{"content", "<think>plan"}, {"reasoning_content", "why"}, {"tool_calls", calls}})),
        FakeReply::json(openAIAnswer(OJson{{"content", "Nothing logged."}, {"reasoning_content", ""}}))};
    say(QStringLiteral("what did I eat?"));

    EXPECT_EQ(server.seen[0].header("authorization"), "Bearer sk-1");
    EXPECT_EQ(last().text, QStringLiteral("Nothing logged."));
    const QList<OJson>& h = chat.history();
    // User, assistant, four tool results, final assistant: the string among the five entries gets
    // no turn.
    ASSERT_EQ(h.size(), 7);
    EXPECT_EQ(h[1]["content"], "");
    // Reasoning that came with the answer stays on its turn. The final answer's reasoning is
    // empty, and there the field is left out altogether.
    EXPECT_EQ(h[1]["reasoning_content"], "why");
    EXPECT_EQ(h[1]["tool_calls"].size(), 4u) << "only objects count as calls";
    EXPECT_EQ(h[2]["content"], "Error: There's no tool called log_meal.");
    // Without a function there is no name to read, and the null shows up in the error text.
    EXPECT_EQ(h[3]["content"], "Error: There's no tool called null.");
    const QString day = fromStd(h[4]["content"].get<std::string>());
    EXPECT_FALSE(day.startsWith("Error: "));
    // The good call's result names the day it was asked for, which shows that the arguments string
    // was parsed and passed on.
    EXPECT_TRUE(day.contains("2026-10-13"));
    EXPECT_EQ(h[5]["tool_call_id"], "d");
    EXPECT_FALSE(fromStd(h[5]["content"].get<std::string>()).startsWith("Error: ")) << "bad JSON runs with no arguments";
    EXPECT_FALSE(h[6].contains("reasoning_content"));
}

// Covers what is special to Claude: the headers, the system prompt as a field of its own, content
// blocks kept whole, and all results of one answer gathered in one user turn.
TEST_F(ChatTest, ClaudeRequestsAndToolRoundTrip)
{
    use(Provider::claude);
    settings.model = QStringLiteral(" claude-opus-5 ");
    // The std::string is needed for the joining, since two literals can't be added with +. With
    // kLogEggs spliced in unquoted, "input" parses as an object.
    const OJson firstContent = J(std::string(R"([
        {"type":"thinking","thinking":"hm","signature":"s1"},
        {"type":"text","text":"Logging."},
        {"type":"tool_use","id":"tu1","name":"log_food","input":)") + kLogEggs + R"(},
        {"type":"tool_use","id":"tu2","name":"nope","input":{}}])");
    server.queue = {FakeReply::json(claudeAnswer(firstContent, "tool_use")),
        FakeReply::json(claudeAnswer(J(R"([{"type":"text","text":"A"},{"type":"text","text":"B"}])"), "end_turn"))};
    say(QStringLiteral("2 eggs"));

    // The reply joins the text blocks of all answers in the turn with blank lines, so "Logging."
    // from before the tool call stays in front of A and B.
    EXPECT_EQ(last().text, QStringLiteral("Logging.\n\nA\n\nB"));
    ASSERT_EQ(server.seen.size(), 2);
    const FakeRequest& r = server.seen[0];
    // For Claude the app adds "/v1/messages" itself, so a base that already ends in /v1 gives the
    // segment twice. A base URL for Claude should stop before it.
    EXPECT_EQ(r.path, "/v1/v1/messages");
    EXPECT_EQ(r.header("x-api-key"), "sk-test");
    EXPECT_EQ(r.header("anthropic-version"), "2023-06-01");
    EXPECT_EQ(r.header("anthropic-beta"), "server-side-fallback-2026-07-01");
    const OJson b = body(0);
    // The system prompt sits beside the messages here, which is why the message counts below are
    // one lower than in the OpenAI tests.
    EXPECT_EQ(keysOf(b), (QStringList{"model", "max_tokens", "system", "messages", "tools", "output_config", "fallbacks"}));
    EXPECT_EQ(b["model"], "claude-opus-5");
    EXPECT_EQ(b["max_tokens"], 16000);
    EXPECT_EQ(b["output_config"], J(R"({"effort":"low"})"));
    EXPECT_EQ(b["fallbacks"], "default");
    EXPECT_EQ(keysOf(b["tools"][0]), (QStringList{"name", "description", "input_schema"}));
    EXPECT_EQ(b["tools"].size(), 12u);

    const OJson m = body(1)["messages"];
    ASSERT_EQ(m.size(), 3u);
    // The thinking block and its signature must go back unchanged along with the calls; Claude's
    // API checks them on a tool round trip.
    EXPECT_EQ(m[1], (OJson{{"role", "assistant"}, {"content", firstContent}})) << "kept verbatim";
    EXPECT_EQ(m[2]["role"], "user");
    // Two calls give two result blocks in a single user turn, in the order of the calls.
    ASSERT_EQ(m[2]["content"].size(), 2u);
    // A result that succeeded has no is_error field at all; the failed one below has it set, and
    // its text goes without the "Error: " prefix.
    EXPECT_EQ(keysOf(m[2]["content"][0]), (QStringList{"type", "tool_use_id", "content"}));
    EXPECT_EQ(m[2]["content"][0]["tool_use_id"], "tu1");
    EXPECT_EQ(m[2]["content"][1], J(R"({"type":"tool_result","tool_use_id":"tu2","content":"There's no tool called nope.","is_error":true})"));
    EXPECT_EQ(chat.history().size(), 4);
    // Only log_food changed the journal; the unknown tool leaves no change behind.
    EXPECT_EQ(last().changes.size(), 1);

    // A model outside the four gets no fallbacks.
    settings.model = QStringLiteral("claude-other");
    // An answer without blocks is a valid end. As nothing was changed either, the text stays
    // empty; "Done." stands in only when the turn has changes to show.
    server.queue = {FakeReply::json(claudeAnswer(OJson::array(), "end_turn"))};
    say(QStringLiteral("hi"));
    // Requests 0 and 1 belonged to the first send, so this is the second send's only one.
    EXPECT_FALSE(body(2).contains("fallbacks"));
    EXPECT_EQ(last().text, QString());
    EXPECT_FALSE(last().isError);
}

// Each answer asks for another tool call, so nothing but the request limit can end the turn.
// Reaching it is no error: the user gets the text gathered so far.
TEST_F(ChatTest, StopsAfterSixteenRequests)
{
    for (Provider p : {Provider::claude, Provider::openai}) {
        use(p);
        // Without this the second pass would count the first one's 16 requests too.
        server.seen.clear();
        int n = 0;
        // A handler answers however many requests come, where a queue would have to guess the
        // number and could run dry.
        server.handler = [&n, p](const FakeRequest&) {
            ++n;
            // Numbered texts show that no step was lost, repeated or put out of order in the
            // joined reply.
            const std::string text = "step " + std::to_string(n);
            if (p == Provider::claude)
                return FakeReply::json(claudeAnswer(OJson::array({OJson{{"type", "text"}, {"text", text}},
                    OJson{{"type", "tool_use"}, {"id", "t" + std::to_string(n)}, {"name", "get_day"}, {"input", OJson::object()}}}), "tool_use"));
            // The same call id comes back in each answer, so results must be matched to the calls
            // of their own answer.
            return FakeReply::json(openAIAnswer(OJson{{"content", text},
                {"tool_calls", OJson::array({OJson{{"id", "t"}, {"function", OJson{{"name", "get_day"}, {"arguments", "{}"}}}}})}}));
        };
        say(QStringLiteral("loop"));
        EXPECT_EQ(server.seen.size(), 16);
        QStringList want;
        for (int i = 1; i <= 16; ++i) want << QStringLiteral("step %1").arg(i);
        EXPECT_EQ(last().text, want.join("\n\n"));
        EXPECT_FALSE(last().isError);
        // The handler holds a reference to this pass's n, so it must go before n does.
        server.handler = nullptr;
    }
}

// A refused message must not be sent again with the next one, so the user's turn goes as well. The
// rows keep both the question and the error.
TEST_F(ChatTest, RefusalLeavesTheHistoryAsItWas)
{
    use(Provider::claude);
    server.queue = {FakeReply::json(claudeAnswer(J(R"([{"type":"text","text":"hello"}])"), "end_turn")),
        FakeReply::json(claudeAnswer(J(R"([{"type":"text","text":"no"}])"), "refusal"))};
    say(QStringLiteral("hi"));
    // A copy, not a reference, or the comparison below would hold the history against itself.
    const QList<OJson> before = chat.history();
    say(QStringLiteral("something bad"));
    EXPECT_TRUE(last().isError);
    EXPECT_EQ(last().text, QStringLiteral("The model declined this one"));
    EXPECT_EQ(chat.history(), before);
}

// An answer cut off at the token limit with tool calls pending: the calls do
// not run and leave the history, everything else of the turn stays, since
// the user saw it and its changes were saved.
TEST_F(ChatTest, ACutOffAnswerKeepsItsTurnAndDropsOnlyTheUnansweredCalls)
{
    struct Case {
        const char* what;
        const char* cutOff;   // the cut-off answer's content
        const char* keptTurn; // what stays of it in the history; empty: nothing
        QString reply;
    };
    // In the second case nothing is left of the cut-off answer once its call is dropped, so the
    // whole assistant turn goes. The reply then has no text, but the to-do saved earlier in the
    // turn makes it "Done.".
    const Case cases[] = {
        {"text and a call",
         R"([{"type":"text","text":"Cut off"},{"type":"tool_use","id":"x","name":"get_day","input":{}}])",
         R"({"role":"assistant","content":[{"type":"text","text":"Cut off"}]})", QStringLiteral("Cut off")},
        {"only a call", R"([{"type":"tool_use","id":"x","name":"add_todo","input":{"text":"b"}}])", "",
         QStringLiteral("Done.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one chat, so rows and history of the case before must go first; the
        // exact history sizes below depend on it.
        chat.clear();
        // Keeps the request numbers the same in both cases: 0 and 1 for the first send, 2 for the
        // second.
        server.seen.clear();
        use(Provider::claude);
        server.queue = {
            FakeReply::json(claudeAnswer(J(R"([{"type":"tool_use","id":"t1","name":"add_todo","input":{"text":"a"}}])"),
                                         "tool_use")),
            FakeReply::json(claudeAnswer(J(c.cutOff), "max_tokens")),
            FakeReply::json(claudeAnswer(J(R"([{"type":"text","text":"fine"}])"), "end_turn"))};
        say(QStringLiteral("first"));
        EXPECT_FALSE(last().isError);
        EXPECT_EQ(last().text, c.reply);
        ASSERT_EQ(last().changes.size(), 1) << "the call that ran saved its to-do";
        // The test on the first character is false for "". So 4 is user, call, result and kept
        // text, and 3 is the same without the text.
        ASSERT_EQ(chat.history().size(), *c.keptTurn ? 4 : 3);
        EXPECT_EQ(chat.history()[0], J(R"({"role":"user","content":"first"})"));
        EXPECT_EQ(chat.history()[1]["content"][0]["id"], "t1");
        // The call that did run keeps its result right behind it, so this pair can be sent again
        // as it is.
        EXPECT_EQ(chat.history()[2]["content"][0]["tool_use_id"], "t1");
        if (*c.keptTurn) {
            EXPECT_EQ(chat.history()[3], J(c.keptTurn));
        }

        say(QStringLiteral("second"));
        EXPECT_EQ(last().text, QStringLiteral("fine"));
        const OJson m = body(2)["messages"];
        // By now the history also holds the "fine" turn, which came after this request. In the
        // first case that is 6 turns against 5 sent, in the second 5 against 4.
        ASSERT_EQ(m.size(), chat.history().size() - 1);
        EXPECT_EQ(m.back(), J(R"({"role":"user","content":"second"})"));
        for (const OJson& turn : m) {
            // A plain user message has a string as content; only arrays hold blocks to look
            // through.
            if (!turn["content"].is_array()) continue;
            for (const OJson& block : turn["content"]) {
                // The default covers blocks without an id, such as text. Claude rejects a request
                // in which a tool_use isn't answered in the next turn, so one left behind would
                // break each later send.
                EXPECT_NE(block.value("id", std::string()), "x") << "no tool_use without its result";
            }
        }
    }
}

// A failed send adds an error row but leaves no trace in the history, so each case here starts
// from an empty one.
TEST_F(ChatTest, FailuresBecomeRows)
{
    const QString api = QStringLiteral("Unexpected answer from the API");
    struct Case {
        FakeReply reply;
        QString want;
    };
    // The first four come with status 200 but can't be read: a byte that is not UTF-8, HTML, no
    // choices, and a message that is no object. They share one text; the last three are judged by
    // their status.
    const QList<Case> cases = {
        {FakeReply(200, "{\"choices\":[{\"message\":{\"content\":\"\xff\"}}]}"), api},
        {FakeReply(200, "<html>hi</html>", "text/html"), api},
        {FakeReply::json(J(R"({"choices":[]})")), api},
        {FakeReply::json(J(R"({"choices":[{"message":"text"}]})")), api},
        {FakeReply(502, " <html>Bad gateway</html>\n", "text/html"), QStringLiteral("Error 502: <html>Bad gateway</html>")},
        {FakeReply::json(J(R"({"error":{"message":"model not found"}})"), 404), QStringLiteral("Error 404: model not found")},
        {FakeReply::json(J(R"({"error":"bad"})"), 401), QStringLiteral("The API key was refused; check it in Settings")},
    };
    for (const Case& c : cases) {
        server.queue = {c.reply};
        say(QStringLiteral("hi"));
        EXPECT_TRUE(last().isError);
        EXPECT_EQ(last().text, c.want);
        EXPECT_TRUE(chat.history().isEmpty());
    }

    // A local model server that is not running, named as the user wrote it.
    settings.baseURL = QStringLiteral(" http://127.0.0.1:%1/v1/ ").arg(closedPort());
    say(QStringLiteral("hi"));
    // trimmed() takes the spaces and chopped(1) the final slash, which leaves the address as the
    // error shows it.
    EXPECT_EQ(last().text, QStringLiteral("Couldn't reach %1; is the server running?").arg(settings.baseURL.trimmed().chopped(1)));

    // A stalled answer ends at the provider's limit. The answer's head comes
    // first: the clock jumps only once the app has taken it, so the jump
    // cannot overtake the network thread's word that the request went out
    // (the shorter connect limit would then fire first).
    use(Provider::claude);
    // The head promises 100 bytes and only one follows, so the status is known but the answer
    // never completes.
    server.queue = {FakeReply::rawThenStall("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{")};
    bool ended = false;
    chat.send(QStringLiteral("hi"), {}, [&](std::exception_ptr) { ended = true; });
    // The network replies are children of the chat object, which is how they are found here. The
    // status attribute turns valid once the head has been read.
    ASSERT_TRUE(waitUntil([&] {
        const QList<QNetworkReply*> replies = chat.findChildren<QNetworkReply*>();
        return std::any_of(replies.begin(), replies.end(),
            [](QNetworkReply* r) { return r->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid(); });
    }));
    // One request for each case and this one. The send to the closed port never got to this
    // server, so it doesn't count.
    EXPECT_EQ(server.seen.size(), cases.size() + 1);
    EXPECT_TRUE(chat.busy());
    // Claude's limit in milliseconds. The fake clock gets there at once, so the test doesn't wait
    // a real minute.
    clock.advance(60000);
    ASSERT_TRUE(waitUntil([&] { return ended; }));
    EXPECT_EQ(last().text, QStringLiteral("The AI took too long to answer; try again"));
}

// Two rounds of tool calls save food, then the third request fails. The error row must carry both
// changes, or the user would have no way to take them back.
TEST_F(ChatTest, ErrorAfterSavingCanStillBeUndone)
{
    const OJson call = OJson::array({OJson{{"id", "1"}, {"function", OJson{{"name", "log_food"}, {"arguments", kLogEggs}}}}});
    server.queue = {FakeReply::json(openAIAnswer(OJson{{"content", "saving"}, {"tool_calls", call}})),
        FakeReply::json(openAIAnswer(OJson{{"content", ""}, {"tool_calls", call}})), FakeReply(500, "")};
    say(QStringLiteral("eggs"));
    const ChatMessage& row = last();
    EXPECT_TRUE(row.isError);
    EXPECT_EQ(row.text, QStringLiteral("Error 500"));
    EXPECT_EQ(row.changes.size(), 2);
    ASSERT_TRUE(row.undoable());
    // The failed turn is dropped from the history, tool calls included, although what they saved
    // stays in the store.
    EXPECT_TRUE(chat.history().isEmpty());
    EXPECT_TRUE(store.day(QDate(2026, 10, 13)).food.contains("eggs"));

    // The argument is the row's index in messages(). One undo takes back both additions, so the
    // day is empty again.
    chat.undo(int(chat.messages().size()) - 1);
    EXPECT_EQ(store.day(QDate(2026, 10, 13)).food, QString());
    EXPECT_TRUE(last().undone);
    EXPECT_FALSE(last().undoable());
    EXPECT_TRUE(chat.history().isEmpty()) << "an empty history gets no undo turns";
}

// Undo puts the day's text back as it was and adds a pair of turns to the history, so the model
// doesn't go on believing that its changes stand.
TEST_F(ChatTest, UndoRestoresTheDaysAndTellsTheModel)
{
    store.day(QDate(2026, 10, 13)).food = QStringLiteral("Breakfast\ntoast");
    // The text was edited in place, so the store has to be told which week changed.
    store.changed(WeekId::of(QDate(2026, 10, 13)));
    // Read after changed(), so the comparison uses the text as the store then holds it.
    const QString was = store.day(QDate(2026, 10, 13)).food;
    const OJson call = OJson::array({OJson{{"id", "1"}, {"function", OJson{{"name", "log_food"}, {"arguments", kLogEggs}}}}});
    // The first answer has no content field and the second an empty one. Both count as no text,
    // and with one change made the reply reads "Done.".
    server.queue = {FakeReply::json(openAIAnswer(OJson{{"tool_calls", call}})), FakeReply::json(openAIAnswer(OJson{{"content", ""}}))};
    say(QStringLiteral("eggs"));
    EXPECT_EQ(last().text, QStringLiteral("Done."));
    EXPECT_NE(store.day(QDate(2026, 10, 13)).food, was);

    const int index = int(chat.messages().size()) - 1;
    chat.undo(index);
    EXPECT_EQ(store.day(QDate(2026, 10, 13)).food, was);
    EXPECT_TRUE(chat.messages()[index].undone);
    const QList<OJson>& h = chat.history();
    ASSERT_GE(h.size(), 2);
    // The note is written as a user turn and answered by a made-up "OK.", so user and assistant
    // still take turns when the next message follows.
    EXPECT_EQ(h[h.size() - 2]["content"],
        toStd("(The user undid the changes of your last reply: " + chat.messages()[index].changes[0].text() + ".)"));
    EXPECT_EQ(h.last(), J(R"({"role":"assistant","content":"OK."})"));
    // The size is copied before the second undo, since h may follow the live history.
    const qsizetype n = h.size();
    chat.undo(index);
    EXPECT_EQ(chat.history().size(), n) << "undone once";
}

// Three sends with two photos each make six, two over the limit. The oldest two are replaced by a
// note in the request, while the four newest go out in full.
TEST_F(ChatTest, PhotosThinnedToTheNewestFour)
{
    use(Provider::claude);
    server.handler = [](const FakeRequest&) { return FakeReply::json(claudeAnswer(OJson::array(), "end_turn")); };
    auto photo = [](const char* b) { return Photo{QByteArray(b), QStringLiteral("image/png")}; };
    // With photos and no text, a standard sentence is filled in, both in the row and in the
    // request.
    say(QString(), {photo("a"), photo("b")});
    say(QStringLiteral("more"), {photo("c"), photo("d")});
    say(QStringLiteral("last"), {photo("e"), photo("f")});
    EXPECT_EQ(chat.messages()[0].text, QStringLiteral("What I ate is in the photo."));

    const OJson m = body(2)["messages"];
    // Three user turns with two assistant turns between them: even an answer without blocks keeps
    // its place in the history.
    ASSERT_EQ(m.size(), 5u);
    // The j in the raw string's delimiter is needed because the note ends in a bracket and a
    // quote, which would close a plain raw string early.
    const OJson note = J(R"j([{"type":"text","text":"(2 photos shared here, no longer shown)"},{"type":"text","text":"What I ate is in the photo."}])j");
    EXPECT_EQ(m[0]["content"], note);
    // Images come before the text in Claude's form, so the text of this turn is at index 2.
    EXPECT_EQ(m[4]["content"][0], J(R"({"type":"image","source":{"type":"base64","media_type":"image/png","data":"ZQ=="}})"));
    EXPECT_EQ(m[4]["content"][2], J(R"({"type":"text","text":"last"})"));
    EXPECT_EQ(m[2]["content"].size(), 3u);
    // The stored history keeps every image.
    EXPECT_EQ(chat.history()[0]["content"].size(), 3u);

    // OpenAI form, with one image over the budget.
    const QList<OJson> h = {J(R"({"role":"user","content":[{"type":"text","text":"x"},{"type":"image_url","image_url":{"url":"u1"}}]})"),
        J(R"({"role":"assistant","content":[{"type":"image","source":{}}]})"),
        J(R"({"role":"user","content":[{"type":"text","text":"y"},{"type":"image_url","image_url":{"url":"u2"}},{"type":"image_url","image_url":{"url":"u3"}},{"type":"image_url","image_url":{"url":"u4"}},{"type":"image_url","image_url":{"url":"u5"}}]})")};
    const QList<OJson> sent = withPhotos(h);
    // A single photo gets the singular wording, and the note goes to the front even though the
    // text came first in this turn.
    const OJson one = J(R"j([{"type":"text","text":"(1 photo shared here, no longer shown)"},{"type":"text","text":"x"}])j");
    EXPECT_EQ(sent[0]["content"], one);
    EXPECT_EQ(sent[1], h[1]) << "assistant turns are not touched";
    EXPECT_EQ(sent[2], h[2]);
}

// OpenAI's form differs from Claude's in two ways: the text comes before the images, and an image
// is a data URL rather than a source object.
TEST_F(ChatTest, OpenAIUserTurnWithPhotos)
{
    server.queue = {FakeReply::json(openAIAnswer(OJson{{"content", "ok"}}))};
    say(QStringLiteral("lunch"), {Photo{QByteArray("hi"), QStringLiteral("image/jpeg")}});
    const OJson want = J(R"({"role":"user","content":[{"type":"text","text":"lunch"},{"type":"image_url","image_url":{"url":"data:image/jpeg;base64,aGk="}}]})");
    EXPECT_EQ(body(0)["messages"][1], want);
}

// Settings that aren't ready are caught before any network call, and the reason is shown as an
// error row after the user's own.
TEST_F(ChatTest, NotReadyAddsRowsWithoutARequest)
{
    settings.baseURL = QStringLiteral("  ");
    // Nothing is added, yet say() returns, so the callback runs for an ignored send as well.
    say(QStringLiteral("   "));
    EXPECT_TRUE(chat.messages().isEmpty()) << "blank text without photos does nothing";
    say(QString(), {Photo{QByteArray("x"), QStringLiteral("image/jpeg")}});
    ASSERT_EQ(chat.messages().size(), 2);
    // The standard sentence for photos is not filled in here, because no request was made.
    EXPECT_EQ(chat.messages()[0].text, QString());
    EXPECT_EQ(chat.messages()[0].photos.size(), 1);
    EXPECT_TRUE(chat.messages()[1].isError);
    EXPECT_EQ(chat.messages()[1].text, settings.notReady().value());
    EXPECT_TRUE(server.seen.isEmpty());
}

// Each provider's history has its own form, so a change of provider rebuilds it from the rows as
// plain text. Photos and tool steps don't survive that, so it must not happen without need.
TEST_F(ChatTest, HistoryRebuiltOnlyWhenTheProviderChanges)
{
    use(Provider::claude);
    server.queue = {FakeReply::json(claudeAnswer(J(R"([{"type":"text","text":"one"}])"), "end_turn")),
        FakeReply(500, "")};
    say(QStringLiteral("a"), {Photo{QByteArray("x"), QStringLiteral("image/jpeg")}});
    // This send fails, so "b" is a row but not part of Claude's history. The rebuild below brings
    // it back.
    say(QStringLiteral("b"));
    ASSERT_TRUE(last().isError);

    use(Provider::openai);
    server.queue = {FakeReply::json(openAIAnswer(OJson{{"content", "two"}}))};
    say(QStringLiteral("c"));
    EXPECT_EQ(chat.historyProvider(), Provider::openai);
    const OJson m = body(2)["messages"];
    // System, a, one, b, c. The photo of "a" is gone, the error row is left out, and "b" and "c"
    // stand as two user turns in a row.
    ASSERT_EQ(m.size(), 5u);
    EXPECT_EQ(m[1], J(R"({"role":"user","content":"a"})"));
    EXPECT_EQ(m[2], J(R"({"role":"assistant","content":"one"})"));
    EXPECT_EQ(m[3], J(R"({"role":"user","content":"b"})"));
    EXPECT_EQ(m[4], J(R"({"role":"user","content":"c"})"));

    // Through the server and back: no rebuild, the server's exchange is not in it.
    settings.provider = Provider::kirro;
    settings.serverUrl = server.base();
    settings.tokenGetter = [] { return std::optional<QString>(QStringLiteral("t")); };
    // A copy, so that the check after the send compares two separate lists.
    const QList<OJson> kept = chat.history();
    server.queue = {FakeReply::json(OJson{{"reply", "from the server"}})};
    say(QStringLiteral("via server"));
    EXPECT_EQ(server.seen.at(3).path, "/v1/chat");
    EXPECT_EQ(last().text, QStringLiteral("from the server"));
    EXPECT_EQ(chat.history(), kept);
    use(Provider::openai);
    server.queue = {FakeReply::json(openAIAnswer(OJson{{"content", "three"}}))};
    say(QStringLiteral("d"));
    // The kept history has five turns (a, one, b, c, two); with the system prompt and "d" that
    // makes 7. A rebuild from the rows would also have brought in the server's question and
    // answer, giving 9.
    EXPECT_EQ(body(4)["messages"].size(), kept.size() + 2);
}

// While a send is running, clear() and a second send() do nothing, so the answer can't arrive in a
// list that was emptied or changed beneath it.
TEST_F(ChatTest, ClearWaitsForTheSend)
{
    server.queue = {FakeReply::stalled()};
    chat.send(QStringLiteral("hi"));
    // busy() is true as soon as send() returns, before any event is handled, so the interface can
    // lock at once.
    ASSERT_TRUE(chat.busy());
    chat.clear();
    EXPECT_EQ(chat.messages().size(), 1);
    chat.send(QStringLiteral("again"));
    EXPECT_EQ(chat.messages().size(), 1) << "one send at a time";
    // Far enough to reach OpenAI's limit. Which time limit ends the send doesn't matter here, so
    // there is no wait for the request to go out first.
    clock.advance(180000);
    ASSERT_TRUE(waitUntil([&] { return !chat.busy(); }));
    chat.clear();
    EXPECT_TRUE(chat.messages().isEmpty());
    EXPECT_TRUE(chat.history().isEmpty());
}

// The prompt is put together from the clock, the view and the goals. It gives the model both today
// and the day on screen, so that "this day" and "today" aren't mixed up.
TEST_F(ChatTest, SystemPrompt)
{
    // Moves the fixture's morning clock to midday, because the prompt's wording about meals is
    // checked for lunch.
    clock.setLocal(QDateTime(QDate(2026, 10, 13), QTime(12, 30)));
    settings.kcalGoal = 2100;
    settings.proteinGoal = 150;
    const QString s = chat.system();
    EXPECT_TRUE(s.startsWith("You are Kirro, the little agent inside the Kirro app: the user's journal of to-dos, "
                             "training and food, a day at a time. You chat with the user and keep their journal with "
                             "your tools.\n\nNow: Tuesday 2026-10-13, 12:30"));
    EXPECT_TRUE(s.contains(". Yesterday was 2026-10-12. Work out other dates from these.\nThe app is showing food on "
                           "Monday 2026-10-12; \"this day\" means that day, but what the user says they ate or did is "
                           "for today unless they say otherwise.\nThe user's goals: 2100 kcal and 150 g protein a "
                           "day.\n\n- "));
    EXPECT_TRUE(s.contains("now that's lunch."));
    // The first rule follows a blank line, which also ends in a line break, so it is counted with
    // the others.
    EXPECT_EQ(s.count(QStringLiteral("\n- ")), 7);
}

// toolArgs takes an object as Claude sends it or a string of JSON as OpenAI does. What doesn't
// yield an object becomes an empty one, so a tool still runs, just without arguments.
TEST(ChatHelpers, ArgsAndThinking)
{
    EXPECT_EQ(toolArgs(J(R"({"a":1})")), J(R"({"a":1})"));
    EXPECT_EQ(toolArgs(OJson("{\"date\": \"2026-10-13\"}")), J(R"({"date":"2026-10-13"})"));
    // Null, a number, blank text, text holding an array, text that isn't JSON, and a real array.
    for (const OJson& v : {OJson(), OJson(3), OJson("  "), OJson("[1]"), OJson("nope"), J("[]")})
        EXPECT_EQ(toolArgs(v), OJson::object()) << v.dump();
    EXPECT_EQ(stripThinking("<think>a\nb</think> Saved your lunch."), QStringLiteral("Saved your lunch."));
    EXPECT_EQ(stripThinking("<think>never closed"), QString());
    // Each closed block is cut out with nothing put in its place, so the letters close up.
    EXPECT_EQ(stripThinking("a<think>x</think>b<think>y</think>c"), QStringLiteral("abc"));
    // The tag is matched in lower case only; other spellings stay as ordinary text.
    EXPECT_EQ(stripThinking("<THINK>kept</THINK>"), QStringLiteral("<THINK>kept</THINK>"));
    const QList<std::pair<Screen, const char*>> phrases = {{Screen::week, "the week of"}, {Screen::month, "the month of"},
        {Screen::year, "the year of"}, {Screen::trends, "trends up to"}, {Screen::training, "training on"},
        {Screen::food, "food on"}, {Screen::settings, "settings, on"}};
    // Checks only the opening, since the rest of the sentence is covered by the system prompt
    // test.
    for (const auto& [screen, phrase] : phrases)
        EXPECT_TRUE(viewingText(screen, QDate(2026, 10, 13)).startsWith(QStringLiteral("The app is showing %1 Tuesday 2026-10-13; ").arg(phrase)));
}

} // namespace
