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
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kirro;
using namespace kirro::test;

namespace {

const QDate kDay(2026, 10, 13);
const char kKey[] = "sk-test-secret-key";

OJson answer(const OJson& message)
{
    return OJson{{"id", "c1"}, {"choices", OJson::array({OJson{{"index", 0}, {"message", message}}})}};
}

// The model logs eggs for breakfast, then says so.
QList<FakeReply> logsEggs()
{
    const OJson args{{"meal", "breakfast"}, {"items", OJson::array({OJson{{"name", "eggs"}, {"amount", 2}, {"kcal", 140}}})}};
    const OJson call = OJson::array(
        {OJson{{"id", "t1"}, {"type", "function"}, {"function", OJson{{"name", "log_food"}, {"arguments", args.dump()}}}}});
    return {FakeReply::json(answer(OJson{{"role", "assistant"}, {"content", nullptr}, {"tool_calls", call}})),
        FakeReply::json(answer(OJson{{"role", "assistant"}, {"content", "Breakfast is in."}}))};
}

OJson ask(const QString& text)
{
    return OJson{{"messages", OJson::array({OJson{{"role", "user"}, {"content", toStd(text)}}})}, {"now", "2026-10-13T08:30"},
        {"timeZone", "Europe/Berlin"}, {"viewing", OJson{{"page", "week"}, {"date", "2026-10-13"}}}};
}

QProcessEnvironment serverEnv(const QString& model)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* k : {"KIRRO_SERVER_AI_PROVIDER", "KIRRO_SERVER_AI_BASE_URL", "KIRRO_SERVER_AI_KEY", "KIRRO_SERVER_AI_MODEL"})
        env.remove(QString::fromLatin1(k));
    if (!model.isEmpty()) {
        env.insert(QStringLiteral("KIRRO_SERVER_AI_PROVIDER"), QStringLiteral("openai"));
        env.insert(QStringLiteral("KIRRO_SERVER_AI_BASE_URL"), model + QStringLiteral("/v1"));
        env.insert(QStringLiteral("KIRRO_SERVER_AI_KEY"), QString::fromLatin1(kKey));
        env.insert(QStringLiteral("KIRRO_SERVER_AI_MODEL"), QStringLiteral("local-model"));
    }
    return env;
}

struct ServerChat : ::testing::Test {
    // The devices refuse stamps far ahead of their own clock: start at now.
    FakeClock clock{QDateTime::currentMSecsSinceEpoch()};
    FakeHttp model;
    Database db{Backend::sqlite};
    ServerProcess server{db.url, serverEnv(model.base())};
    QString chatToken = server.token(QStringLiteral("ann@example.com"), QStringLiteral("Kirro on laptop"));
    QString deskToken = server.token(QStringLiteral("ann@example.com"), QStringLiteral("Kirro on desktop"));
    QTemporaryDir dir;
    Store store{dir.path()};
    Sync sync{QStringLiteral("Kirro on desktop"), nullptr, [this] { return std::optional<QString>(deskToken); },
        [this] { return server.base(); }, store, [](const QString&) {}};

    Reply chat(const OJson& body) { return request("POST", server.url("/v1/chat"), dumpJson(body), bearer(chatToken)); }
    Reply undo(const OJson& handle)
    {
        return request("POST", server.url("/v1/chat/undo"), dumpJson(OJson{{"undo", handle}}), bearer(chatToken));
    }
    // The desktop's food of the day after a sync pass.
    QString pulledFood()
    {
        bool done = false;
        sync.now([&] { done = true; });
        EXPECT_TRUE(waitUntil([&] { return done; }));
        return store.day(kDay).food;
    }
    // How many rows the account holds on the server.
    size_t serverRows()
    {
        return request("GET", server.url("/v1/sync?since=0"), {}, bearer(chatToken)).json()["rows"].size();
    }
};

} // namespace

