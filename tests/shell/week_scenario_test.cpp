// The road of one edit on the week page, through the real root view: type
// two to-dos into the day editor, let the save run, reopen the folder.
#include "shell/root_view.h"

#include "editor/carry_view.h"
#include "editor/outline_view.h"
#include "kit/overlay_widget.h"
#include "store/ids.h"
#include "store/store.h"
#include "views/week_view.h"
#include "../support/root_scenario.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QStyleHints>
#include <QScrollArea>
#include <QTest>
#include <QTextEdit>
#include <gtest/gtest.h>

using namespace kirro;
using kirro::scenario::settle;

namespace {

const QDate kToday(2025, 2, 12); // a Wednesday

struct WeekScenario : scenario::RootScenario {
    WeekScenario() : RootScenario(kToday) {}
};

// The week page's day editor, with the caret put into its empty last row
// by a click. Call through ASSERT_NO_FATAL_FAILURE.
void clickGhost(RootView* root, WeekView*& page, Outline*& outline)
{
    page = root->pageArea(Screen::week)->findChild<WeekView*>();
    ASSERT_TRUE(page);
    outline = page->findChild<Outline*>();
    ASSERT_TRUE(outline);
    QWidget* ghost = outline->rowWidget(-1);
    ASSERT_TRUE(ghost);
    QTest::mouseClick(ghost, Qt::LeftButton, {}, QPoint(ghost->width() / 2, ghost->height() / 2));
    settle();
    ASSERT_TRUE(qobject_cast<QTextEdit*>(QApplication::focusWidget()));
}

void typeInFocus(const QString& text)
{
    QWidget* target = QApplication::focusWidget();
    ASSERT_TRUE(target);
    QTest::keyClicks(target, text);
    settle();
}

void keyInFocus(Qt::Key key)
{
    QWidget* target = QApplication::focusWidget();
    ASSERT_TRUE(target);
    QTest::keyClick(target, key);
    settle();
}

TEST_F(WeekScenario, TwoTodosTypedOnTheWeekPageAreThereAfterARestart)
{
    {
        ASSERT_NO_FATAL_FAILURE(open(QSize(1300, 900)));
        WeekView* page = nullptr;
        Outline* outline = nullptr;
        ASSERT_NO_FATAL_FAILURE(clickGhost(shell->root, page, outline));
        typeInFocus(QStringLiteral("Call Anna"));
        keyInFocus(Qt::Key_Return);
        typeInFocus(QStringLiteral("Pay rent"));

        // The page shows both once the store tells it, and the save runs.
        clock.advance(1000);
        settle();
        EXPECT_EQ(page->dayProgressText()->text().toStdString(), "0 of 2 done · Fresh start.");
        EXPECT_EQ(page->dayButtons()[2]->model().label.toStdString(), "0/2");
        EXPECT_EQ(page->findChild<Outline*>(), outline); // the editor survived every refresh
        close();
    }
    Store reopened(dir.path());
    const QList<Item>& items = reopened.day(kToday).items;
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].text.toStdString(), "Call Anna");
    EXPECT_EQ(items[1].text.toStdString(), "Pay rent");
    EXPECT_FALSE(items[0].done || items[1].done || items[0].note || items[1].note);
    EXPECT_FALSE(items[0].uid.isEmpty());
    EXPECT_FALSE(items[1].uid.isEmpty());
}

// Clicks at the end of the text of the row of `index`, as a user puts the
// caret back after the last word.
void clickEndOfRow(Outline* outline, Store& store, int index)
{
    const int id = store.day(kToday).items[index].id;
    QWidget* row = outline->rowWidget(id);
    ASSERT_TRUE(row);
    QTest::mouseMove(row, QPoint(row->width() / 2, row->height() / 2));
    settle();
    auto* ed = qobject_cast<QTextEdit*>(outline->rowEditor(id));
    ASSERT_TRUE(ed);
    QTest::mouseClick(ed->viewport(), Qt::LeftButton, {}, QPoint(ed->viewport()->width() - 4, ed->viewport()->height() / 2));
    settle();
    ASSERT_EQ(QApplication::focusWidget(), ed);
}

QStringList texts(Store& store)
{
    QStringList out;
    for (const Item& it : store.day(kToday).items) out << it.text;
    return out;
}

