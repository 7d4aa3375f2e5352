// What a screen reader and a keyboard user meet on the real root view, read
// through Qt's accessibility interfaces (no bus): every page's controls and
// texts have names in the interface language, Tab walks the week page into
// today's outline, and ticking a to-do there is told on the focused object.
#include "shell/root_view.h"

#include "assistant/kirro_avatar_view.h"
#include "editor/outline_view.h"
#include "kit/page_widget.h"
#include "kit/ui.h"
#include "kit/ui_widget.h"
#include "l10n/app_localizations.h"
#include "store/i18n.h"
#include "store/store.h"
#include "views/week_side_view.h"
#include "views/week_view.h"
#include "../support/root_scenario.h"

#include <QAccessible>
#include <QApplication>
#include <QScrollArea>
#include <QTest>
#include <QTextEdit>
#include <gtest/gtest.h>

using namespace kirro;
using kirro::scenario::settle;

namespace {

const QDate kToday(2025, 2, 12); // a Wednesday

// What the tools were told, kept while a test listens.
struct Told {
    QAccessible::Event type;
    QObject* object;
    int child;
    bool checkedChanged;
};
QList<Told>& told()
{
    static QList<Told> list;
    return list;
}
void listen(QAccessibleEvent* e)
{
    bool checked = false;
    if (e->type() == QAccessible::StateChanged) checked = static_cast<QAccessibleStateChangeEvent*>(e)->changedStates().checked;
    told().append({e->type(), e->object(), e->child(), checked});
}

bool isControl(QAccessible::Role r)
{
    switch (r) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::PageTab:
    case QAccessible::PageTabList:
    case QAccessible::EditableText:
    case QAccessible::ComboBox:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::ListItem:
    case QAccessible::List:
    case QAccessible::Link:
    case QAccessible::ProgressBar:
    case QAccessible::StaticText:
        return true;
    default:
        return false;
    }
}

QString describe(QAccessibleInterface* a)
{
    QString what = QStringLiteral("role %1").arg(int(a->role()));
    if (QObject* o = a->object()) what += QStringLiteral(" %1 '%2'").arg(o->metaObject()->className(), o->objectName());
    return what;
}

// Every shown node of the tree under a that a tool would read without a
// name, or whose name or description carries markup.
void unnamed(QAccessibleInterface* a, QStringList& out, int depth = 0)
{
    if (!a || !a->isValid() || depth > 60) return;
    if (a->state().invisible) return;
    const QString name = a->text(QAccessible::Name).trimmed();
    if (isControl(a->role()) && name.isEmpty()) out << describe(a);
    for (QAccessible::Text t : {QAccessible::Name, QAccessible::Description})
        if (a->text(t).contains(QLatin1String("<p")) || a->text(t).contains(QLatin1String("</")))
            out << describe(a) + QStringLiteral(" markup: ") + a->text(t);
    for (int i = 0; i < a->childCount(); ++i) unnamed(a->child(i), out, depth + 1);
}

// A Tab stop that a tool hears as nothing: no name, or a mere container.
bool silent(QWidget* w)
{
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    return !a || a->text(QAccessible::Name).trimmed().isEmpty() || a->role() == QAccessible::Client;
}

struct A11yScenario : scenario::RootScenario, ::testing::WithParamInterface<const char*> {
    A11yScenario() : RootScenario(kToday) {}

    void SetUp() override
    {
        RootScenario::SetUp();
        useLanguage(resolveLanguage(QString::fromLatin1(GetParam())));
        told().clear();
        setToolsListener(listen);
        Store seeded(dir.path());
        Day& day = seeded.day(kToday);
        day.items = {Item("Pay rent"), Item("Bring the bank letter", Item::Opts{.depth = 1}),
                     Item("Called Anna", Item::Opts{.done = true}), Item("Rain all day", Item::Opts{.note = true})};
        day.training = QStringLiteral("Push-ups 10 8 6\nSquat 5x5 60kg");
        day.food = QStringLiteral("Lunch\nrice 610kcal");
        seeded.changed(WeekId::of(kToday));
        seeded.save();
    }

    void TearDown() override
    {
        close();
        setToolsListener({});
        useLanguage(resolveLanguage(QStringLiteral("en")));
    }