TEST_F(ServerChat, ATurnLogsFoodThatSyncBringsDownAndItsUndoTakesItOut)
{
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

    // The model was asked with the key, the tools and the user's time.
    ASSERT_EQ(model.seen.size(), 2);
    EXPECT_EQ(model.seen[0].header("authorization"), QByteArray("Bearer ") + kKey);
    const std::string system = model.seen[0].json()["messages"][0]["content"].get<std::string>();
    EXPECT_NE(system.find("2026-10-13, 08:30 (Europe/Berlin)"), std::string::npos) << system;
    EXPECT_EQ(model.seen[0].json()["tools"].size(), 12u);

    EXPECT_TRUE(waitUntil([&] { return live.messages > 0; })) << "live sockets are told";
    EXPECT_TRUE(pulledFood().contains(QStringLiteral("eggs")));

    const Reply u = undo(j["undo"]);
    ASSERT_EQ(u.status, 200) << u.body.constData();
    EXPECT_FALSE(pulledFood().contains(QStringLiteral("eggs")));
    const Reply again = undo(j["undo"]);
    EXPECT_EQ(again.status, 410) << "a reply is undone once";
    EXPECT_FALSE(again.json()["error"].get<std::string>().empty());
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
    ASSERT_TRUE(pulledFood().contains(QStringLiteral("toast")));

    const Reply u = undo(r.json()["undo"]);
    EXPECT_EQ(u.status, 409);
    EXPECT_EQ(u.json()["error"], "Nothing was undone: 2026-10-13 changed after this reply");
    const QString food = pulledFood();
    EXPECT_TRUE(food.contains(QStringLiteral("eggs")) && food.contains(QStringLiteral("toast"))) << food.toStdString();
}

TEST_F(ServerChat, RefusedRequestsAndBadModelAnswersLeaveTheJournalAlone)
{
    const QString photo = QString::fromLatin1(solidJpeg(40, 30).toBase64());
    auto withPhotos = [&](int n, const QString& data, const char* type = "image/jpeg") {
        OJson body = ask(QStringLiteral("lunch"));
        body["photos"] = OJson::array();
        for (int i = 0; i < n; ++i) body["photos"].push_back(OJson{{"media_type", type}, {"data", toStd(data)}});
        return body;
    };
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
    for (const auto& c : refused) {
        const Reply r = chat(c.body);
        EXPECT_EQ(r.status, 400) << c.what;
        EXPECT_EQ(r.json()["error"], c.error) << c.what;
    }
    EXPECT_TRUE(model.seen.isEmpty()) << "the model is not asked for a refused request";

    // The model logs food, then answers an HTML page: the food is not kept.
    QList<FakeReply> garbage = logsEggs();
    garbage[1] = FakeReply(200, "<html>busy</html>", "text/html");
    model.queue = garbage;
    const Reply broken = chat(withPhotos(1, photo));
    ASSERT_FALSE(model.seen.isEmpty());
    const OJson sent = model.seen[0].json()["messages"].back()["content"];
    ASSERT_TRUE(sent.is_array()) << "the photo goes to the model with the text";
    EXPECT_EQ(sent[1]["type"], "image_url");
    EXPECT_EQ(broken.status, 502);
    EXPECT_EQ(broken.json()["error"], "Unexpected answer from the API") << broken.body.constData();
    EXPECT_FALSE(broken.json().contains("undo"));
    EXPECT_EQ(serverRows(), 0u) << "nothing half-written";

    EXPECT_EQ(request("POST", server.url("/v1/chat"), dumpJson(ask(QStringLiteral("hi")))).status, 401);
    EXPECT_EQ(request("POST", server.url("/v1/chat/undo"), dumpJson(OJson{{"undo", "x"}})).status, 401);
    EXPECT_EQ(undo("no such handle").status, 410);
}

TEST(ServerChatSetup, WithoutAProviderTheAnswerIs503WithAText)
{
    Database db{Backend::sqlite};
    ServerProcess server{db.url, serverEnv({})};
    const QString token = server.token(QStringLiteral("ann@example.com"));
    const Reply r = request("POST", server.url("/v1/chat"), dumpJson(ask(QStringLiteral("hi"))), bearer(token));
    EXPECT_EQ(r.status, 503);
    EXPECT_EQ(r.json()["error"], "The assistant is not set up on this server yet");
    EXPECT_EQ(request("POST", server.url("/v1/chat"), dumpJson(ask(QStringLiteral("hi")))).status, 401)
        << "the token is checked first";
}
