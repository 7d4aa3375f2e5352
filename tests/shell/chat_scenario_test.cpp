// The chat panel in the real shell: Ctrl+J opens it, a typed meal goes to a
// loopback OpenAI-compatible server, the reply comes back with a food card,
// and Undo takes the food out of the journal on disk again.
#include "shell/root_view.h"
#include "assistant/agent.h"
#include "assistant/change_card_view.h"
#include "assistant/chat_panel_view.h"
#include "assistant/kirro_avatar_view.h"
#include "base/clock.h"
#include "kit/motion.h"
#include "shell/chat_host_view.h"
#include "store/settings.h"
#include "store/store.h"
#include "sync/sync.h"
#include "sync/sync_bridge.h"
#include "views/week_side_view.h"
#include "views/week_view.h"
#include "editor/outline_view.h"
#include "../assistant/fake_http.h"
#include "../support/fake_window.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace kirro;
using namespace kirro::test;
using kirro::fakes::FakeWindow;

namespace {

// Both the fake clock and the nav start on this date, so food logged without a date lands on the
// day the tests read.
const QDate kToday(2026, 10, 13);

// A sync bridge that schedules nothing. Only now() reacts, and it reports completion before it
// returns, so no caller is left waiting for a round.
class QuietBridge : public SyncBridge {
public:
    int nows = 0;
    void start() override {}
    void stop() override {}
    void soon() override {}
    void now(std::function<void()> done) override
    {
        ++nows;
        // Calling an empty std::function throws, so a caller that passed no callback is skipped.
        if (done) done();
    }
};

// The largest change of brightness between neighbouring pixels across the
// card's left edge, drawn over white.
int edgeStep(QWidget* host)
{
    // The image is as large as the host and starts white, so whatever the host leaves unpainted
    // counts as 255.
    QImage img(host->size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    // Only the children are drawn. Without the window background flag the host's own background
    // does not cover the white around the card.
    host->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    // One row at mid-height crosses the left edge away from the card's corners. Scanning the left
    // third is enough to meet that edge, and x starts at 1 because each pixel is compared with the
    // one before it. White beside a grey of 100 gives a step of 155.
    const int y = img.height() / 2;
    int step = 0;
    for (int x = 1; x < img.width() / 3; ++x)
        step = std::max(step, std::abs(qGray(img.pixel(x, y)) - qGray(img.pixel(x - 1, y))));
    return step;
}

// Wraps one assistant message in the body of a chat completion with a single choice, the form the
// OpenAI API answers in.
OJson answer(const OJson& message)
{
    return OJson{{"id", "c1"}, {"choices", OJson::array({OJson{{"index", 0}, {"message", message}}})}};
}

// Members are destroyed in reverse order, so the host, and with it the root view created as its
// child, goes before the nav, window, sync and store that the view points to. Keep the host below
// them.
struct ChatScenario : ::testing::Test {
    QTemporaryDir dir;
    FakeClock clock;
    FakeHttp server;
    std::unique_ptr<Store> store;
    // Built from dir, so dir has to be declared above it.
    Settings settings{dir.filePath("settings.json")};
    QuietBridge bridge;
    std::unique_ptr<Sync> sync;
    FakeWindow window;
    Nav nav{kToday};
    QWidget host;
    // Not owned here: the host is its parent and deletes it.
    RootView* root = nullptr;

    void SetUp() override
    {
        // The clock is set before anything that may ask for today is built, so that it agrees with
        // the nav's date.
        clock.setLocal(QDateTime(kToday, QTime(8, 30)));
        store = std::make_unique<Store>(dir.filePath("journal"));
        settings.provider = Provider::openai;
        settings.model = QStringLiteral("local-model");
        // Sends the chat to the fake server. The client adds its own path to this base, which
        // makes the "/v1/chat/completions" checked below.
        settings.baseURL = server.base() + "/v1";
        sync = std::make_unique<Sync>(
            "Kirro on test", &bridge, [] { return std::optional<QString>(); },
            [] { return QString("https://127.0.0.1:9"); }, *store, [](const QString&) {});
        ShellServices services = appServices(*store, *sync, &nav, &settings);
        // The chat maker must be in place before the services are moved into the root view on the
        // next line.
        services.makeChat = chatMaker(settings, *store, sync.get(), &nav);
        root = new RootView(&nav, &window, std::move(services), &host);
        // The host has no layout here, so the root view gets the same size by hand. The placement
        // test calculates with 1280 x 860.
        host.resize(1280, 860);
        root->resize(1280, 860);
        host.show();
        QApplication::processEvents();
    }

    ChatPanel* panel() const { return root->chatHost()->panel(); }

    // Sends "2 eggs for breakfast" through the open panel; the model logs
    // them and says so. Returns the reply's row.
    ReplyRow* logEggs()
    {
        // The arguments travel as a JSON string inside the JSON message, hence the dump() when the
        // call is built.
        const OJson args{{"meal", "breakfast"},
                         {"items", OJson::array({OJson{{"name", "eggs"}, {"amount", 2}, {"kcal", 140}}})}};
        const OJson call = OJson::array({OJson{
            {"id", "t1"}, {"type", "function"}, {"function", OJson{{"name", "log_food"}, {"arguments", args.dump()}}}}});
        // One typed message takes two requests. The first answer has no text, only the log_food
        // call; the second comes after the tool's result was sent back and holds the text the user
        // sees.
        server.queue = {FakeReply::json(answer(OJson{{"role", "assistant"}, {"content", nullptr}, {"tool_calls", call}})),
                        FakeReply::json(answer(OJson{{"role", "assistant"}, {"content", "Breakfast is in."}}))};
        QTest::keyClicks(panel()->field(), "2 eggs for breakfast");
        QTest::keyClick(panel()->field(), Qt::Key_Return);
        // Null tells the caller that the reply never finished, so callers assert on the result
        // before using it.
        if (!waitUntil([&] { return !root->chat()->busy(); })) return nullptr;
        // Row 0 is the typed message and row 1 the reply, so this fits only the first exchange of
        // a conversation. The cast gives null for any other kind of row.
        return qobject_cast<ReplyRow*>(panel()->rowWidget(1));
    }

    // Sends one more message and returns what the model was sent with it.
    QString nextRequest()
    {
        // A plain text answer calls no tool, so one queued reply is enough. The assignment
        // replaces whatever the queue held.
        server.queue = {FakeReply::json(answer(OJson{{"role", "assistant"}, {"content", "Sure."}}))};
        QTest::keyClicks(panel()->field(), "thanks");
        QTest::keyClick(panel()->field(), Qt::Key_Return);
        if (!waitUntil([&] { return !root->chat()->busy(); })) return {};
        // The last request carries the newest message, which is where a note about an undo would
        // have to show.
        return QString::fromUtf8(server.seen.last().body);
    }
};

} // namespace

TEST_F(ChatScenario, TypedMealBecomesAFoodCardAndUndoTakesItBack)
{
    ASSERT_TRUE(root->chat());
    ASSERT_TRUE(root->sidebar()->chatButton());
    EXPECT_FALSE(root->chatHost()->isVisible()) << "closed, the panel is offstage";

    // Starts from the root view, so the later check on the field proves that opening the panel
    // moved the focus.
    root->setFocus();
    QTest::keyClick(root, Qt::Key_J, Qt::ControlModifier);
    QApplication::processEvents();
    ASSERT_TRUE(root->chatOpen());
    ASSERT_TRUE(root->chatHost()->live());
    EXPECT_TRUE(panel()->field()->hasFocus()) << "opening moves the focus into the field";

    const OJson args{{"meal", "breakfast"},
                     {"items", OJson::array({OJson{{"name", "eggs"}, {"amount", 2}, {"unit", ""}, {"kcal", 140},
                                                   {"protein", 12}}})}};
    const OJson call = OJson::array(
        {OJson{{"id", "t1"}, {"type", "function"}, {"function", OJson{{"name", "log_food"}, {"arguments", args.dump()}}}}});
    // Queued before Return is pressed, because sending starts the first request.
    server.queue = {FakeReply::json(answer(OJson{{"role", "assistant"}, {"content", nullptr}, {"tool_calls", call}})),
                    FakeReply::json(answer(OJson{{"role", "assistant"}, {"content", "Breakfast is in."}}))};

    QTest::keyClicks(panel()->field(), "2 eggs for breakfast");
    QTest::keyClick(panel()->field(), Qt::Key_Return);
    // Read straight after the key, before the wait below runs the event loop, so the reply cannot
    // have arrived yet.
    EXPECT_TRUE(panel()->thinkingRow()->isVisible()) << "a thinking row while the reply is pending";
    ASSERT_TRUE(waitUntil([&] { return !root->chat()->busy(); }));
    EXPECT_FALSE(panel()->thinkingRow()->isVisible());
    // The typed message is one request and the tool's result the other.
    EXPECT_EQ(server.seen.size(), 2);
    EXPECT_EQ(server.seen[0].path, QByteArray("/v1/chat/completions"));

    auto* reply = qobject_cast<ReplyRow*>(panel()->rowWidget(1));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->text(), QStringLiteral("Breakfast is in."));
    ASSERT_EQ(reply->cards().size(), 1);
    // The amount is 2 and the card shows 140, not 280: the kcal given is for the whole item.
    EXPECT_EQ(reply->cards()[0]->model().kcal, QStringLiteral("+140 kcal"));
    EXPECT_TRUE(reply->isVisible());
    EXPECT_TRUE(store->day(kToday).food.contains(QStringLiteral("eggs")));
    // Saving now makes the next check independent of when the store would write by itself. The
    // second Store then reads only what is on disk.
    store->save();
    EXPECT_TRUE(Store(dir.filePath("journal")).day(kToday).food.contains(QStringLiteral("eggs")));

