// The app's kirro provider end to end: the real root view, signed in to the
// real kirro-server, whose assistant runs against a loopback fake model. A
// typed meal comes back as a reply with its food card, sync brings the food
// into the journal, and Undo takes it out again through the server.

#include "server_harness.h"

#include "../assistant/fake_http.h"
#include "../support/loopback.h"
#include "../support/root_scenario.h"
#include "assistant/agent.h"
#include "assistant/change_card_view.h"
#include "assistant/chat_panel_view.h"
#include "shell/chat_host_view.h"

#include <QProcessEnvironment>

using namespace kirro;
using namespace kirro::test;

namespace {

OJson answer(const OJson& message)
{
    return OJson{{"id", "c1"}, {"choices", OJson::array({OJson{{"index", 0}, {"message", message}}})}};
}

// extra: more of the server's environment, such as a shorter turn.
QProcessEnvironment withModel(const QString& base, const QProcessEnvironment& extra)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("KIRRO_SERVER_AI_TURN_MS"));
    env.remove(QStringLiteral("KIRRO_SERVER_AI_REQUEST_MS"));
    env.insert(QStringLiteral("KIRRO_SERVER_AI_PROVIDER"), QStringLiteral("openai"));
    env.insert(QStringLiteral("KIRRO_SERVER_AI_BASE_URL"), base + QStringLiteral("/v1"));
    env.insert(QStringLiteral("KIRRO_SERVER_AI_KEY"), QStringLiteral("sk-test"));
    env.insert(QStringLiteral("KIRRO_SERVER_AI_MODEL"), QStringLiteral("local-model"));
    env.insert(extra);
    return env;
}

// The tool call that logs two eggs for breakfast.
OJson logsEggs()
{
    const OJson args{{"meal", "breakfast"}, {"items", OJson::array({OJson{{"name", "eggs"}, {"amount", 2}, {"kcal", 140}}})}};
    const OJson call = OJson::array(
        {OJson{{"id", "t1"}, {"type", "function"}, {"function", OJson{{"name", "log_food"}, {"arguments", args.dump()}}}}});
    return answer(OJson{{"role", "assistant"}, {"content", nullptr}, {"tool_calls", call}});
}

class ServerChatScenario : public scenario::RootScenario {
protected:
    explicit ServerChatScenario(const QProcessEnvironment& extra = {})
        : RootScenario(QDate::currentDate()), server(db.url, withModel(model.base(), extra))
    {
        // The app refuses stamps far ahead of its clock; the server stamps
        // by the real one.
        clock.set(QDateTime::currentMSecsSinceEpoch());
    }

    // Signs in to the server and opens the chat panel.
    ChatPanel* openChat()
    {
        account = scenario::Account{server.base(), server.token(QStringLiteral("ann@example.com"))};
        open(QSize(1280, 860));
        if (::testing::Test::HasFatalFailure() || !shell->root->chat()) return nullptr;
        shell->root->toggleChat();
        scenario::settle();
        return shell->root->chatHost()->panel();
    }

    FakeHttp model;
    Database db{Backend::sqlite};
    ServerProcess server;
};

QProcessEnvironment shortTurn()
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("KIRRO_SERVER_AI_TURN_MS"), QStringLiteral("500"));
    return env;
}

// A server whose turns end after half a second.
class ServerChatTimeOutScenario : public ServerChatScenario {
protected:
    ServerChatTimeOutScenario() : ServerChatScenario(shortTurn()) {}
};

} // namespace

TEST_F(ServerChatScenario, ATypedMealComesBackAsACardSyncsDownAndUndoesThroughTheServer)
{
    ChatPanel* panel = openChat();
    ASSERT_TRUE(panel);
    RootView* root = shell->root;

    model.queue = {FakeReply::json(logsEggs()),
        FakeReply::json(answer(OJson{{"role", "assistant"}, {"content", "Breakfast is in."}}))};

    QTest::keyClicks(panel->field(), "2 eggs for breakfast");
    QTest::keyClick(panel->field(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !root->chat()->busy(); }));
    ASSERT_EQ(model.seen.size(), 2) << "the server ran the model loop";

    auto* reply = qobject_cast<ReplyRow*>(panel->rowWidget(1));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->text(), QStringLiteral("Breakfast is in."));
    ASSERT_EQ(reply->cards().size(), 1);
    EXPECT_EQ(reply->cards()[0]->model().kcal, QStringLiteral("+140 kcal"));
    ASSERT_TRUE(root->chat()->messages()[1].undoToken.has_value());

    // The server changed its journal; the reply's sync pass brings it down.
    const QDate today = QDate::currentDate();
    EXPECT_TRUE(waitUntil([&] { return shell->store.day(today).food.contains(QStringLiteral("eggs")); }));

    ASSERT_TRUE(reply->hasUndo());
    QTest::mouseClick(reply->undoLink(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(waitUntil([&] { return root->chat()->messages()[1].undone; }));
    EXPECT_TRUE(waitUntil([&] { return !shell->store.day(today).food.contains(QStringLiteral("eggs")); }))
        << "the undo on the server syncs down";
    scenario::settle();
    EXPECT_FALSE(qobject_cast<ReplyRow*>(panel->rowWidget(1))->hasUndo());
}

TEST_F(ServerChatTimeOutScenario, AModelThatStallsMidTurnShowsTheTimeOutAndNothingSyncsDown)
{
    ChatPanel* panel = openChat();
    ASSERT_TRUE(panel);
    RootView* root = shell->root;

    // The eggs are logged on the server's side, then the model never answers.
    model.queue = {FakeReply::json(logsEggs()), FakeReply::stalled()};
    QTest::keyClicks(panel->field(), "2 eggs for breakfast");
    QTest::keyClick(panel->field(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !root->chat()->busy(); }));
    scenario::settle();

    const ChatMessage& row = root->chat()->messages().value(1);
    EXPECT_TRUE(row.isError);
    EXPECT_FALSE(row.undoToken.has_value());
    auto* reply = qobject_cast<ReplyRow*>(panel->rowWidget(1));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->text(), QStringLiteral("The AI took too long to answer; try again"));
    EXPECT_TRUE(reply->cards().isEmpty());
    EXPECT_FALSE(reply->hasUndo());

    bool synced = false;
    shell->sync.now([&] { synced = true; });
    ASSERT_TRUE(waitUntil([&] { return synced; }));
    EXPECT_FALSE(shell->store.day(QDate::currentDate()).food.contains(QStringLiteral("eggs")));
}