TEST_F(WeekScenario, CtrlZAfterComingBackToARowTypedThisSessionTakesOnlyTheNewTyping)
{
    {
        ASSERT_NO_FATAL_FAILURE(open(QSize(1300, 900)));
        Store& store = shell->store;
        WeekView* page = nullptr;
        Outline* outline = nullptr;
        ASSERT_NO_FATAL_FAILURE(clickGhost(shell->root, page, outline));
        typeInFocus(QStringLiteral("Alpha"));
        keyInFocus(Qt::Key_Return);
        typeInFocus(QStringLiteral("Beta"));
        keyInFocus(Qt::Key_Return);

        ASSERT_NO_FATAL_FAILURE(clickEndOfRow(outline, store, 1));
        typeInFocus(QStringLiteral(" two"));
        ASSERT_EQ(texts(store), QStringList({"Alpha", "Beta two", ""}));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
        settle();
        EXPECT_EQ(texts(store), QStringList({"Alpha", "Beta", ""}));
        EXPECT_EQ(qobject_cast<QTextEdit*>(QApplication::focusWidget())->toPlainText().toStdString(), "Beta");

        // Typing after a structural edit is a step of its own as well.
        ASSERT_NO_FATAL_FAILURE(clickEndOfRow(outline, store, 0));
        typeInFocus(QStringLiteral("!"));
        keyInFocus(Qt::Key_Tab); // refused on the first row, still an edit
        typeInFocus(QStringLiteral("?"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
        settle();
        EXPECT_EQ(texts(store), QStringList({"Alpha!", "Beta", ""}));

        clock.advance(1000);
        settle();
        store.save();
        close();
    }
    Store reopened(dir.path());
    EXPECT_EQ(texts(reopened), QStringList({"Alpha!", "Beta", ""}));
}

void click(QWidget* w)
{
    ASSERT_TRUE(w && w->isVisible());
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    settle();
}

TEST_F(WeekScenario, YesterdaysOpenTodosMoveToAnEmptyTodayAndOneUndoBringsThemBack)
{
    const QDate yesterday = kToday.addDays(-1);
    {
        Store seeded(dir.path());
        seeded.day(yesterday).items = {Item("Call Anna"), Item("Paid rent", Item::Opts{.done = true}),
                                       Item("Book the train")};
        seeded.changed(WeekId::of(yesterday));
        seeded.save();
    }
    {
        ASSERT_NO_FATAL_FAILURE(open(QSize(1300, 900)));
        RootView* root = shell->root;
        Store& store = shell->store;
        QWidget& host = shell->host;

        auto* page = root->pageArea(Screen::week)->findChild<WeekView*>();
        ASSERT_TRUE(page);
        auto* outline = page->findChild<Outline*>();
        ASSERT_TRUE(outline);
        CarryBox* box = outline->carryBox();
        ASSERT_TRUE(box && box->isVisible());
        EXPECT_EQ(box->title().toStdString(), "2 left unchecked on Tue, Feb 11");
        EXPECT_EQ(box->preview(), QString::fromUtf8("Call Anna \u00B7 Book the train"));

        click(box->button());
        ASSERT_EQ(Overlay::openOver(&host).size(), 1);
        click(Overlay::openOver(&host).first()->findChild<QWidget*>(QStringLiteral("carry move")));
        QStringList today;
        for (const Item& it : store.day(kToday).items) today << it.text;
        EXPECT_EQ(today, QStringList({"Call Anna", "Book the train"}));
        ASSERT_EQ(store.day(yesterday).items.size(), 1);
        EXPECT_EQ(store.day(yesterday).items[0].text.toStdString(), "Paid rent");
        EXPECT_FALSE(box->isVisible());
        EXPECT_EQ(page->dayProgressText()->text().toStdString(), "0 of 2 done · Fresh start.");

        // One Ctrl+Z, from the caret in the empty row.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
        settle();
        EXPECT_TRUE(store.day(kToday).items.isEmpty());
        QStringList back;
        for (const Item& it : store.day(yesterday).items) back << it.text;
        EXPECT_EQ(back, QStringList({"Call Anna", "Paid rent", "Book the train"}));
        EXPECT_TRUE(box->isVisible());
        clock.advance(1000);
        settle();
        store.save();
        close();
    }
    Store reopened(dir.path());
    EXPECT_TRUE(reopened.day(kToday).items.isEmpty());
    EXPECT_EQ(reopened.day(yesterday).items.size(), 3);
}

// What the window shows (its backing store: what reaches the screen)
// against a fresh paint of the same state, over one widget's area; and the
// ink of the row's text in what is shown.
struct Shown {
    int stale = 0; // pixels that differ from a fresh paint
    int ink = 0;   // dark pixels where the text stands
};

Shown shownOver(QWidget& host, QWidget* w)
{
    const QImage shown = QGuiApplication::primaryScreen()->grabWindow(host.winId()).toImage();
    const QImage fresh = host.grab().toImage();
    const QRect r(w->mapTo(&host, QPoint(0, 0)), w->size());
    Shown out;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb c = shown.pixel(x, y);
            if (c != fresh.pixel(x, y)) ++out.stale;
            // The caret is violet; the text is ink or grey.
            if (qGray(c) < 200 && qAbs(qRed(c) - qGreen(c)) < 40) ++out.ink;
        }
    }
    return out;
}

