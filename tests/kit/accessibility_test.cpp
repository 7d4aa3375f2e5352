// Custom-painted controls tell assistive tools their name, role and state.
#include "kit/page_widget.h"
#include "kit/ui_widget.h"
#include "kit/ui.h"

#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QTest>
#include <gtest/gtest.h>

using namespace kirro;

// Drives the kit's custom-painted widgets through Qt's accessibility interfaces and through
// simulated keys and clicks, then compares what both routes report. Tests that only read a widget
// build it on the stack and keep one QAccessibleInterface across changes, so the later reads show
// live state. Tests that depend on keyboard focus first show a window and wait until it is active.
// The Listening fixture swaps in a listener that records accessibility events in a list shared by
// the whole process, which it empties before each of its tests.
TEST(Accessibility, ToggleIsANamedCheckBoxThatFollowsItsValue)
{
    QList<bool> asked;
    Toggle toggle(false, [&](bool v) { asked << v; }, QStringLiteral("Sync"));
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&toggle);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::CheckBox);
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Sync"));
    EXPECT_TRUE(a->state().checkable);
    EXPECT_FALSE(a->state().checked);

    // The offscreen platform has no tool listening, so the state is read back.
    toggle.setValue(true);
    EXPECT_TRUE(a->state().checked);

    // The tool's own action and the keyboard ask the owner, as a click does.
    a->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    toggle.show();
    toggle.setFocus();
    QTest::keyClick(&toggle, Qt::Key_Space);
    // The callback only records, so the toggle stays true throughout. The tool's action and the
    // Space key therefore each ask for false; a toggle that flipped itself would have given false,
    // then true.
    EXPECT_EQ(asked, (QList<bool>{false, false}));
    EXPECT_EQ(toggle.focusPolicy(), Qt::StrongFocus);
}

TEST(Accessibility, SegIsATabListWhoseSelectedTabMoves)
{
    int picked = -1;
    Seg<int> seg({0, 1, 2}, 1, [](const int& v) { return QStringLiteral("Tab %1").arg(v); },
                 [&](const int& v) { picked = v; }, {});
    seg.setAccessibleName(QStringLiteral("Range"));
    seg.show();
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&seg);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::PageTabList);
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Range"));
    EXPECT_EQ(a->text(QAccessible::Value), QStringLiteral("Tab 1"));
    // Fatal on purpose: the loop below asks for children 0 to 2 and must not run on a shorter
    // list.
    ASSERT_EQ(a->childCount(), 3);
    for (int i = 0; i < 3; ++i) {
        QAccessibleInterface* c = a->child(i);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->role(), QAccessible::PageTab);
        EXPECT_EQ(c->text(QAccessible::Name), QStringLiteral("Tab %1").arg(i));
        EXPECT_TRUE(c->state().selectable);
        EXPECT_EQ(c->state().selected, i == 1) << i;
        // Parent and index must agree with child(i), because tools walk the tree in both
        // directions.
        EXPECT_EQ(c->parent(), a);
        EXPECT_EQ(a->indexOfChild(c), i);
    }

    seg.setSelected(2);
    EXPECT_TRUE(a->child(2)->state().selected);
    EXPECT_FALSE(a->child(1)->state().selected);
    EXPECT_EQ(a->text(QAccessible::Value), QStringLiteral("Tab 2"));

    // Arrow keys ask for the neighbour; the owner decides.
    seg.setFocus();
    QTest::keyClick(&seg, Qt::Key_Left);
    // Selection was at 2, so Left asks for 1. The callback stores the request without calling
    // setSelected, which leaves the selection at 2 for the next key.
    EXPECT_EQ(picked, 1);
    // Reset to a value that is no option, so that a callback which never runs can be told from one
    // that asks for a tab.
    picked = -1;
    QTest::keyClick(&seg, Qt::Key_Right); // already the last one
    EXPECT_EQ(picked, -1);
}

TEST(Accessibility, UnnamedSegIsNamedByItsLabels)
{
    LayerSwitch sw(Layer::food, {});
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&sw);
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(a->text(QAccessible::Name).isEmpty());
    // The food layer is the third segment, hence child index 2.
    EXPECT_TRUE(a->child(2)->state().selected);
}

namespace {

// Records the keys (modifiers aside) that its children leave unhandled.
struct KeyHost : QWidget {
    QList<int> keys;
    void keyPressEvent(QKeyEvent* e) override
    {
        // QTest sends separate presses for Shift and Control when a click carries those modifiers.
        // Without this filter they would show up in the list beside the key under test.
        if (e->key() != Qt::Key_Shift && e->key() != Qt::Key_Control) keys << e->key();
    }
};

// Two buttons side by side in a window that records unhandled keys. One takes its name from its
// label and the other is given its own, and each has a counter for its taps.
struct PressFixture : testing::Test {
    KeyHost host;
    int moves = 0;
    int copies = 0;
    Press* move = nullptr;
    Press* copy = nullptr;

