// The chat panel over a real Chat: the composer's keys, photos and error
// line, the empty state, and which reply offers Undo as replies come back
// from a loopback OpenAI-compatible server.
#include "assistant/chat_panel_view.h"
#include "assistant/change_card_view.h"
#include "assistant/kirro_avatar_view.h"
#include "base/ai_error.h"
#include "base/clock.h"
#include "fake_http.h"
#include "kit/ui.h"
#include "kit/ui_widget.h"
#include "l10n/app_localizations.h"
#include "store/i18n.h"
#include "store/settings.h"
#include "store/store.h"

#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <functional>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSvgRenderer>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

using namespace kirro;
using namespace kirro::test;

namespace {

// Wraps one message as the single choice of a chat completion, the outer shape shared by tool
// calls and plain text answers.
OJson openAIAnswer(const OJson& message)
{
    return OJson{{"id", "c1"}, {"choices", OJson::array({OJson{{"index", 0}, {"message", message}}})}};
}

// One answer that logs food, then one that replies.
QList<FakeReply> logFood(const char* name, int kcal, const char* text)
{
    // The arguments are built as JSON but sent through dump() below, because a tool call in this
    // API carries them as a string of JSON, not as a nested object.
    const OJson args{{"meal", "breakfast"},
                     {"items", OJson::array({OJson{{"name", name}, {"amount", 2}, {"unit", ""}, {"kcal", kcal}}})}};
    const OJson call = OJson::array(
        {OJson{{"id", "t1"}, {"type", "function"}, {"function", OJson{{"name", "log_food"}, {"arguments", args.dump()}}}}});
    // One send takes two requests: null content with tool_calls makes the chat run the tool and
    // ask again, and the plain text then ends the turn. A test that queues only the first would
    // leave the second request without its answer.
    return {FakeReply::json(openAIAnswer(OJson{{"role", "assistant"}, {"content", nullptr}, {"tool_calls", call}})),
            FakeReply::json(openAIAnswer(OJson{{"role", "assistant"}, {"content", text}}))};
}

// Encodes a real 8 by 6 PNG and appends the tag after the encoded data. The pictures are otherwise
// identical, so tests tell them apart with bytes.endsWith(tag).
Photo photo(const char* tag)
{
    QImage img(8, 6, QImage::Format_RGB32);
    img.fill(Qt::red);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    bytes.append(tag);
    return Photo{bytes, QStringLiteral("image/png")};
}

// The largest difference of a colour channel between two pictures of one size.
int worstChannel(const QImage& one, const QImage& other)
{
    // Both pictures are brought to one format first, so a different pixel format alone does not
    // count as a difference.
    const QImage a = one.convertToFormat(QImage::Format_ARGB32), b = other.convertToFormat(QImage::Format_ARGB32);
    // Pictures of different sizes give 255, the largest difference a channel can have, so a check
    // for "at most 2" fails on them.
    if (a.size() != b.size()) return 255;
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            // Alpha is left out of the comparison; only red, green and blue count.
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q))});
        }
    return worst;
}

// Puts a panel over a real Chat into a shown host widget. The settings start out not ready, so a
// plain send adds the user's row and an error row without needing a server. Tests that need
// replies call ready() and fill server.queue first.
class PanelTest : public ::testing::Test {
protected:
    PanelTest()
    {
        // The same date is given to the chat as the viewed day below, and the undo test looks up
        // the logged food under it.
        clock.setLocal(QDateTime(QDate(2026, 10, 13), QTime(8, 30)));
        settings.provider = Provider::openai;
        settings.model.clear(); // not ready until a test says so
        settings.baseURL = server.base() + "/v1/";
        host.resize(400, 800);
        // The close callback only counts, so a test can tell one close from none or two.
        panel = new ChatPanel(&chat, [this] { ++closes; }, true, &host);
        panel->setGeometry(0, 0, 400, 800);
        // Stands in for the file dialog: the callback is kept instead of answered, so a test
        // decides when each pick ends and whether it gives a photo, an error or nothing.
        panel->setPicker([this](QWidget*, PhotoPicked done) { pending << std::move(done); });
        // isVisible() is false for every child of a hidden window, so the visibility checks in the
        // tests need the host shown and its events handled.
        host.show();
        QApplication::processEvents();
    }
    // The panel goes before any member is destroyed, because its callbacks use closes and pending,
    // and it works on chat. Deleting a child also takes it off its parent, so host does not delete
    // it again.
    ~PanelTest() override { delete panel; }

    // Changes only the settings. A panel that already shows the warning drops it at its next
    // refresh(), as the first test checks.
    void ready() { settings.model = QStringLiteral("m1"); }
    void type(const QString& text)
    {
        // Focus comes first so the field is ready for the keys that follow.
        panel->field()->setFocus();
        panel->field()->setText(text);
        // The cursor is moved to the end so that the next key acts after the text: Shift+Return on
        // "eggs" must give "eggs\n", not a break in front of it.
        QTextCursor c = panel->field()->textCursor();
        c.movePosition(QTextCursor::End);
        panel->field()->setTextCursor(c);
    }
    // Keys go to the field, as a user's would, so the test covers the way from the field to the
    // panel's key handling as well.
    void press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(panel->field(), Qt::Key(key), mods); }
    // Null when row i is not a reply or has no widget at the moment, so callers check it before
    // use.
    ReplyRow* reply(int i) const { return qobject_cast<ReplyRow*>(panel->rowWidget(i)); }
    // Replies arrive over a loopback connection, so tests must wait for the turn to end before
    // they read the rows. The result is false if the chat is still busy when waiting stops.
    bool waitIdle() { return waitUntil([&] { return !chat.busy(); }); }

    FakeClock clock;
    FakeHttp server;
    Store store{QString()};
    Settings settings{QStringLiteral("/nonexistent/settings.json")};
    // Declared after settings and store because it is built from them; members are constructed in
    // the order they are declared. Tests change settings afterwards and expect the chat to follow.
    Chat chat{[] {}, settings, store, [] { return Viewing{QDate(2026, 10, 13), Screen::week}; }};
    QWidget host;
    ChatPanel* panel = nullptr;
    int closes = 0;
    // One entry for each pick(), in call order. Answered entries stay in the list, so the second
    // pick of a test is pending[1] even after the first was answered.
    QList<PhotoPicked> pending;
};

} // namespace