    WeekView* week() const { return shell->root->pageArea(Screen::week)->findChild<WeekView*>(); }
    Outline* todayOutline() const
    {
        for (Outline* o : week()->findChildren<Outline*>())
            if (o->date() == kToday) return o;
        return nullptr;
    }
    static void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QWidget* w = QApplication::focusWidget();
        ASSERT_TRUE(w);
        QTest::keyClick(w, Qt::Key(k), mods);
        settle();
    }
};

TEST_P(A11yScenario, EveryPageNamesItsControlsAndTexts)
{
    ASSERT_NO_FATAL_FAILURE(open(QSize(1300, 900)));
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&shell->host);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->role(), QAccessible::Window);
    EXPECT_FALSE(window->text(QAccessible::Name).isEmpty());

    for (Screen s : {Screen::week, Screen::month, Screen::year, Screen::trends, Screen::settings, Screen::training,
                     Screen::food}) {
        shell->nav.go(s);
        settle();
        QStringList found;
        unnamed(window, found);
        // Tab stops that say nothing, and painted texts that cannot be read.
        for (QWidget* w : shell->host.findChildren<QWidget*>()) {
            if (!w->isVisible()) continue;
            if ((w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() && silent(w))
                found << QStringLiteral("silent stop %1 '%2'").arg(w->metaObject()->className(), w->objectName());
            if (auto* l = qobject_cast<TextLabel*>(w); l && !l->text().trimmed().isEmpty()) {
                QAccessibleInterface* a = QAccessible::queryAccessibleInterface(l);
                if (!a || a->text(QAccessible::Name).isEmpty()) found << QStringLiteral("unread text ") + l->text();
            }
        }
        EXPECT_TRUE(found.isEmpty()) << "screen " << int(s) << ":\n" << found.join(QLatin1Char('\n')).toStdString();
    }

    // The sidebar's entries are named buttons, the shown page's selected.
    shell->nav.go(Screen::month);
    settle();
    SidebarView* side = shell->root->sidebar();
    QAccessibleInterface* month = QAccessible::queryAccessibleInterface(side->entry(Screen::month));
    QAccessibleInterface* weekEntry = QAccessible::queryAccessibleInterface(side->entry(Screen::week));
    EXPECT_EQ(month->text(QAccessible::Name), l10n().appNavMonth());
    EXPECT_TRUE(month->state().selected);
    EXPECT_FALSE(weekEntry->state().selected);
    EXPECT_TRUE(side->entry(Screen::month)->focusPolicy() & Qt::TabFocus);

    // The pager's arrows are named by the period they step; tooltips are plain.
    auto* pager = shell->root->pageArea(Screen::month)->findChild<Pager*>();
    ASSERT_TRUE(pager);
    QAccessibleInterface* prev = QAccessible::queryAccessibleInterface(pager->previous());
    EXPECT_EQ(prev->text(QAccessible::Name), l10n().uiPagerPreviousName(QStringLiteral("month")));
    EXPECT_EQ(prev->text(QAccessible::Description), l10n().uiPagerPrevious(QStringLiteral("month"), cmd() + "["));
}

