/*
 * Drives a RootView through key presses, mouse clicks and window signals, then checks which page,
 * date, chat state and service calls result. A key changes Nav at once, but the sidebar and the
 * page follow in a refresh that runs from the event loop, so tests call spin() before they look at
 * widgets. Tests that depend on today's date set a FakeClock before they build a Shell. The last
 * tests leave the shell out and check Press, Toggle and Sticker on their own.
 */
#include "shell/root_view.h"
#include "kit/ui_widget.h"
#include "platform/window_manager.h"
#include "../support/fake_window.h"

#include "base/clock.h"

#include <QApplication>
#include <QKeySequence>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace kirro;
using kirro::fakes::FakeWindow;

namespace {

// Order of the members matters: host is declared after window, nav and calls, so it is destroyed
// first and takes its child root with it while everything root points to still exists.
struct Shell {
    FakeWindow window;
    Nav nav{QDate(2025, 2, 10)};
    QStringList calls;
    QWidget host;
    RootView* root;

    explicit Shell(ShellServices extra = {})
    {
        // Hooks the caller passes in are kept, except save, reload and syncSoon, which are
        // replaced here so that calls records them in the order they ran.
        ShellServices s = std::move(extra);
        s.save = [this] { calls << "save"; };
        s.reload = [this] { calls << "reload"; };
        s.syncSoon = [this] { calls << "syncSoon"; };
        root = new RootView(&nav, &window, s, &host);
        host.resize(1280, 860);
        root->resize(1280, 860);
        host.show();
        root->setFocus();
    }