TEST_F(PanelTest, EmptyStateWithStartersAndNotReadyWarning)
{
    ASSERT_TRUE(panel->emptyState()->isVisible());
    ASSERT_EQ(panel->starters().size(), 4);
    // The first and last starters are checked by name, which fixes both ends of their order.
    EXPECT_EQ(panel->starters()[0]->accessibleName(), l10n().chatStarterLeftToEat());
    EXPECT_EQ(panel->starters()[3]->accessibleName(), l10n().chatStarterLastMonday());
    EXPECT_FALSE(panel->newChatButton()->isVisible());
    EXPECT_TRUE(panel->notReadyLabel()->isVisible());
    EXPECT_EQ(panel->notReadyLabel()->text(), settings.notReady().value());
    EXPECT_FALSE(panel->sendButton()->ready());

    // The warning is still up after this line; it is refresh() that reads the settings again.
    ready();
    panel->refresh();
    EXPECT_FALSE(panel->notReadyLabel()->isVisible());
}

TEST_F(PanelTest, StarterSendsItsOwnTextAndDropsWhatWasTyped)
{
    type("typed");
    QTest::mouseClick(panel->starters()[1], Qt::LeftButton, {}, QPoint(20, 20));
    // At least one and not exactly one: the settings are not ready here, so an error row can
    // follow the user's row.
    ASSERT_GE(chat.messages().size(), 1);
    EXPECT_EQ(chat.messages()[0].text, l10n().chatStarterProteinWeek());
    EXPECT_TRUE(panel->field()->text().isEmpty());
    EXPECT_FALSE(panel->emptyState()->isVisible()) << "the list replaces the empty state at once";
}