// Lets the window paint what is pending before the layouts settle, as a
// display may (a frame falls due, an inactive window is exposed), then the
// rest run.
void paintFirst()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    settle();
}

// The first row's text field holds the caret; the window shows its text
// as a fresh paint would, with ink in it.
void expectShowsText(QWidget& host, Outline* outline, Store& store)
{
    auto* ed = qobject_cast<QTextEdit*>(outline->rowEditor(store.day(kToday).items[0].id));
    ASSERT_TRUE(ed);
    EXPECT_EQ(ed->toPlainText(), store.day(kToday).items[0].text);
    const Shown s = shownOver(host, ed->viewport());
    EXPECT_EQ(s.stale, 0);
    EXPECT_GT(s.ink, 150);
}

struct RowsOnScreen : WeekScenario {
    void SetUp() override
    {
        WeekScenario::SetUp();
        // A steady caret: a blink between the two pictures is no fault.
        QGuiApplication::styleHints()->setCursorFlashTime(0);
        {
            Store seeded(dir.path());
            seeded.day(kToday).items = {Item("Call mom"), Item("Pay rent")};
            seeded.changed(WeekId::of(kToday));
            seeded.save();
        }
        ASSERT_NO_FATAL_FAILURE(open(QSize(1300, 900)));
        page = shell->root->pageArea(Screen::week)->findChild<WeekView*>();
        ASSERT_TRUE(page);
        outline = page->findChild<Outline*>();
        ASSERT_TRUE(outline);
        ASSERT_NO_FATAL_FAILURE(clickEndOfRow(outline, shell->store, 0));
        ASSERT_NO_FATAL_FAILURE(expectShowsText(shell->host, outline, shell->store));
    }

    void TearDown() override { QGuiApplication::styleHints()->setCursorFlashTime(flash_); }

    WeekView* page = nullptr;
    Outline* outline = nullptr;

private:
    const int flash_ = QGuiApplication::styleHints()->cursorFlashTime();
};

// A tick, its undo and its redo restyle the row that holds the caret; each
// time the window shows the row's text, not an empty row.
TEST_F(RowsOnScreen, ARowTickedUndoneAndRedoneFromItsTextFieldKeepsShowingItsText)
{
    Store& store = shell->store;
    const struct {
        const char* step;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        bool done;
    } steps[] = {
        {"tick", Qt::Key_Return, Qt::ControlModifier, true},
        {"undo", Qt::Key_Z, Qt::ControlModifier, false},
        {"redo", Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, true},
        {"untick", Qt::Key_Return, Qt::ControlModifier, false},
    };
    for (const auto& st : steps) {
        SCOPED_TRACE(st.step);
        QTest::keyClick(QApplication::focusWidget(), st.key, st.mods);
        paintFirst();
        ASSERT_EQ(store.day(kToday).items[0].done, st.done);
        ASSERT_EQ(QApplication::focusWidget(), outline->rowEditor(store.day(kToday).items[0].id));
        expectShowsText(shell->host, outline, store);
    }
}

// Changes that sync pulls into the row that holds the caret, while another
// window is active: a tick, and a new text.
TEST_F(RowsOnScreen, ARowChangedBySyncWhileTheWindowIsInactiveShowsItsText)
{
    Store& store = shell->store;
    QWidget other;
    other.resize(200, 100);
    other.show();
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other, 120000));
    settle();
    ASSERT_FALSE(shell->host.isActiveWindow());

    const QString date = isoDate(kToday);
    const struct {
        const char* change;
        bool done;
        const char* text;
    } changes[] = {
        {"ticked elsewhere", true, "Call mom"},
        {"retyped elsewhere", true, "Call mom and dad"},
        {"unticked elsewhere", false, "Call mom and dad"},
    };
    int n = 0;
    for (const auto& c : changes) {
        SCOPED_TRACE(c.change);
        const QList<Row> rows = store.db().rows(QStringLiteral("items"), date, date);
        ASSERT_EQ(rows.size(), 2);
        WireRow w = Db::wireRow(QStringLiteral("items"), rows[0]);
        w["done"] = c.done ? 1 : 0;
        w["text"] = c.text;
        w["hlc"] = toStd(Hlc::format(nowMs() + 60000 * ++n, 0, QStringLiteral("otherdevic")));
        store.db().pull({w});
        paintFirst();
        ASSERT_EQ(store.day(kToday).items[0].done, c.done);
        ASSERT_EQ(store.day(kToday).items[0].text.toStdString(), c.text);
        ASSERT_EQ(shell->host.focusWidget(), outline->rowEditor(store.day(kToday).items[0].id));
        expectShowsText(shell->host, outline, store);
    }
}

} // namespace