TEST_P(A11yScenario, TabReachesTodaysOutlineWhereCtrlEnterTicksTheFocusedToDo)
{
    ASSERT_NO_FATAL_FAILURE(open(QSize(1300, 900)));
    Outline* outline = todayOutline();
    ASSERT_TRUE(outline);
    shell->root->setFocus();
    settle();

    // Forward Tab from the window: every stop says something, and the first
    // row of today's outline comes before the week's notes.
    QList<QWidget*> stops;
    for (int i = 0; i < 60; ++i) {
        key(Qt::Key_Tab);
        QWidget* w = QApplication::focusWidget();
        ASSERT_TRUE(w);
        if (outline->isAncestorOf(w)) break;
        ASSERT_FALSE(stops.contains(w)) << "Tab went round without reaching the outline";
        EXPECT_FALSE(silent(w)) << w->metaObject()->className();
        stops << w;
    }
    QWidget* row = QApplication::focusWidget();
    ASSERT_TRUE(outline->isAncestorOf(row));
    SidebarView* side = shell->root->sidebar();
    EXPECT_EQ(stops.indexOf(side->entry(Screen::week)), 0); // the window itself is no stop
    EXPECT_LT(stops.indexOf(side->entry(Screen::trends)), stops.indexOf(side->entry(Screen::settings)));
    EXPECT_TRUE(stops.contains(week()->pager()->previous()));
    EXPECT_TRUE(stops.contains(week()->dayButtons().last()));
    NotesEdit* notes = week()->side()->notes()->edit();
    EXPECT_FALSE(stops.contains(notes));

    // The focused field says kind, level and state, and reads the text.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(row);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->role(), QAccessible::EditableText);
    EXPECT_EQ(a->text(QAccessible::Name), l10n().outlineRowTodo(1));
    EXPECT_TRUE(a->state().checkable);
    EXPECT_FALSE(a->state().checked);
    ASSERT_TRUE(a->textInterface());
    EXPECT_EQ(a->textInterface()->text(0, a->textInterface()->characterCount()), QStringLiteral("Pay rent"));

    // Down to the nested one: its level is 2.
    key(Qt::Key_Down);
    a = QAccessible::queryAccessibleInterface(QApplication::focusWidget());
    EXPECT_EQ(a->text(QAccessible::Name), l10n().outlineRowTodo(2));
    key(Qt::Key_Up);

    told().clear();
    row = QApplication::focusWidget();
    key(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(shell->store.day(kToday).items[0].done);
    EXPECT_EQ(QApplication::focusWidget(), row);
    a = QAccessible::queryAccessibleInterface(row);
    EXPECT_TRUE(a->state().checked);
    EXPECT_EQ(a->text(QAccessible::Name), l10n().outlineRowTodoDone(1));
    bool stateTold = false;
    for (const Told& t : told())
        if (t.object == row && t.type == QAccessible::StateChanged && t.checkedChanged) stateTold = true;
    EXPECT_TRUE(stateTold);

    // Tab inside the outline indents; Ctrl+Tab leaves it for the side column.
    key(Qt::Key_Tab);
    EXPECT_EQ(shell->store.day(kToday).items[0].depth, 0); // the first row cannot go deeper
    key(Qt::Key_Down);
    key(Qt::Key_Tab, Qt::ControlModifier);
    QWidget* after = QApplication::focusWidget();
    ASSERT_TRUE(after);
    EXPECT_FALSE(outline->isAncestorOf(after) || after == outline);
    EXPECT_EQ(shell->store.day(kToday).items[1].depth, 1);

    // Shift+Tab comes back into the outline at its empty last row.
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), outline->rowEditor(-1));
    // Escape leaves the row for the outline, and Tab then moves on.
    key(Qt::Key_Escape);
    EXPECT_EQ(QApplication::focusWidget(), outline);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(outline)->text(QAccessible::Name), l10n().outlineRows());
    key(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), after);
}

TEST_P(A11yScenario, TheWeekNotesKeepTabButLetCtrlTabAndEscapeOut)
{
    ASSERT_NO_FATAL_FAILURE(open(QSize(1300, 900)));
    NotesCard* card = week()->side()->notes();
    NotesEdit* notes = card->edit();
    notes->setFocus(Qt::MouseFocusReason);
    settle();
    key(Qt::Key_A);
    key(Qt::Key_Tab);
    EXPECT_EQ(notes->toPlainText(), QStringLiteral("a\t"));
    EXPECT_TRUE(notes->hasFocus());

    key(Qt::Key_Tab, Qt::ControlModifier);
    QWidget* after = QApplication::focusWidget();
    EXPECT_TRUE(after && after != notes && !card->isAncestorOf(after));

    notes->setFocus(Qt::MouseFocusReason);
    key(Qt::Key_Escape);
    EXPECT_EQ(QApplication::focusWidget(), card);
    EXPECT_FALSE(silent(card));
    key(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), after);
    EXPECT_EQ(notes->toPlainText(), QStringLiteral("a\t"));
}

TEST(SidebarTabOrder, TheChatButtonComesBetweenTheCalendarEntriesAndSettings)
{
    Nav nav(kToday);
    SidebarView side(&nav);
    Settings settings(QStringLiteral("/nonexistent/settings.json"));
    side.setChat(&settings, [] {});
    QList<QWidget*> order;
    for (QWidget* w = side.nextInFocusChain(); w != &side; w = w->nextInFocusChain())
        if ((w->focusPolicy() & Qt::TabFocus) && side.isAncestorOf(w)) order << w;
    const QList<QWidget*> want = {side.entry(Screen::week),   side.entry(Screen::month),
                                  side.entry(Screen::year),   side.entry(Screen::trends),
                                  side.chatButton(),          side.entry(Screen::settings)};
    EXPECT_EQ(order, want);
}

INSTANTIATE_TEST_SUITE_P(Languages, A11yScenario, ::testing::Values("en", "de"));

} // namespace