TEST_F(PanelTest, ReturnSendsShiftReturnBreaksTheLine)
{
    type("eggs");
    // The break is put into the text and nothing is sent, which the empty message list confirms.
    press(Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(panel->field()->text(), QStringLiteral("eggs\n"));
    EXPECT_TRUE(chat.messages().isEmpty());
    EXPECT_EQ(panel->field()->lines(), 2);

    // The Enter of the number pad is a different key and carries a modifier of its own. It has to
    // send like Return, so a check for "no modifiers at all" would break it.
    press(Qt::Key_Enter, Qt::KeypadModifier);
    ASSERT_EQ(chat.messages().size(), 2) << "the user row and the not-ready error row";
    EXPECT_EQ(chat.messages()[0].text, QStringLiteral("eggs"));
    EXPECT_TRUE(panel->field()->text().isEmpty());
    EXPECT_EQ(panel->field()->lines(), 1);
}

TEST_F(PanelTest, ReturnWithOnlySpacesSendsNothingAndAddsNoNewline)
{
    type("   ");
    press(Qt::Key_Return);
    // The key is swallowed: a line break added here would show that it fell through to the editor.
    EXPECT_EQ(panel->field()->text(), QStringLiteral("   "));
    EXPECT_TRUE(chat.messages().isEmpty());
}

TEST_F(PanelTest, ReturnWhileComposingIsTheInputMethods)
{
    type("ni");
    // Puts "hao" into the field as text still being composed, not yet part of the field's content.
    QInputMethodEvent preedit(QStringLiteral("hao"), {});
    QApplication::sendEvent(panel->field(), &preedit);
    ASSERT_TRUE(composing(panel->field()->controller()));
    // The event is handed straight to the panel to read its answer: false means the key was not
    // taken and is left to the input method, which uses Return to accept and Escape to cancel.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    EXPECT_FALSE(panel->key(&enter));
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    EXPECT_FALSE(panel->key(&esc));
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(chat.messages().isEmpty());

    // Committing ends the composition. The key release that follows comes when the field no longer
    // counts as composing, so the panel must also leave releases alone or accepting a word would
    // send the message.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("hao"));
    QApplication::sendEvent(panel->field(), &commit);
    EXPECT_FALSE(composing(panel->field()->controller()));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
    EXPECT_FALSE(panel->key(&release));
}

TEST_F(PanelTest, EscapeCloses)
{
    type("keep me");
    press(Qt::Key_Escape);
    // Closing runs the callback exactly once and leaves the draft in the field.
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(panel->field()->text(), QStringLiteral("keep me"));
}

TEST_F(PanelTest, ReturnWhileBusySendsNothingAndKeepsTheText)
{
    ready();
    // An answer that stalls keeps the chat busy for the rest of the test, so nothing here waits
    // for idle.
    server.queue = {FakeReply::stalled()};
    type("first");
    press(Qt::Key_Return);
    ASSERT_TRUE(chat.busy());
    EXPECT_TRUE(panel->thinkingRow()->isVisible());
    EXPECT_FALSE(panel->newChatButton()->isVisible());
    type("second");
    EXPECT_FALSE(panel->sendButton()->ready());
    press(Qt::Key_Return);
    EXPECT_EQ(panel->field()->text(), QStringLiteral("second"));
    // Only the first user row is there: the thinking row is a widget of the panel and not a
    // message of the chat.
    EXPECT_EQ(chat.messages().size(), 1);
}

TEST_F(PanelTest, ThumbnailsRemovableAndSentAsACopy)
{
    // Three picks are open before any is answered, so each callback has to add its photo on its
    // own without replacing another's.
    panel->pick();
    panel->pick();
    panel->pick();
    ASSERT_EQ(pending.size(), 3);
    pending[0](photo("a"), nullptr);
    pending[1](photo("b"), nullptr);
    pending[2](photo("c"), nullptr);
    ASSERT_EQ(panel->thumbs().size(), 3);
    EXPECT_TRUE(panel->sendButton()->ready()) << "photos alone can be sent";
    EXPECT_EQ(panel->thumbs()[1]->badge()->accessibleName(), QStringLiteral("Remove photo"));

    // The middle photo is removed, so the tags show that the right one went: "a" and "c" stay, in
    // their order.
    QTest::mouseClick(panel->thumbs()[1]->badge(), Qt::LeftButton, {}, QPoint(11, 11));
    QApplication::processEvents();
    ASSERT_EQ(panel->photos().size(), 2);
    EXPECT_TRUE(panel->photos()[0].bytes.endsWith("a"));
    EXPECT_TRUE(panel->photos()[1].bytes.endsWith("c"));
    EXPECT_EQ(panel->thumbs().size(), 2);

    panel->send();
    // The user's row and the not-ready error row.
    ASSERT_EQ(chat.messages().size(), 2);
    EXPECT_EQ(chat.messages()[0].photos.size(), 2) << "the sent row keeps its photos";
    EXPECT_TRUE(panel->photos().isEmpty());
    EXPECT_TRUE(panel->thumbs().isEmpty());
}

TEST_F(PanelTest, PickFailureShowsItsMessageUntilTheNextSend)
{
    panel->pick();
    // A failed pick has no photo and carries its error as an exception pointer. The panel shows
    // that error's message as its line.
    pending[0](std::nullopt, std::make_exception_ptr(AiError(l10n().photoUnreadable())));
    EXPECT_TRUE(panel->errorLabel()->isVisible());
    EXPECT_EQ(panel->errorLabel()->text(), l10n().photoUnreadable());
    // A cancelled pick changes nothing; a later good one keeps the line.
    panel->pick();
    // Neither photo nor error means the user cancelled.
    pending[1](std::nullopt, nullptr);
    panel->pick();
    pending[2](photo("a"), nullptr);
    EXPECT_TRUE(panel->errorLabel()->isVisible());
    EXPECT_EQ(panel->photos().size(), 1);
    type("lunch");
    // Sending clears the line, even though this send itself ends in an error row in the list.
    press(Qt::Key_Return);
    EXPECT_FALSE(panel->errorLabel()->isVisible());
}

TEST_F(PanelTest, OnlyTheNewestUndoableReplyOffersUndo)
{
    ready();
    // Set before the send, because the request goes out as soon as Return is pressed.
    server.queue = logFood("eggs", 140, "Logged your eggs.");
    type("2 eggs");
    press(Qt::Key_Return);
    ASSERT_TRUE(waitIdle());
    server.queue = logFood("toast", 90, "And the toast.");
    type("toast");
    press(Qt::Key_Return);
    ASSERT_TRUE(waitIdle());
    // Rows 0 and 2 are the user's, 1 and 3 the replies. The tool call and the text after it share
    // one reply row, so two requests do not make two rows.
    ASSERT_EQ(chat.messages().size(), 4);
    ASSERT_TRUE(reply(1) && reply(3));
    EXPECT_FALSE(reply(1)->hasUndo());
    EXPECT_TRUE(reply(3)->hasUndo());
    ASSERT_EQ(reply(3)->cards().size(), 1);
    // The card shows the kcal value given in the tool's arguments, 90, with a sign, and not that
    // value times the amount of 2.
    EXPECT_EQ(reply(3)->cards()[0]->model().kcal, QStringLiteral("+90 kcal"));

    QTest::mouseClick(reply(3)->undoLink(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(chat.messages()[3].undone);
    // Undo has to reach the store too, not only mark the message and its card.
    EXPECT_FALSE(store.day(QDate(2026, 10, 13)).food.contains(QStringLiteral("toast")));
    EXPECT_TRUE(reply(3)->footerText().endsWith(l10n().chatUndone()));
    EXPECT_TRUE(reply(3)->cards()[0]->model().gone);
    EXPECT_TRUE(reply(1)->hasUndo()) << "the older reply offers undo next";
    EXPECT_EQ(panel->rowsBuilt(), 4) << "rows are updated, not rebuilt";
}

TEST_F(PanelTest, NewChatClearsTheRowsButNotTheComposer)
{
    type("first");
    press(Qt::Key_Return);
    // Without ready() the send has already ended in an error row, so the chat is idle and has
    // rows, and the button shows.
    ASSERT_TRUE(panel->newChatButton()->isVisible());
    type("draft");
    panel->pick();
    pending[0](photo("a"), nullptr);
    panel->newChatButton()->tap();
    EXPECT_TRUE(chat.messages().isEmpty());
    EXPECT_TRUE(panel->emptyState()->isVisible());
    EXPECT_EQ(panel->field()->text(), QStringLiteral("draft"));
    EXPECT_EQ(panel->photos().size(), 1);
}

TEST(KirroAvatar, ColourAndFaceFromSettingsUnlessGiven)
{
    Settings s{QStringLiteral("/nonexistent/settings.json")};
    s.kirroColor = QStringLiteral("violet");
    s.kirroFace = QStringLiteral("smile");
    KirroAvatar fromSettings(&s, 36, 2);
    // The avatar keeps only the names of colour and face; kirroFill turns the colour's name into
    // the actual colour.
    EXPECT_EQ(kirroFill(fromSettings.colorName()), argb(0xFF6D4AFF));
    EXPECT_EQ(fromSettings.faceName(), QStringLiteral("smile"));
    // Names given to the constructor win over the settings, which still say violet and smile.
    KirroAvatar given(&s, 36, 0, QStringLiteral("wave"), QStringLiteral("white"));
    EXPECT_EQ(kirroFill(given.colorName()), QColor(Qt::white));
    EXPECT_EQ(given.faceName(), QStringLiteral("wave"));
    // A name without a fill of its own gets this pale colour instead of an invalid one.
    EXPECT_EQ(kirroFill(QStringLiteral("teal")), argb(0xFFEEE9FF));
    for (const char* face : {"smile", "wink", "wave"}) EXPECT_FALSE(kirroFace(QString::fromLatin1(face)).isNull()) << face;
    EXPECT_TRUE(kirroFace(QStringLiteral("../fonts/OFL")).isNull()) << "a face name never becomes a path";

    // Ring of 2 in ink; none at 0.
    const QImage ringed = fromSettings.grab().toImage();
    // In a 36 pixel avatar, x 18 is the middle and y 1 is the second row from the top, which lies
    // inside a ring 2 wide.
    EXPECT_EQ(QColor(ringed.pixel(18, 1)), argb(0xFF1E1B2E));
    const QImage plain = given.grab().toImage();
    EXPECT_NE(QColor(plain.pixel(18, 1)), argb(0xFF1E1B2E));
}

TEST(ChatButton, LongLabelShrinksOnOneLine)
{
    Settings s{QStringLiteral("/nonexistent/settings.json")};
    int taps = 0;
    ChatButton b(&s, [&] { ++taps; }, 48, QStringLiteral("Frag Kirro etwas sehr Langes heute Abend"));
    // Much narrower than the text needs, so the label has to give way.
    b.resize(200, b.sizeHint().height());
    b.show();
    EXPECT_EQ(b.accessibleName(), QStringLiteral("Frag Kirro etwas sehr Langes heute Abend")); // what it shows
    const auto* label = b.findChild<TextLabel*>();
    ASSERT_TRUE(label);
    // With the Ignored policy the layout does not use the label's size hint, so a long translation
    // cannot force the button wider than the panel.
    EXPECT_EQ(label->sizePolicy().horizontalPolicy(), QSizePolicy::Ignored) << "shrinks instead of widening";
    b.setFocus();
    // The button must also work from the keyboard.
    QTest::keyClick(&b, Qt::Key_Space);
    EXPECT_EQ(taps, 1);
}

TEST_F(PanelTest, LanguageSwitchRewordsTheStartersAndTheRows)
{
    type("eggs");
    press(Qt::Key_Return);
    // Clearing brings the empty state and its starters back, so their wording can be checked after
    // the switch.
    chat.clear();
    panel->pick();
    pending[0](photo("a"), nullptr);
    ASSERT_TRUE(useLanguage(resolveLanguage(QStringLiteral("de"))));
    panel->refresh();
    // The thumbnail was made while English was in use, so refresh() has to reword controls that
    // already exist.
    EXPECT_EQ(panel->thumbs()[0]->badge()->accessibleName(), QStringLiteral("Foto entfernen"));
    EXPECT_EQ(panel->starters()[0]->accessibleName(), l10n().chatStarterLeftToEat());
    EXPECT_EQ(panel->closeButton()->accessibleName(), l10n().chatCloseEsc());
    // The check above compares with l10n() itself and would also pass if the switch had changed
    // nothing; this one shows that the words really differ.
    EXPECT_NE(l10n().chatCloseEsc(), QStringLiteral("Close (esc)"));
    // The language holds for the whole process, so English is put back for the tests that run
    // after this one.
    useLanguage(englishLanguage());
    panel->refresh();
    EXPECT_EQ(panel->closeButton()->accessibleName(), QStringLiteral("Close (esc)"));
}

namespace {

// A long conversation through a server that answers at once: every reply
// with a food card, every third one with a text of several lines.
class LongChatTest : public PanelTest {
protected:
    // Fills the chat with two rows a turn, the user's and the reply. The turn handler answers
    // inside send(), so the conversation is complete when this returns and no waiting is needed.
    void talk(int turns)
    {
        settings.provider = Provider::kirro;
        settings.tokenGetter = [] { return std::optional<QString>(QStringLiteral("token")); };
        chat.serverTurn = [this](const QList<Photo>&) {
            // The count grows by two each turn, so n is divisible by 3 once in three turns: after
            // n it is next n + 6. The row heights therefore differ, which the scrolling tests
            // need.
            const int n = int(chat.messages().size());
            ChatMessage row;
            row.text = n % 3 ? QStringLiteral("Logged it.")
                             : QStringLiteral("Logged breakfast. That is a good start to the day, and there is "
                                              "room left for a big lunch.\nAnything else?");
            Change food;
            food.kind = ChangeKind::food;
            food.verb = QStringLiteral("added");
            food.title = QStringLiteral("Breakfast");
            food.date = QDate(2026, 10, 13);
            food.lines = {QStringLiteral("eggs 140kcal P12 C1 F10"), QStringLiteral("toast 90kcal P3 C15 F1")};
            row.changes = {food};
            // The count differs at each turn, so no two replies share a token.
            row.undoToken = QStringLiteral("u%1").arg(n);
            chat.reply(row);
            // Ends the busy state. Without it the next send of the loop would be refused, as a
            // busy chat sends nothing.
            chat.endTurn();
        };
        // Answers at once and without an error text, so an undo is finished when chat.undo()
        // returns.
        chat.serverUndo = [](const QString&, std::function<void(std::optional<QString>)> done) { done(std::nullopt); };
        for (int i = 0; i < turns; ++i) chat.send(QStringLiteral("turn %1: 2 eggs and toast").arg(i));
    }
    QScrollBar* bar() const { return panel->listArea()->verticalScrollBar(); }
    // A second panel opened on the conversation as it is, shown and laid out.
    ChatPanel& openSecond()
    {
        // Call it after talk(): the panel is then built on existing rows instead of following them
        // one by one.
        host2.resize(400, 800);
        second = std::make_unique<ChatPanel>(&chat, [] {}, true, &host2);
        second->setGeometry(0, 0, 400, 800);
        host2.show();
        QApplication::processEvents();
        return *second;
    }
    // The second panel is deleted ahead of host2, its parent, and before the base class takes down
    // the chat both panels share.
    ~LongChatTest() override { second.reset(); }
    QWidget host2;
    std::unique_ptr<ChatPanel> second;
    // Where row i's top is in the list's view; none while it has no widget.
    std::optional<int> shownAt(int i) const
    {
        // Negative when the row starts above the visible part, and at or past the viewport's
        // height when it lies below. Callers may read the value only after checking that there is
        // one.
        ChatRow* r = panel->rowWidget(i);
        if (!r) return std::nullopt;
        return r->mapTo(panel->listArea()->viewport(), QPoint(0, 0)).y();
    }
    bool inView(int i) const
    {
        // A row partly in view counts. With a top at -20 and a height of 50 its bottom is at 30,
        // so it is in; at -50 the bottom is at 0 and it is out.
        const auto y = shownAt(i);
        const int h = panel->listArea()->viewport()->height();
        return y && *y < h && *y + panel->rowWidget(i)->height() > 0 && panel->rowWidget(i)->isVisible();
    }
    // The first row whose widget is in view, from the oldest.
    int firstInView() const
    {
        for (int i = 0; i < chat.messages().size(); ++i)
            if (inView(i)) return i;
        // No row is in view, for example when the conversation is empty.
        return -1;
    }
};

} // namespace

TEST_F(LongChatTest, OnlyTheRowsNearTheViewAreMade)
{
    talk(200);
    ASSERT_EQ(chat.messages().size(), 400);
    EXPECT_LT(panel->rowsBuilt(), 40) << "rows that scrolled far away were let go";
    EXPECT_TRUE(inView(399)) << "the newest reply sits at the bottom";

    // A panel opened on the long conversation makes only what it shows.
    ChatPanel& second = openSecond();
    EXPECT_LT(second.rowsBuilt(), 40);
    EXPECT_TRUE(second.rowWidget(399));
    EXPECT_FALSE(second.rowWidget(0));
    // Still, the view is full: the oldest made row starts above its top.
    int oldest = 399;
    while (oldest > 0 && second.rowWidget(oldest - 1)) --oldest;
    // A negative top means the made rows reach past the upper edge, so no blank strip shows above
    // them.
    EXPECT_LT(second.rowWidget(oldest)->mapTo(second.listArea()->viewport(), QPoint(0, 0)).y(), 0);

    // All the way up: the oldest row shows under the header, the newest are gone.
    for (int i = 0; i < 200 && bar()->value() > 0; ++i) bar()->setValue(0);
    // One jump to 0 need not be enough: rows made on the way replace guessed heights by real ones,
    // which can move the value away from 0. The loop repeats the jump until it holds, with a limit
    // so it cannot run forever.
    EXPECT_EQ(bar()->value(), 0);
    ASSERT_TRUE(inView(0));
    EXPECT_EQ(static_cast<UserBubble*>(panel->rowWidget(0))->text(), QStringLiteral("turn 0: 2 eggs and toast"));
    EXPECT_LT(*shownAt(0), 120);
    // Rows are let go at either end, so the number of widgets stays bounded in both directions.
    EXPECT_FALSE(panel->rowWidget(399));
    EXPECT_LT(panel->rowsBuilt(), 40);
}

TEST_F(LongChatTest, ScrollingUpMovesWhatIsInViewByExactlyTheScroll)
{
    talk(60);
    // Step up through rows never made before; their real heights replace
    // the guesses above the view without moving what is shown.
    for (int step = 0; step < 12; ++step) {
        // Chosen anew at each step, since the row from the last step moves down and finally out of
        // view.
        const int anchor = firstInView();
        ASSERT_GE(anchor, 0);
        const int before = *shownAt(anchor);
        const int value = bar()->value();
        // With less than 300 left the bar would stop at 0, and the row would move by less than the
        // step.
        if (value < 300) break;
        bar()->setValue(value - 300);
        ASSERT_TRUE(shownAt(anchor)) << "step " << step;
        // Scrolling up by 300 moves the content down by 300: a row at 40 must end at exactly 340,
        // even if the heights of rows above it were corrected in between.
        EXPECT_EQ(*shownAt(anchor), before + 300) << "step " << step;
    }
}

TEST_F(LongChatTest, RefreshKeepsTheViewTheFocusAndTheSelection)
{
    talk(60);
    // Far enough from the bottom that the newest reply, undone later, lies outside the view.
    bar()->setValue(bar()->value() - 2000);
    // A user's bubble in the middle of the view.
    int pick = -1;
    for (int i = 0; i < chat.messages().size() && pick < 0; ++i)
        if (chat.messages()[i].fromUser && inView(i) && *shownAt(i) > 200) pick = i;
    ASSERT_GE(pick, 0);
    auto* bubble = static_cast<UserBubble*>(panel->rowWidget(pick));
    BubbleText* text = bubble->textView();
    text->setFocus();
    QTextCursor c = text->textCursor();
    // The search is for "2 eg" and not "2", because the turn number can hold a 2 as well: in "turn
    // 12: 2 eggs" the match is at index 9, not at 6.
    const int eggs = int(text->text().indexOf(QStringLiteral("2 eg")));
    c.setPosition(eggs);
    // Moving with KeepAnchor leaves the anchor at the first position, which selects the four
    // characters between.
    c.setPosition(eggs + 4, QTextCursor::KeepAnchor);
    text->setTextCursor(c);
    ASSERT_EQ(text->textCursor().selectedText(), QStringLiteral("2 eg"));
    // Position and bar value are noted before the undo, so any shift it causes shows up as a
    // difference.
    const int at = *shownAt(pick);
    const int value = bar()->value();

    // The newest reply, below the view, is undone: it grows a footer line
    // and the reply before it offers Undo.
    chat.undo(int(chat.messages().size()) - 1);
    ASSERT_TRUE(chat.messages().last().undone);
    // The same pointer is expected: a new widget would lose the focus and the selection, even with
    // the same text.
    EXPECT_EQ(panel->rowWidget(pick), bubble) << "updated in place, not made again";
    EXPECT_EQ(*shownAt(pick), at);
    EXPECT_EQ(QApplication::focusWidget(), text);
    EXPECT_EQ(text->textCursor().selectedText(), QStringLiteral("2 eg"));

    // The shell's refresh (settings, language unchanged) changes nothing either.
    panel->refresh();
    EXPECT_EQ(*shownAt(pick), at);
    EXPECT_EQ(bar()->value(), value);

    // Far away the row with the selection is kept; back there it is the same.
    bar()->setValue(bar()->maximum());
    // Other rows this far from the view are let go. This one holds a selection that would be lost
    // with its widget.
    EXPECT_EQ(panel->rowWidget(pick), bubble);
    EXPECT_EQ(text->textCursor().selectedText(), QStringLiteral("2 eg"));
}

TEST_F(LongChatTest, ScrollBarLooksAsTheStylesOwnAtTheTopTheMiddleAndTheBottom)
{
    talk(30);
    QScrollBar* ours = bar();
    // The scroll area shows its bar for the new range on the next turn of
    // the event loop, before anything is painted.
    QApplication::processEvents();
    ASSERT_TRUE(ours->isVisible());
    ASSERT_GT(ours->height(), 200) << "tall enough to be painted in several bands";
    // The handle's ends in every place against the bands the bar is painted in.
    QList<int> values{ours->maximum(), ours->maximum() / 2, 0};
    // The step is at least 1, since a maximum below 97 would divide to 0 and the loop would not
    // end. A maximum of 970 gives steps of 10.
    for (int v = 0; v <= ours->maximum(); v += std::max(1, ours->maximum() / 97)) values << v;
    for (const int value : values) {
        ours->setValue(value);
        // An ordinary bar gets the same palette, range, steps, value and size, so only the
        // painting can differ. These are read after setValue, because newly made rows can change
        // the range and the value.
        QScrollBar plain(Qt::Vertical);
        plain.setPalette(ours->palette());
        plain.setRange(ours->minimum(), ours->maximum());
        plain.setPageStep(ours->pageStep());
        // The range must be set before the value, which a scroll bar clamps to its current range.
        plain.setSingleStep(ours->singleStep());
        plain.setValue(ours->value());
        plain.resize(ours->size());
        const auto pixels = [](QWidget* w) { return w->grab().toImage().convertToFormat(QImage::Format_ARGB32); };
        EXPECT_EQ(pixels(ours), pixels(&plain)) << "value " << value;
    }
}

TEST_F(LongChatTest, EveryBubbleIsAsTallAsItsWrappedText)
{
    // Long texts wrap in the bubble, short ones do not; rows made as the
    // conversation grows and rows made by a panel opened on it alike.
    talk(12);
    // Longer than a bubble is wide, so at least one of the user's own rows wraps too.
    chat.send(QStringLiteral("2 eggs and toast for breakfast, then a long walk along the river before work"));
    ChatPanel& second = openSecond();
    int wrapped = 0;
    for (ChatPanel* p : {panel, &second}) {
        for (int i = 0; i < chat.messages().size(); ++i) {
            ChatRow* r = p->rowWidget(i);
            // Stays null for a row that is neither kind and for one without a widget, as both
            // casts give null then. The check below tests it first, so r is not touched when it is
            // null.
            BubbleLabel* label = nullptr;
            if (auto* u = qobject_cast<UserBubble*>(r)) label = u->label();
            if (auto* reply = qobject_cast<ReplyRow*>(r)) label = reply->label();
            if (!label || !r->isVisible()) continue;
            // The selectable view, laid out by itself at the label's width,
            // says how tall the text is.
            BubbleText* view = label->view();
            QApplication::processEvents();
            // The document's height divided by the line height gives the number of lines: at 20.25
            // a line, 40.5 is two.
            const int lines = int(std::lround(view->document()->size().height() / BubbleText::lineHeight()));
            wrapped += lines > 1 ? 1 : 0;
            // Heights in pixels are whole, so the text's height is rounded up: two lines of 40.5
            // need 41, and 40 would cut the last one.
            EXPECT_EQ(label->height(), int(std::ceil(view->document()->size().height()))) << "row " << i;
            EXPECT_EQ(view->geometry(), label->rect()) << "row " << i;
        }
    }
    // Without this the test would pass with single lines only and prove nothing about wrapping.
    EXPECT_GE(wrapped, 4) << "texts of several lines were among them";
}

// A bubble's text is painted as its selectable view paints it, and the view
// takes over where the text was.
TEST(BubbleLabel, PaintsAsItsViewAndMakesItOverTheText)
{
    struct Case {
        QString text;
        QColor color, under;
        int width;
        qreal dpr;
    };
    const Case cases[] = {
        {QStringLiteral("Logged breakfast. That is a good start to the day, and there is room left for a big "
                        "lunch.\nAnything else?"),
         QColor(0x1E1B2E), Qt::white, 260, 1},
        {QStringLiteral("2 eggs and toast, turn 12 \u00e9\u00e8 \u4f60\u597d"), Qt::white, QColor(0x6D4AFF), 120, 2},
        {QStringLiteral("Network error"), QColor(0x8A3300), QColor(0xFFE3CF), 300, 1},
    };
    for (const Case& c : cases) {
        QWidget host;
        host.resize(400, 400);
        auto* label = new BubbleLabel(c.text, c.color, &host);
        // The height has to be measured for the same width the label gets, because the width
        // decides where the text wraps.
        label->setGeometry(10, 10, c.width, label->measure(c.width));
        host.show();
        QApplication::processEvents();
        auto shot = [&] {
            QImage img(label->size() * c.dpr, QImage::Format_ARGB32_Premultiplied);
            img.setDevicePixelRatio(c.dpr);
            img.fill(c.under);
            // render() draws child widgets too. Before view() is called this is the label's own
            // painting; afterwards it is what the view shows.
            label->render(&img);
            return img;
        };
        const QImage painted = shot();
        // Painting alone must not make the view, so a long conversation does not pay for an editor
        // in each bubble.
        EXPECT_FALSE(label->madeView());
        BubbleText* view = label->view();
        QApplication::processEvents();
        EXPECT_TRUE(view->isVisible());
        EXPECT_EQ(view->geometry(), label->rect());
        EXPECT_EQ(view->text(), c.text);
        // Exact equality, with no tolerance: the text must not shift by a pixel when the view
        // takes over.
        EXPECT_EQ(shot(), painted) << c.text.toStdString() << " at ratio " << c.dpr;
        // The same picture filled with the background alone. Two blank pictures would have passed
        // the comparison above.
        EXPECT_NE(painted, [&] { QImage e = painted; e.fill(c.under); return e; }()) << "text was painted";
    }

    // The pointer coming over the text makes the view before any press.
    QWidget host;
    host.resize(300, 100);
    auto* label = new BubbleLabel(QStringLiteral("Logged it."), Qt::black, &host);
    label->setGeometry(10, 10, 200, label->measure(200));
    host.show();
    QApplication::processEvents();
    // The event is sent by hand, so the result does not depend on where the real pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(15, 15), QPointF(15, 15));
    QApplication::sendEvent(label, &enter);
    ASSERT_TRUE(label->madeView());
    EXPECT_TRUE(label->madeView()->isVisible());
}

// A press that comes without the pointer passing over first reaches the
// view with the rest of its gesture: a drag selects.
TEST(BubbleLabel, APressMakesTheViewAndItsDragSelects)
{
    QWidget host;
    host.resize(300, 100);
    auto* label = new BubbleLabel(QStringLiteral("Logged breakfast"), Qt::black, &host);
    label->setGeometry(10, 10, 250, label->measure(250));
    host.show();
    QApplication::processEvents();
    const int y = label->height() / 2;
    // At x 1, before the first letter, so the drag starts at the beginning of the text.
    QTest::mousePress(label, Qt::LeftButton, {}, QPoint(1, y));
    ASSERT_TRUE(label->madeView());
    // A move has no button as its cause but names the left one as held; that is what makes it a
    // drag. It goes to the label, where the press began, and the label has to pass it on to the
    // view it has just made.
    QMouseEvent move(QEvent::MouseMove, QPointF(label->width() - 2, y), label->mapToGlobal(QPointF(label->width() - 2, y)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(label, &move);
    QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(label->width() - 2, y));
    // The pointer went from before the first letter to past the last, so the whole text is
    // selected.
    EXPECT_EQ(label->madeView()->textCursor().selectedText(), QStringLiteral("Logged breakfast"));
    EXPECT_TRUE(label->holdsSelection());
    EXPECT_TRUE(label->madeView()->hasFocus()) << "a click gives the text the focus";
}

// Draws with `direct` and with `kept` (twice, the second time from what was
// kept) into canvases at several places within the pixel and pixel ratios;
// the pictures differ by at most 2 in any colour channel.
void expectKeptMatchesDirect(const std::function<void(QPainter&, const QRectF&)>& direct,
                             const std::function<void(QPainter&, const QRectF&)>& kept, QSizeF size)
{
    struct Case {
        qreal dpr;
        QPointF offset;
        QPointF at;
    };
    // Offset and position add up: 7 + 10.25 puts the second box at x 17.25. The cases cover whole,
    // half and odd fractions of a pixel. The third reaches furthest: a box of 17 there ends at
    // 91.3 by 44.15, still inside the 96 by 48 canvas.
    const Case cases[] = {{1, {0, 0}, {4, 3.5}}, {1, {7, 11}, {10.25, 7.75}}, {1, {3, 7}, {71.3, 20.15}}, {2, {3, 5}, {4, 3.5}}};
    for (const Case& c : cases) {
        const QRectF box(c.at, size);
        // The size is given in logical units; at ratio 2 the image has 192 by 96 pixels.
        auto canvas = [&] {
            QImage img(QSize(96, 48) * c.dpr, QImage::Format_ARGB32_Premultiplied);
            img.setDevicePixelRatio(c.dpr);
            img.fill(Qt::white);
            return img;
        };
        // The painters below live in inner blocks, so each has finished before its image is read.
        QImage one = canvas(), other = canvas();
        {
            QPainter p(&one);
            p.setRenderHint(QPainter::Antialiasing);
            p.translate(c.offset);
            direct(p, box);
        }
        for (int twice = 0; twice < 2; ++twice) {
            // Wiped before each round, so the comparison after the loop sees the second drawing
            // only and not two laid over each other.
            other.fill(Qt::white);
            QPainter p(&other);
            p.setRenderHint(QPainter::Antialiasing);
            p.translate(c.offset);
            kept(p, box);
        }
        EXPECT_LE(worstChannel(one, other), 2) << "ratio " << c.dpr << " at " << box.x() << "," << box.y();
        // Compared with an empty canvas, so two drawings that both came out blank cannot pass.
        EXPECT_GT(worstChannel(one, canvas()), 100) << "drawn";
    }
}

// Icons are drawn from kept pictures: the same pixels as the icon drawn
// directly, at any place within the pixel and pixel ratio.
TEST(StrokeIcon, KeptPictureMatchesTheIconDrawnDirectly)
{
    const QString undo = QStringLiteral(R"(<path d="M9 14 4 9l5-5"/><path d="M4 9h11a5 5 0 0 1 0 10h-3"/>)");
    for (const qreal side : {13.0, 17.0})
        expectKeptMatchesDirect(
            [&](QPainter& p, const QRectF& box) {
                // A new renderer for each call, so nothing kept can slip into the reference
                // picture.
                QSvgRenderer(strokeIconSvg(undo, 2.6, QColor(0x4B2FD6)).toUtf8()).render(&p, box);
            },
            [&](QPainter& p, const QRectF& box) { paintStrokeIcon(p, undo, 2.6, QColor(0x4B2FD6), box); },
            QSizeF(side, side));
}

// The card's macro dots come from kept pictures too: outlined circles match
// the circles drawn directly.
TEST(KeptPicture, DotMatchesTheDotDrawnDirectly)
{
    auto dot = [](QPainter& p, const QRectF& r) {
        p.setPen(QPen(argb(palette::ink), 1.2));
        p.setBrush(QColor(0xFFFFD43B));
        p.drawEllipse(r);
    };
    // The size is 8 while the pen is 1.2 wide, so the outline reaches 0.6 past the box. A kept
    // picture cut off at the box would lose that edge.
    expectKeptMatchesDirect(dot,
                            [&](QPainter& p, const QRectF& box) {
                                // The callback draws at the origin with only the box's size; the
                                // place on the canvas is left to paintKept. Drawing at box here
                                // would apply the position twice.
                                paintKept(p, QStringLiteral("test dot"), box,
                                          [&](QPainter& dp) { dot(dp, QRectF(QPointF(0, 0), box.size())); });
                            },
                            QSizeF(8, 8));
}

// The panel's icon controls draw their icon from the kept pictures where an
// icon widget centred in them drew it.
TEST(IconButton, IconAsTheIconWidgetCentredInTheButtonDrewIt)
{
    const QString pencil = QStringLiteral(R"(<path d="M12 20h9M16.5 3.5a2.1 2.1 0 0 1 3 3L7 19l-4 1 1-4Z"/>)");
    const QString camera = QStringLiteral(
        R"(<path d="M4 8h3l2-3h6l2 3h3a1 1 0 0 1 1 1v10a1 1 0 0 1-1 1H4a1 1 0 0 1-1-1V9a1 1 0 0 1 1-1Z"/><circle cx="12" cy="13.5" r="3.5"/>)");
    struct Case {
        QString icon;
        qreal size, stroke, dpr;
    };
    for (const Case& c : {Case{pencil, 20, 2.4, 1}, Case{camera, 26, 1.85, 1}, Case{pencil, 20, 2.4, 2}, Case{camera, 26, 1.85, 2}}) {
        // Pencil and camera differ in size and stroke, and each is tried at ratio 1 and 2.
        IconButton ours(c.icon, QStringLiteral("tip"), {}, c.size, c.stroke);
        QWidget before;
        // The reference has a fixed 44 by 44 size, the same area that is taken from the button, so
        // the two centres can be compared.
        before.setFixedSize(44, 44);
        auto* l = new QHBoxLayout(&before);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(new StrokeIcon(c.icon, c.size, c.stroke, argb(palette::night)), 0, Qt::AlignCenter);
        ours.show();
        before.show();
        QApplication::processEvents();
        // At rest, not under the pointer.
        QEvent leave(QEvent::Leave);
        // The window may open under the real pointer, and the button would then be drawn in its
        // hover look.
        QApplication::sendEvent(&ours, &leave);
        auto shot = [&](QWidget* w) {
            QImage img(QSize(44, 44) * c.dpr, QImage::Format_ARGB32_Premultiplied);
            img.setDevicePixelRatio(c.dpr);
            img.fill(argb(palette::lavender));
            // With DrawChildren alone the widget's own window background is not painted, so the
            // lavender fill stays behind the icon in both pictures.
            w->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
            return img;
        };
        const QImage a = shot(&ours), b = shot(&before);
        EXPECT_LE(worstChannel(a, b), 2) << "size " << c.size << " ratio " << c.dpr;
        // Checks against a plain lavender picture that there is an icon at all.
        EXPECT_GT(worstChannel(a, [&] { QImage e = a; e.fill(argb(palette::lavender)); return e; }()), 100) << "drawn";
    }
}

TEST(BubbleText, LinesAreOnePointThreeFiveTimesTheTextSize)
{
    BubbleText one(QStringLiteral("Logged it."), Qt::black);
    BubbleText three(QStringLiteral("Logged it.\nAnything else?\nBye"), Qt::black);
    EXPECT_DOUBLE_EQ(BubbleText::lineHeight(), 15 * 1.35);
    EXPECT_EQ(one.heightForWidth(300), int(std::ceil(15 * 1.35)));
    // Rounding happens once, on the whole text: three lines are 60.75 and give 61, while rounding
    // each line up would give 63.
    EXPECT_EQ(three.heightForWidth(300), int(std::ceil(3 * 15 * 1.35)));
    EXPECT_TRUE(three.isReadOnly());
    EXPECT_TRUE(three.textInteractionFlags() & Qt::TextSelectableByMouse);
}

TEST_F(PanelTest, EachReplyIsToldToAssistiveToolsOnceAsItArrives)
{
    // Static, so the listener can use the list without capturing anything. It is cleared first
    // because it would keep its content if the test ran twice in one process.
    static QStringList told;
    told.clear();
    setToolsListener([](QAccessibleEvent* e) {
        // Other accessibility events and shows of ordinary widgets are passed over; only what an
        // Announcer says is collected.
        if (e->type() == QAccessible::ObjectShow)
            if (auto* a = qobject_cast<Announcer*>(e->object())) told << a->said();
    });
    ready();
    server.queue = logFood("eggs", 140, "Logged your eggs.");
    type("2 eggs");
    press(Qt::Key_Return);
    ASSERT_TRUE(waitIdle());
    server.queue = logFood("toast", 90, "And the toast.");
    type("toast");
    press(Qt::Key_Return);
    ASSERT_TRUE(waitIdle());
    // A refresh that makes the rows again tells nothing anew.
    panel->refresh();
    // The listener serves the whole process, so it is taken off before later tests show widgets of
    // their own.
    setToolsListener({});
    // The whole list is compared, so a repeated reply, a wrong order or an announced user row
    // would fail.
    EXPECT_EQ(told, (QStringList{QStringLiteral("Logged your eggs."), QStringLiteral("And the toast.")}));
}