    void SetUp() override
    {
        PressStyle st;
        st.height = 40;
        st.padding = QMarginsF(14, 0, 14, 0);
        auto* lay = new QHBoxLayout(&host);
        move = new Press(new TextLabel(QStringLiteral("Move")), [this] { ++moves; }, st);
        copy = new Press(new TextLabel(QStringLiteral("Copy")), [this] { ++copies; }, st);
        copy->setAccessibleName(QStringLiteral("Copy them"));
        lay->addWidget(move);
        lay->addWidget(copy);
        // The window's own focus, so that showing it focuses no button.
        host.setFocusPolicy(Qt::StrongFocus);
        // Set before the window is shown, so the host already holds the focus when it becomes
        // active and both buttons start without it.
        host.setFocus();
        host.show();
        QApplication::setActiveWindow(&host);
        // Focus checks only hold in an active window. A fatal failure here also makes GoogleTest
        // skip the test body.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    }

    // The colour on the face's top edge, where the focus ring is drawn.
    static QColor topEdge(Press* p)
    {
        // The face is the box moved down or up by its current offset, so the sample follows the
        // face rather than the widget's own rectangle.
        const QRectF face = p->boxRect().translated(0, p->faceOffset());
        // Samples the horizontal middle, away from the corners, one pixel below the truncated top
        // so that it lands inside the outline. Each call renders the widget anew, so it shows the
        // focus state of that moment.
        return p->grab().toImage().pixelColor(qRound(face.center().x()), int(face.top()) + 1);
    }
};

TEST_F(PressFixture, TabReachesItAndSpaceOrReturnTapsIt)
{
    // A click taps without taking the focus from where it is.
    QTest::mouseClick(copy, Qt::LeftButton, {}, copy->boxRect().center().toPoint());
    EXPECT_EQ(copies, 1);
    EXPECT_FALSE(copy->hasFocus());

    move->setFocus(Qt::TabFocusReason);
    QTest::keyClick(move, Qt::Key_Tab);
    ASSERT_TRUE(copy->hasFocus());
    // The last column is the running total of taps, not the taps per row, so the order of rows
    // matters. The mouse click above left it at 1; Space, Return and keypad Enter raise it to 4,
    // and the remaining rows must leave it there.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        int taps;
    } cases[] = {
        {Qt::Key_Space, Qt::NoModifier, 2},
        {Qt::Key_Return, Qt::NoModifier, 3},
        {Qt::Key_Enter, Qt::KeypadModifier, 4},
        {Qt::Key_Return, Qt::ShiftModifier, 4},
        {Qt::Key_Space, Qt::ControlModifier, 4},
        {Qt::Key_A, Qt::NoModifier, 4},
    };
    for (const auto& c : cases) {
        QTest::keyClick(copy, c.key, c.mods);
        EXPECT_EQ(copies, c.taps) << c.key << " " << c.mods;
    }
    // The keys went to the focused button alone; its neighbour's action never ran.
    EXPECT_EQ(moves, 0);
    // What it does not take goes on to its parents.
    EXPECT_EQ(host.keys, (QList<int>{Qt::Key_Return, Qt::Key_Space, Qt::Key_A}));
}

TEST_F(PressFixture, FocusFromTheKeyboardShowsAsAVioletRing)
{
    const QColor ink = argb(palette::ink);
    const QColor violet = argb(palette::violet);
    EXPECT_EQ(topEdge(move), ink);
    move->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(topEdge(move), violet);
    EXPECT_EQ(topEdge(copy), ink);
    // Tab moves the focus with a keyboard reason, so the ring must leave one button and appear on
    // the other.
    QTest::keyClick(move, Qt::Key_Tab);
    EXPECT_EQ(topEdge(move), ink);
    EXPECT_EQ(topEdge(copy), violet);
    // Focus given by a click or by the program shows no ring.
    move->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(topEdge(move), ink);
    EXPECT_EQ(topEdge(copy), ink);
    // The focus really does move here; only the reason differs from the Tab case.
    copy->setFocus(Qt::OtherFocusReason);
    EXPECT_EQ(topEdge(copy), ink);
}

TEST_F(PressFixture, AssistiveToolsHearANamedButtonTheyCanPress)
{
    QAccessibleInterface* m = QAccessible::queryAccessibleInterface(move);
    QAccessibleInterface* c = QAccessible::queryAccessibleInterface(copy);
    ASSERT_TRUE(m && c);
    EXPECT_EQ(m->role(), QAccessible::Button);
    EXPECT_EQ(c->role(), QAccessible::Button);
    // Without a name of its own, its label names it.
    EXPECT_EQ(m->text(QAccessible::Name), QStringLiteral("Move"));
    // An explicit accessible name wins over the label, which reads just "Copy".
    EXPECT_EQ(c->text(QAccessible::Name), QStringLiteral("Copy them"));
    ASSERT_TRUE(m->actionInterface());
    EXPECT_TRUE(m->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    m->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // The press action runs the same callback as a click, and runs it once.
    EXPECT_EQ(moves, 1);
    move->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(m->state().focused);
}

} // namespace

namespace {

// What the tools were told while a test listens.
QList<std::pair<QAccessible::Event, QObject*>>& heard()
{
    // A function-local static, so the listener can reach it without capturing the fixture. It
    // outlives each test, which is why SetUp clears it.
    static QList<std::pair<QAccessible::Event, QObject*>> list;
    return list;
}

struct Listening : testing::Test {
    // No tool is active offscreen; the kit's listener still sees what it tells.
    void SetUp() override
    {
        heard().clear();
        // Copies out only the type and the object, so nothing here relies on the event outliving
        // the call.
        setToolsListener([](QAccessibleEvent* e) { heard().append({e->type(), e->object()}); });
    }
    // An empty listener stops later tests from adding to the shared list.
    void TearDown() override { setToolsListener({}); }
    // True if the event was heard at least once since the last clear; neither order nor count is
    // checked.
    bool told(QAccessible::Event type, QObject* o) const { return heard().contains(std::pair{type, o}); }
};

} // namespace

TEST_F(Listening, LabelsAndPillsReadAsStaticTextNamedByWhatTheyShow)
{
    TextLabel label(QStringLiteral("Dec 14 – 20"));
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&label);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->role(), QAccessible::StaticText);
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Dec 14 – 20"));
    label.setText(QStringLiteral("Dec 21 – 27"));
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Dec 21 – 27"));
    EXPECT_TRUE(told(QAccessible::NameChanged, &label));

    // A pill is one text, not a value and a caption read apart; its owner
    // may give it a fuller sentence.
    StatPill pill(QStringLiteral("11 / 23"), QStringLiteral("done"));
    QAccessibleInterface* p = QAccessible::queryAccessibleInterface(&pill);
    EXPECT_EQ(p->role(), QAccessible::StaticText);
    // Value and caption are joined by a single space.
    EXPECT_EQ(p->text(QAccessible::Name), QStringLiteral("11 / 23 done"));
    EXPECT_EQ(p->childCount(), 0);
    setSpokenName(&pill, QStringLiteral("11 of 23 done"));
    EXPECT_EQ(p->text(QAccessible::Name), QStringLiteral("11 of 23 done"));

    // The formatter receives the number already turned into text, sign included: -3 arrives as
    // "-3" and becomes "-3 vs last week".
    DiffPill diff(-3, [](const QString& n) { return n + QStringLiteral(" vs last week"); });
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&diff)->text(QAccessible::Name), QStringLiteral("-3 vs last week"));
}