    ASSERT_TRUE(reply->hasUndo());
    QTest::mouseClick(reply->undoLink(), Qt::LeftButton, {}, QPoint(5, 5));
    // There is no wait between the click and this check: the undo has to be complete when the
    // click returns.
    EXPECT_FALSE(store->day(kToday).food.contains(QStringLiteral("eggs")));
    EXPECT_FALSE(reply->hasUndo());
    store->save();
    EXPECT_FALSE(Store(dir.filePath("journal")).day(kToday).food.contains(QStringLiteral("eggs")))
        << "the undo is what is stored";

    // Escape in the field closes through the shell's one toggle.
    QTest::keyClick(panel()->field(), Qt::Key_Escape);
    EXPECT_FALSE(root->chatOpen());
    QApplication::processEvents();
    EXPECT_FALSE(root->chatHost()->isVisible());
    // Closed and reopened, the conversation is still there.
    root->toggleChat();
    // Two rows are the typed message and its reply. The undo added no row of its own.
    EXPECT_EQ(panel()->rowsBuilt(), 2);
}

TEST_F(ChatScenario, SidebarButtonAndCtrlJFromTheFieldToggle)
{
    QTest::mouseClick(root->sidebar()->chatButton(), Qt::LeftButton, {}, QPoint(60, 20));
    EXPECT_TRUE(root->chatOpen());
    QApplication::processEvents();
    panel()->field()->setFocus();
    QTest::keyClick(panel()->field(), Qt::Key_J, Qt::ControlModifier);
    EXPECT_FALSE(root->chatOpen()) << "Ctrl+J reaches the shell from the field";
    EXPECT_TRUE(panel()->field()->text().isEmpty()) << "and inserts nothing";
    // With this attribute Qt passes the pointer on to what lies below, so a closed panel does not
    // block clicks on the page.
    EXPECT_TRUE(root->chatHost()->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST_F(ChatScenario, HostFollowsThePanelPlacement)
{
    root->toggleChat();
    // The host is larger than the card, by kMargin on each side and 6 more at the bottom. Taking
    // that off leaves the card: x = 1280 - 20 - 400 = 860, y = 20, and a height of 860 - 20 - 26 =
    // 814.
    const QRect card = root->chatHost()->geometry().adjusted(ChatHost::kMargin, ChatHost::kMargin, -ChatHost::kMargin,
                                                             -ChatHost::kMargin - 6);
    EXPECT_EQ(card, QRect(1280 - 20 - 400, 20, 400, 860 - 20 - 26));
    // Only the root view is resized, and the panel must follow it: x becomes 900 - 20 - 400 = 480
    // and the height 600 - 20 - 26 = 554.
    root->resize(900, 600);
    QApplication::processEvents();
    const QRect small = root->chatHost()->geometry().adjusted(ChatHost::kMargin, ChatHost::kMargin, -ChatHost::kMargin,
                                                              -ChatHost::kMargin - 6);
    EXPECT_EQ(small, QRect(900 - 20 - 400, 20, 400, 600 - 20 - 26));
}

TEST_F(ChatScenario, OpensOnASpringAndClosesIn170Milliseconds)
{
    // This test needs the real animation. The setting is switched back on the last line, because
    // it is shared by the whole process and would carry over to later tests.
    setReducedMotion(false);
    root->toggleChat();
    EXPECT_TRUE(root->chatHost()->isVisible());
    EXPECT_FALSE(root->chatHost()->live()) << "a picture of the panel moves while it opens";
    // The animation runs on the fake clock, so it moves only here. After 60 ms it must be under
    // way but not finished.
    clock.advance(60);
    const qreal early = root->chatIn();
    EXPECT_GT(early, 0.1);
    EXPECT_LT(early, 1.0);
    EXPECT_GT(root->chatHost()->blurSigma(), 4.0);
    EXPECT_LT(edgeStep(root->chatHost()), 30) << "the moving picture is blurred: no sharp edge is left";
    EXPECT_FALSE(root->chatHost()->testAttribute(Qt::WA_TransparentForMouseEvents)) << "open: it takes the pointer";
    // Far longer than the spring needs, so the value must be exactly 1 and the live panel must
    // have replaced the picture.
    clock.advance(2000);
    EXPECT_DOUBLE_EQ(root->chatIn(), 1.0);
    EXPECT_TRUE(root->chatHost()->live());
    EXPECT_EQ(root->chatHost()->blurSigma(), 0.0);
    // The same measurement as during the move, on a scale of 255: below 30 while blurred, above
    // 150 at rest.
    EXPECT_GT(edgeStep(root->chatHost()), 150) << "at rest the card's ring is sharp";
    EXPECT_TRUE(panel()->field()->hasFocus()) << "the field is focused once the live panel rests";

    root->toggleChat();
    EXPECT_TRUE(root->chatHost()->testAttribute(Qt::WA_TransparentForMouseEvents)) << "closing ignores the pointer";
    clock.advance(100);
    EXPECT_TRUE(root->chatHost()->isVisible());
    EXPECT_GT(root->chatIn(), 0.0);
    // 100 + 80 = 180 ms, just past the 170 ms of the closing. After the first 100 ms the panel was
    // still partly in.
    clock.advance(80);
    EXPECT_DOUBLE_EQ(root->chatIn(), 0.0);
    EXPECT_FALSE(root->chatHost()->isVisible()) << "closed, it leaves the layout";
    setReducedMotion(true);
}

TEST_F(ChatScenario, FoodLoggedThroughTheChatShowsOnTheWeekPageAtOnce)
{
    auto* week = root->pageArea(Screen::week)->findChild<WeekView*>();
    ASSERT_TRUE(week);
    // The pointer is kept so that the test can later tell an updated card from a new one in its
    // place.
    SideCard* food = week->side()->foodCard();
    ASSERT_TRUE(food->empty());

    root->toggleChat();
    ASSERT_TRUE(logEggs());

    // The same card, updated in place from the store's notification.
    EXPECT_EQ(week->side()->foodCard(), food);
    EXPECT_FALSE(food->empty());
    EXPECT_TRUE(food->summary().contains(QStringLiteral("140"))) << food->summary().toStdString();

    // Undo empties it again.
    auto* reply = qobject_cast<ReplyRow*>(panel()->rowWidget(1));
    ASSERT_TRUE(reply && reply->hasUndo());
    QTest::mouseClick(reply->undoLink(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(food->empty());
}

// A to-do typed by hand on the day after the reply: undo takes out the food
// the reply logged and leaves the to-do.
TEST_F(ChatScenario, UndoTakesBackTheRepliesFoodAndKeepsATodoTypedSince)
{
    root->toggleChat();
    ReplyRow* reply = logEggs();
    ASSERT_TRUE(reply);
    ASSERT_TRUE(store->day(kToday).food.contains(QStringLiteral("eggs")));

    auto* week = root->pageArea(Screen::week)->findChild<WeekView*>();
    ASSERT_TRUE(week);
    auto* outline = week->findChild<Outline*>();
    ASSERT_TRUE(outline);
    // Index -1 is the ghost row, the one to click for a new to-do.
    QWidget* ghost = outline->rowWidget(-1);
    ASSERT_TRUE(ghost);
    QTest::mouseClick(ghost, Qt::LeftButton, {}, ghost->rect().center());
    // The keys go to whatever has the focus, so the click must have opened an editor first.
    ASSERT_TRUE(QApplication::focusWidget());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Buy bread"));
    // Time passes only when the test moves the fake clock, so work waiting on it gets its second
    // here, before the to-do is looked for in the store.
    clock.advance(1000);
    QApplication::processEvents();
    ASSERT_EQ(store->day(kToday).items.size(), 1);

    QTest::mouseClick(reply->undoLink(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(store->day(kToday).food.contains(QStringLiteral("eggs")));
    ASSERT_EQ(store->day(kToday).items.size(), 1);
    EXPECT_EQ(store->day(kToday).items[0].text, QStringLiteral("Buy bread"));
    // Message 1 is the reply, in the same position as its row in the panel.
    EXPECT_TRUE(root->chat()->messages()[1].undone);
    EXPECT_FALSE(reply->hasUndo());
    EXPECT_TRUE(reply->footerText().contains(QStringLiteral("Undone"))) << reply->footerText().toStdString();
    // The model hears of the undo only with the next message, so one more has to be sent to see
    // it.
    EXPECT_TRUE(nextRequest().contains(QStringLiteral("The user undid the changes of your last reply")));
}

// The food itself changed by hand after the reply: undo would erase that, so
// nothing goes back, the reply says so and stays undoable, and the model is
// not told of an undo.
TEST_F(ChatScenario, UndoOfADayChangedSinceSaysSoAndClaimsNothing)
{
    root->toggleChat();
    ReplyRow* reply = logEggs();
    ASSERT_TRUE(reply);
    // A reference into the store: the text is changed in place, and typed() then reports the week
    // as an edit by hand.
    Day& day = store->day(kToday);
    day.food += QStringLiteral("\ntoast");
    store->typed(WeekId::of(kToday));
    // A copy, taken before the click, because day.food itself would change along with an undo.
    const QString food = day.food;

    QTest::mouseClick(reply->undoLink(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(store->day(kToday).food, food);
    EXPECT_FALSE(root->chat()->messages()[1].undone);
    EXPECT_EQ(root->chat()->messages()[1].keptDays, QList<QDate>{kToday});
    // The row is fetched again, so these checks do not depend on the earlier widget having
    // survived the update.
    auto* shown = qobject_cast<ReplyRow*>(panel()->rowWidget(1));
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->hasUndo());
    EXPECT_FALSE(shown->footerText().contains(QStringLiteral("Undone")));
    // The kept day is named "Today" because kToday is the fake clock's date.
    EXPECT_TRUE(shown->footerText().contains(QStringLiteral("Not undone, changed since: Today")))
        << shown->footerText().toStdString();
    EXPECT_FALSE(nextRequest().contains(QStringLiteral("undid")));
}

// Escape typed as a user types it: to whatever has the focus, else the window.
void escapeAsUser(QWidget* window)
{
    // With no focused widget the key goes to the window, as it would on a desktop.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window;
    QTest::keyClick(target, Qt::Key_Escape);
    QApplication::processEvents();
}

TEST_F(ChatScenario, EscapeClosesThePanelAfterAClickOnUndoOrOnItsText)
{
    root->setFocus();
    QTest::keyClick(root, Qt::Key_J, Qt::ControlModifier);
    QApplication::processEvents();
    ASSERT_TRUE(root->chatOpen());
    auto* reply = logEggs();
    ASSERT_TRUE(reply && reply->hasUndo());

    // A click on the reply's text, then Escape.
    QWidget* text = reply->textView();
    // Sent to the text view near its left edge, at mid-height, where the text is.
    QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(4, text->height() / 2));
    QApplication::processEvents();
    escapeAsUser(&host);
    EXPECT_FALSE(root->chatOpen()) << "after a click on the reply's text";

    // Escape closed the panel, so it is opened again for the second case. The same reply row is
    // used, since closing keeps the conversation.
    root->toggleChat();
    QApplication::processEvents();
    ASSERT_TRUE(root->chatOpen());
    // A click on Undo, then Escape.
    QTest::mouseClick(reply->undoLink(), Qt::LeftButton, {}, QPoint(5, 5));
    QApplication::processEvents();
    // Makes sure the undo took place, so Escape is tried when the clicked link has nothing left to
    // offer.
    ASSERT_FALSE(reply->hasUndo());
    escapeAsUser(&host);
    EXPECT_FALSE(root->chatOpen()) << "after a click on Undo";
}