    // Ctrl is the default modifier because the shell's shortcuts need it. With another widget in
    // to, the key starts there and reaches root only if that widget ignores it and root is among
    // its parents.
    void key(int k, Qt::KeyboardModifiers m = Qt::ControlModifier, QWidget* to = nullptr)
    {
        QTest::keyClick(to ? to : root, Qt::Key(k), m);
    }
};

void spin()
{
    // More than one pass, so that work queued by a queued refresh gets its turn too.
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

} // namespace

TEST(Shell, WindowFocusReloadsStoreThenAsksSyncToRun)
{
    Shell s;
    emit s.window.focused();
    EXPECT_EQ(s.calls, (QStringList{"reload", "syncSoon"}));
    emit s.window.blurred();
    // Still the two entries from gaining focus: losing it adds no call.
    EXPECT_EQ(s.calls.size(), 2);
}

TEST(Shell, CloseSavesFirstThenHidesFromTaskSwitcher)
{
    Shell s;
    s.key(Qt::Key_W);
    EXPECT_EQ(s.window.closes, 1);
    // The whole list is compared, so closing must save exactly once and must neither reload nor
    // ask for a sync.
    EXPECT_EQ(s.calls, QStringList{"save"});
    EXPECT_FALSE(s.window.visible);
    EXPECT_TRUE(s.window.skip);
}

TEST(Shell, PageShortcutsMoveTheSidebarHighlight)
{
    Shell s;
    // Week comes last, straight after Settings, so that its key has to change the page to pass.
    const std::pair<int, Screen> cases[] = {
        {Qt::Key_2, Screen::month}, {Qt::Key_3, Screen::year}, {Qt::Key_4, Screen::trends},
        {Qt::Key_Comma, Screen::settings}, {Qt::Key_1, Screen::week},
    };
    for (auto [k, screen] : cases) {
        s.key(k);
        // Nav already holds the new page here; the highlight changes only with the refresh this
        // lets run.
        spin();
        EXPECT_EQ(s.nav.screen(), screen);
        EXPECT_TRUE(s.root->sidebar()->entry(screen)->selected());
        // Checks that the old entry went dark as well, so that just one of the five is lit.
        for (Screen other : {Screen::week, Screen::month, Screen::year, Screen::trends, Screen::settings}) {
            if (other == screen) continue;
            EXPECT_FALSE(s.root->sidebar()->entry(other)->selected());
        }
    }
    // Training and Food light up the Week entry.
    s.nav.go(Screen::food);
    spin();
    EXPECT_TRUE(s.root->sidebar()->entry(Screen::week)->selected());
    // Shift or Alt with the key does nothing.
    s.key(Qt::Key_2, Qt::ControlModifier | Qt::ShiftModifier);
    s.key(Qt::Key_2, Qt::ControlModifier | Qt::AltModifier);
    // Had either key counted as Ctrl+2, the page would now be Month.
    EXPECT_EQ(s.nav.screen(), Screen::food);
}

TEST(Shell, TheFirstRunFlowShowsWithoutASidebarWhichComesWithTheShell)
{
    // Shared between the test and the hook, so that changing the value later changes what the
    // shell is told on its next refresh.
    auto onboarded = std::make_shared<bool>(false);
    // Turns null by itself if the shell deletes the flow, which lets the later check accept a flow
    // that is either deleted or merely hidden.
    QPointer<QWidget> flow;
    ShellServices services;
    services.onboarded = [onboarded] { return *onboarded; };
    // The callback handed to the flow is ignored; the test ends the first run by setting the flag
    // and asking for a refresh.
    services.onboarding = [&flow](std::function<void(bool)>) { return (flow = new QWidget).data(); };
    Shell s(services);
    spin();
    ASSERT_TRUE(flow);
    EXPECT_TRUE(flow->isVisible());
    EXPECT_FALSE(s.root->shell()->isVisible());
    // There is no sidebar object at all during the first run, so code that calls sidebar() then
    // has to expect null.
    EXPECT_EQ(s.root->sidebar(), nullptr);

    *onboarded = true;
    s.root->scheduleRefresh();
    spin();
    EXPECT_FALSE(flow && flow->isVisible());
    SidebarView* side = s.root->sidebar();
    ASSERT_TRUE(side);
    EXPECT_TRUE(side->isVisible());
    // On the left of the page, full height, its entry for the shown page lit.
    EXPECT_EQ(side->geometry().topLeft(), QPoint(0, 0));
    EXPECT_EQ(side->height(), s.root->height());
    EXPECT_GT(side->width(), 0);
    EXPECT_TRUE(side->entry(Screen::week)->selected());
}

TEST(Shell, EveryEntryOfTheShortcutTable)
{
    // Fixes today at 10 February 2025, so the key for the next month, pressed on 17 January, lands
    // in the current month and selects the 10th, not the 1st.
    FakeClock clock;
    clock.setLocal(QDateTime(QDate(2025, 2, 10), QTime(9, 30)));
    struct Case {
        int key;
        Screen screen;   // shown after the key
        QDate date;      // selected after the key
        bool chat;       // chat panel open after the key
        int closes;      // close requests after the key
    };
    // From the Month page on 17 January 2025, chat closed.
    const QDate from(2025, 1, 17);
    const Case cases[] = {
        {Qt::Key_BracketLeft, Screen::month, QDate(2024, 12, 1), false, 0},
        {Qt::Key_BracketRight, Screen::month, QDate(2025, 2, 10), false, 0},
        {Qt::Key_T, Screen::month, QDate(2025, 2, 10), false, 0},
        {Qt::Key_1, Screen::week, from, false, 0},
        {Qt::Key_2, Screen::month, from, false, 0},
        {Qt::Key_3, Screen::year, from, false, 0},
        {Qt::Key_4, Screen::trends, from, false, 0},
        {Qt::Key_Comma, Screen::settings, from, false, 0},
        {Qt::Key_W, Screen::month, from, false, 1},
        {Qt::Key_J, Screen::month, from, true, 0},
        // Training and Food have no shortcut; neither has anything else.
        {Qt::Key_5, Screen::month, from, false, 0},
        {Qt::Key_6, Screen::month, from, false, 0},
        {Qt::Key_Y, Screen::month, from, false, 0},
    };
    for (const Case& c : cases) {
        // A new shell for each row, so that an opened chat or a counted close does not carry over
        // into the next one.
        Shell s;
        s.nav.go(Screen::month, from);
        s.key(c.key);
        SCOPED_TRACE(QKeySequence(c.key).toString().toStdString());
        EXPECT_EQ(s.nav.screen(), c.screen);
        EXPECT_EQ(s.nav.date(), c.date);
        EXPECT_EQ(s.root->chatOpen(), c.chat);
        EXPECT_EQ(s.window.closes, c.closes);
        // Without Ctrl, or with Shift, Meta or Alt added, no entry answers.
        Shell other;
        // Starts from the same page and date as the first shell, so anything that differs
        // afterwards was caused by a key with the wrong modifiers.
        other.nav.go(Screen::month, from);
        for (Qt::KeyboardModifiers m : {Qt::KeyboardModifiers(Qt::NoModifier), Qt::ControlModifier | Qt::ShiftModifier,
                 Qt::ControlModifier | Qt::MetaModifier, Qt::ControlModifier | Qt::AltModifier})
            other.key(c.key, m);
        EXPECT_EQ(other.nav.screen(), Screen::month);
        EXPECT_EQ(other.nav.date(), from);
        EXPECT_FALSE(other.root->chatOpen());
        EXPECT_EQ(other.window.closes, 0);
    }
}

TEST(Shell, UndoKeyWithNothingToUndoIsLeftUnhandled)
{
    ShellServices extra;
    extra.outlineUndo = [](bool) { return false; };
    Shell s(extra);
    // Built by hand because keyClick does not give back the event, and the test needs its accepted
    // flag.
    QKeyEvent z(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier);
    QApplication::sendEvent(s.root, &z);
    EXPECT_FALSE(z.isAccepted());
}

TEST(Shell, NotificationsCoalesceIntoOneRefreshPerTurn)
{
    Shell s;
    // Lets the refresh left over from building the shell run first, or it would be counted with
    // the ones below.
    spin();
    const int before = s.root->refreshCount();
    s.nav.setDate(QDate(2025, 1, 1));
    s.nav.setDate(QDate(2025, 1, 2));
    s.nav.go(Screen::month);
    spin();
    // Three changes, one of them a change of page, add one refresh and not three.
    EXPECT_EQ(s.root->refreshCount(), before + 1);
}

TEST(Shell, StepTableWithDrivenClock)
{
    FakeClock clock;
    clock.setLocal(QDateTime(QDate(2025, 2, 10), QTime(9, 30))); // a Monday
    struct Case {
        Screen screen;
        QDate from;
        int key;
        QDate to;
    };
    const int prev = Qt::Key_BracketLeft, next = Qt::Key_BracketRight;
    // Trends steps by 84 days: 12 February plus 84 is 7 May, minus 84 is 20 November. Settings
    // steps by 7 days, Training and Food by one. Going back a week from Wednesday 19 February
    // gives Monday the 10th, which is today, and not Sunday the 16th.
    const Case cases[] = {
        // Month: landing on the current month selects today, others their 1st.
        {Screen::month, QDate(2025, 1, 17), next, QDate(2025, 2, 10)},
        {Screen::month, QDate(2025, 2, 10), next, QDate(2025, 3, 1)},
        {Screen::month, QDate(2025, 2, 10), prev, QDate(2025, 1, 1)},
        {Screen::month, QDate(2025, 1, 31), prev, QDate(2024, 12, 1)},
        // Year: the 1st of the same month.
        {Screen::year, QDate(2024, 1, 31), next, QDate(2025, 1, 1)},
        {Screen::year, QDate(2024, 2, 29), prev, QDate(2023, 2, 1)},
        // Week: Sunday going back, Monday going on, today in the current week.
        {Screen::week, QDate(2025, 2, 19), prev, QDate(2025, 2, 10)},
        {Screen::week, QDate(2025, 2, 12), prev, QDate(2025, 2, 9)},
        {Screen::week, QDate(2025, 2, 12), next, QDate(2025, 2, 17)},
        {Screen::trends, QDate(2025, 2, 12), next, QDate(2025, 5, 7)},
        {Screen::trends, QDate(2025, 2, 12), prev, QDate(2024, 11, 20)},
        {Screen::settings, QDate(2025, 2, 12), next, QDate(2025, 2, 19)},
        {Screen::training, QDate(2025, 3, 1), prev, QDate(2025, 2, 28)},
        {Screen::food, QDate(2025, 2, 28), next, QDate(2025, 3, 1)},
    };
    // One shell serves all rows, since go() sets both the page and the date before each key.
    Shell s;
    for (const Case& c : cases) {
        s.nav.go(c.screen, c.from);
        s.key(c.key);
        EXPECT_EQ(s.nav.date(), c.to) << screenName(c.screen).toStdString() << " " << c.from.toString().toStdString();
        EXPECT_EQ(s.nav.screen(), c.screen);
    }
    // Auto-repeat keeps stepping; Shift or Meta with the key does not.
    s.nav.go(Screen::settings, QDate(2025, 2, 12));
    // The last argument marks the event as auto-repeat, which keyClick has no way to set.
    QKeyEvent repeat(QEvent::KeyPress, next, Qt::ControlModifier, QString(), true);
    QApplication::sendEvent(s.root, &repeat);
    EXPECT_EQ(s.nav.date(), QDate(2025, 2, 19));
    s.key(next, Qt::ControlModifier | Qt::ShiftModifier);
    s.key(next, Qt::ControlModifier | Qt::MetaModifier);
    // Each of the two keys would have added 7 days if it had counted.
    EXPECT_EQ(s.nav.date(), QDate(2025, 2, 19));
}

TEST(Shell, TextFieldsKeepTheirOwnUndoAndKeysTheyHandle)
{
    int undos = 0, redos = 0;
    ShellServices extra;
    // The flag is false for Ctrl+Z and true with Shift added. Returning true tells the shell that
    // the step was handled.
    extra.outlineUndo = [&](bool redo) {
        (redo ? redos : undos)++;
        return true;
    };
    Shell s(extra);
    s.key(Qt::Key_Z);
    s.key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(undos, 1);
    EXPECT_EQ(redos, 1);

    // A child of root, so that keys the field ignores travel up to the shell.
    auto* field = new QLineEdit(s.root);
    field->show();
    field->setFocus();
    s.key(Qt::Key_Z, Qt::ControlModifier, field);
    // Unchanged, because the field took Ctrl+Z for itself and the hook was not called.
    EXPECT_EQ(undos, 1);
    // Keys the field ignores still reach the shell.
    s.key(Qt::Key_2, Qt::ControlModifier, field);
    EXPECT_EQ(s.nav.screen(), Screen::month);
}

TEST(Shell, StrayKeysWorkWithoutFocusButNotInPopover)
{
    Shell s;
    s.host.activateWindow();
    s.host.setFocus(); // the focus sits above the shell
    // An ignored key travels from child to parent, never down, so this one does not reach root by
    // the usual route; the shell has to pick it up from above.
    QTest::keyClick(&s.host, Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(s.nav.screen(), Screen::month);
    EXPECT_EQ(s.host.focusWidget(), s.root); // the shell takes the focus back

    s.nav.setPopover(true);
    s.host.setFocus();
    QTest::keyClick(&s.host, Qt::Key_3, Qt::ControlModifier);
    // With the popover open the same kind of stray key is left alone; otherwise the page would be
    // Year.
    EXPECT_EQ(s.nav.screen(), Screen::month);
}

TEST(Shell, ChatToggleFlipsAndJumpsWithReducedMotion)
{
    Shell s;
    s.key(Qt::Key_J);
    EXPECT_TRUE(s.root->chatOpen());
    // Read straight after the key without spin(), so chatIn must reach its end value during the
    // key press: 1 for open, 0 for closed.
    EXPECT_EQ(s.root->chatIn(), 1);
    s.key(Qt::Key_J);
    EXPECT_FALSE(s.root->chatOpen());
    EXPECT_EQ(s.root->chatIn(), 0);
}

TEST(Shell, SidebarTapsAndStreakSticker)
{
    Shell s;
    s.nav.go(Screen::week, QDate(2025, 2, 12));
    // With no first-run hook the sidebar exists as soon as the shell is built, so no spin() is
    // needed before using it.
    QTest::mouseClick(s.root->sidebar()->entry(Screen::trends), Qt::LeftButton);
    EXPECT_EQ(s.nav.screen(), Screen::trends);
    QTest::mouseClick(s.root->sidebar()->streakSticker(), Qt::LeftButton);
    EXPECT_EQ(s.nav.screen(), Screen::year);
    EXPECT_EQ(s.nav.layer(), Layer::training);
    // The sticker changes the page and the layer but leaves the selected date alone.
    EXPECT_EQ(s.nav.date(), QDate(2025, 2, 12));
}

// ---- kit widgets ----------------------------------------------------------

TEST(Press, TapsHoverAndCancel)
{
    QWidget host;
    int taps = 0;
    PressStyle st;
    st.drop = 3;
    st.lift = 1;
    st.height = 46;
    st.radius = 14;
    auto* label = new TextLabel("Today", t(16, 800));
    auto* press = new Press(label, [&] { ++taps; }, st, &host);
    press->resize(press->sizeHint());
    host.show();
    const QPoint mid = press->rect().center();

    QTest::mousePress(press, Qt::LeftButton, {}, mid);
    EXPECT_TRUE(press->pressed());
    EXPECT_EQ(press->box().drop, 0); // the face sits on its shadow
    // The face moves down by the whole drop of 3 while the shadow shrinks from 3 to 0, so the
    // lower edge stays where it was.
    EXPECT_EQ(press->faceOffset(), 3);
    QTest::mouseRelease(press, Qt::LeftButton, {}, mid);
    EXPECT_EQ(taps, 1);
    EXPECT_FALSE(press->pressed());
    EXPECT_EQ(press->box().drop, 3);

    // Leaving while held returns to rest at once and does not tap.
    QTest::mousePress(press, Qt::LeftButton, {}, mid);
    // Says that the left button is still held while the pointer is outside, which is what makes
    // this a cancelled press and not a plain hover move.
    QMouseEvent move(QEvent::MouseMove, QPointF(-20, -20), press->mapToGlobal(QPointF(-20, -20)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(press, &move);
    EXPECT_FALSE(press->pressed());
    EXPECT_FALSE(press->hovered());
    EXPECT_EQ(press->faceOffset(), 0);
    QTest::mouseRelease(press, Qt::LeftButton, {}, QPoint(-20, -20));
    EXPECT_EQ(taps, 1);

    // A press in the rounded-off corner misses.
    QTest::mouseClick(press, Qt::LeftButton, {}, QPoint(0, 1));
    // The point is inside the widget's rectangle but outside its shape. For a corner of radius 14
    // at the origin the arc's centre is (14, 14), and (0, 1) lies about 19 away from it.
    EXPECT_EQ(taps, 1);

    const QPointF at(mid);
    QEnterEvent enter(at, at, press->mapToGlobal(at));
    QApplication::sendEvent(press, &enter);
    EXPECT_TRUE(press->hovered());
    // Hovering raises the face by the lift of 1, hence the minus sign; the drop stays at 3.
    EXPECT_EQ(press->faceOffset(), -1);
    EXPECT_EQ(press->box().drop, 3);
}

TEST(Toggle, ReportsTheOppositeUntilItsOwnerRebuilds)
{
    QList<bool> got;
    Toggle toggle(false, [&](bool v) { got << v; }, "Sync");
    toggle.show();
    QTest::mouseClick(&toggle, Qt::LeftButton);
    QTest::mouseClick(&toggle, Qt::LeftButton);
    // Both clicks report true because a click does not change the toggle's own value. Only
    // setValue does, after which a click reports false.
    EXPECT_EQ(got, (QList<bool>{true, true}));
    toggle.setValue(true);
    QTest::mouseClick(&toggle, Qt::LeftButton);
    EXPECT_EQ(got.last(), false);
}

TEST(Sticker, TiltTurnsPaintingButNotLayout)
{
    StickerStyle st;
    st.padding = QMarginsF(10, 10, 10, 10);
    Sticker flat(st);
    flat.contentLayout()->addWidget(new TextLabel("Streak", t(20, 800)));
    // Only the tilt differs between the two stickers, so any difference between their images comes
    // from it.
    st.tilt = -1;
    Sticker turned(st);
    turned.contentLayout()->addWidget(new TextLabel("Streak", t(20, 800)));
    flat.resize(flat.sizeHint());
    turned.resize(turned.sizeHint());
    EXPECT_EQ(flat.boxRect().size(), turned.boxRect().size());

    const QImage a = flat.grab().toImage(), b = turned.grab().toImage();
    // Upright: the ring's top edge is level; turned anticlockwise the right end rises.
    const QRectF box = turned.boxRect();
    // Counts a pixel as ink when its grey value, from 0 for black to 255 for white, is under 100.
    auto inkAt = [](const QImage& img, int x, int y) { return qGray(img.pixel(x, y)) < 100; };
    const int yTop = int(box.top()) + 1;
    // Looks along the top row of the box, 12 pixels in from each end. It fails only when the left
    // end is inked and the right is not, which would be a clockwise turn.
    EXPECT_TRUE(inkAt(b, int(box.right()) - 12, yTop - 1) || !inkAt(b, int(box.left()) + 12, yTop - 1));
    EXPECT_NE(a, b);
}