TEST_F(Listening, ANameSetAgainUnchangedTellsNothing)
{
    QWidget w;
    setSpokenName(&w, QStringLiteral("Open at login"));
    EXPECT_TRUE(told(QAccessible::NameChanged, &w));
    // Forgets the first announcement, so the check below can only see the second call.
    heard().clear();
    setSpokenName(&w, QStringLiteral("Open at login"));
    EXPECT_FALSE(told(QAccessible::NameChanged, &w));
}

TEST(Accessibility, TooltipsStayPlainUnlessTheyCouldPassForMarkup)
{
    // Qt guesses whether a tooltip is rich text, so a string with tags would be rendered as
    // markup. Such text is escaped and wrapped in a paragraph to show literally, while plain and
    // empty text passes through unchanged.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"Previous week (Ctrl+[)", "Previous week (Ctrl+[)"},
        {"", ""},
        {"<b>bold</b>", "<p>&lt;b&gt;bold&lt;/b&gt;</p>"},
    };
    for (const auto& c : cases) EXPECT_EQ(tooltipText(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(Accessibility, PagerArrowsAreNamedByThePeriodTheyStep)
{
    Pager pager(QStringLiteral("week"), {}, {}, {});
    QAccessibleInterface* prev = QAccessible::queryAccessibleInterface(pager.previous());
    QAccessibleInterface* next = QAccessible::queryAccessibleInterface(pager.next());
    EXPECT_EQ(prev->text(QAccessible::Name), QStringLiteral("Previous week"));
    EXPECT_EQ(next->text(QAccessible::Name), QStringLiteral("Next week"));
    // The shortcut prefix comes from cmd() instead of being spelled out, so the expected text
    // follows whatever the kit uses.
    EXPECT_EQ(prev->text(QAccessible::Description), QStringLiteral("Previous week (%1[)").arg(cmd()));
    pager.setUnit(QStringLiteral("twelveWeeks"));
    // A change of unit renames the existing buttons, read here through the interface obtained
    // before it.
    EXPECT_EQ(next->text(QAccessible::Name), QStringLiteral("Next 12 weeks"));
}

TEST_F(Listening, ArrowsMoveTheFocusedTabOfASegmentedControl)
{
    // Declared before it is assigned because the callback captures it by reference. The pointer is
    // read only when a tab is asked for, by which time it is set.
    Seg<int>* seg = nullptr;
    seg = new Seg<int>({0, 1, 2}, 0, [](const int& v) { return QStringLiteral("Tab %1").arg(v); },
                       [&](const int& v) { seg->setSelected(v); }, {});
    std::unique_ptr<Seg<int>> owner(seg);
    seg->show();
    QApplication::setActiveWindow(seg);
    ASSERT_TRUE(QTest::qWaitForWindowActive(seg));
    seg->setFocus(Qt::TabFocusReason);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(seg);
    EXPECT_EQ(a->focusChild(), a->child(0));
    // Drops the focus event from setFocus above, so the one checked later must come from the arrow
    // key.
    heard().clear();
    QTest::keyClick(seg, Qt::Key_Right);
    EXPECT_EQ(a->focusChild(), a->child(1));
    EXPECT_TRUE(a->child(1)->state().focused);
    EXPECT_FALSE(a->child(0)->state().focused);
    // The event names the whole control as its object; which tab has the focus is found through
    // focusChild.
    EXPECT_TRUE(told(QAccessible::Focus, seg));
    // A tool presses a tab as a click does.
    a->child(2)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // Pressing the tab goes through the callback, which makes the selection, moving it from 1 to
    // 2.
    EXPECT_EQ(seg->selected(), 2);
}

TEST_F(Listening, AnAnnouncerTellsEachNewTextAsANotification)
{
    QWidget host;
    auto* say = new Announcer(&host);
    host.show();
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(say);
    EXPECT_EQ(a->role(), QAccessible::Notification);
    say->say(QStringLiteral("Logged 2 to-dos."));
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Logged 2 to-dos."));
    EXPECT_TRUE(told(QAccessible::ObjectShow, say));
    EXPECT_TRUE(told(QAccessible::Alert, say));
    EXPECT_EQ(say->focusPolicy(), Qt::NoFocus);
}

namespace {

// before, then a group holding an editor that keeps Tab, then after.
struct TabExitFixture : testing::Test {
    QWidget host;
    QLineEdit* before = nullptr;
    QWidget* group = nullptr;
    QTextEdit* editor = nullptr;
    QLineEdit* after = nullptr;

    void SetUp() override
    {
        auto* lay = new QVBoxLayout(&host);
        before = new QLineEdit;
        group = new QWidget;
        editor = new QTextEdit(group);
        (new QVBoxLayout(group))->addWidget(editor);
        after = new QLineEdit;
        lay->addWidget(before);
        lay->addWidget(group);
        lay->addWidget(after);
        // Installs the ways out of the editor that the tests below exercise: Ctrl+Tab past the
        // group, and Escape onto the group itself.
        giveTabExit(editor, group, group);
        host.show();
        QApplication::setActiveWindow(&host);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
        // Comes last, so each test starts with the caret in the editor and the first key goes
        // there.
        editor->setFocus();
    }
    static void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        // Looks up the focused widget on every call, so a key sent after Escape goes to the group
        // and not to the editor.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(k), mods);
    }
};

} // namespace

TEST_F(TabExitFixture, TabTypesButCtrlTabMovesOnEitherWay)
{
    key(Qt::Key_Tab);
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("\t"));
    key(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_TRUE(after->hasFocus());
    editor->setFocus();
    key(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(before->hasFocus());
    // Still the one tab typed at the start: neither Ctrl shortcut left a character behind.
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("\t"));
}

TEST_F(TabExitFixture, EscapeParksTheFocusAndTabMovesOnFromThere)
{
    key(Qt::Key_Escape);
    EXPECT_TRUE(group->hasFocus());
    key(Qt::Key_Tab);
    // From the parked group, Tab must skip the editor inside it; entering it would trap the
    // keyboard user again.
    EXPECT_TRUE(after->hasFocus());
    editor->setFocus();
    key(Qt::Key_Escape);
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(before->hasFocus());
    // After Escape, Tab and Shift+Tab only move the focus, so nothing was typed.
    EXPECT_TRUE(editor->toPlainText().isEmpty());
}
