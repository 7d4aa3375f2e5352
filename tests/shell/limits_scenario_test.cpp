// What a day and a text can hold, on the real root view: the week notes and
// the food and training sheets stop at their limits and say so, a day with
// far more rows than it shows opens with the rows it shows and a save keeps
// the rest, and rows stored past the limits by an older version stay whole.
#include "shell/root_view.h"

#include "editor/outline_view.h"
#include "food/food_view.h"
#include "kit/field_note_widget.h"
#include "l10n/app_localizations.h"
#include "store/i18n.h"
#include "training/training_view.h"
#include "views/week_side_view.h"
#include "views/week_view.h"
#include "../support/root_scenario.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QTextEdit>
#include <gtest/gtest.h>

using namespace kirro;
using scenario::settle;

namespace {

const QDate kToday(2025, 2, 12); // a Wednesday

struct Limits : scenario::RootScenario {
    Limits() : RootScenario(kToday) {}

    template <class W>
    W* page(Screen s)
    {
        return shell->root->pageArea(s) ? shell->root->pageArea(s)->findChild<W*>() : nullptr;
    }

    Outline* outline()
    {
        auto* week = page<WeekView>(Screen::week);
        return week ? week->findChild<Outline*>() : nullptr;
    }

    // Lets the outline build its rows, a batch per turn of the loop.
    void built(Outline* o)
    {
        for (int i = 0; i < 100 && (o->builtRows() < o->shownRows()); ++i) settle();
        settle();
    }

    // Every stored row of a table: id and stamp, deleted ones included.
    QMap<QString, QString> stored(const QString& table)
    {
        Store s(dir.path());
        QMap<QString, QString> out;
        for (const Row& r : s.db().query(QStringLiteral("SELECT id, hlc, deleted FROM %1").arg(table)))
            out.insert(r.value("id").toString(), r.value("hlc").toString() + r.value("deleted").toString());
        return out;
    }
    // The same over the day's three tables, keyed "table:id".
    QMap<QString, QString> storedAll()
    {
        QMap<QString, QString> out;
        for (const QString& t : {QStringLiteral("items"), QStringLiteral("food"), QStringLiteral("notes")}) {
            const QMap<QString, QString> rows = stored(t);
            for (auto it = rows.begin(); it != rows.end(); ++it) out.insert(t + ":" + it.key(), it.value());
        }
        return out;
    }
};

// Short lines up to n characters.
QString filler(int n)
{
    QString out;
    while (out.size() < n) out += QStringLiteral("line %1\n").arg(out.size() % 1000, 3, 10, QLatin1Char('0'));
    return out.left(n);
}

void caretAt(QTextEdit* edit, int at)
{
    edit->setFocus(Qt::OtherFocusReason);
    settle();
    QTextCursor c = edit->textCursor();
    c.setPosition(at);
    edit->setTextCursor(c);
}

} // namespace

TEST_F(Limits, NotesAndTheFoodAndTrainingSheetsStopAtTheirLimitKeepWhatIsThereAndSaySo)
{
    ASSERT_NO_FATAL_FAILURE(open(QSize(1300, 900)));
    enum class Field { notes, food, training };
    for (Field which : {Field::notes, Field::food, Field::training}) {
        SCOPED_TRACE(int(which));
        QTextEdit* edit = nullptr;
        int max = kMaxDayText;
        if (which == Field::notes) {
            shell->nav.go(Screen::week, kToday);
            settle();
            auto* side = page<WeekView>(Screen::week)->findChild<WeekSide*>();
            ASSERT_TRUE(side);
            edit = side->notes()->edit();
            max = kMaxNotesText;
        } else if (which == Field::food) {
            shell->nav.go(Screen::food, kToday);
            settle();
            auto* food = page<FoodView>(Screen::food);
            ASSERT_TRUE(food);
            food->openSheet();
            settle();
            edit = qobject_cast<QTextEdit*>(food->sheetEditor());
        } else {
            shell->nav.go(Screen::training, kToday);
            settle();
            auto* training = page<TrainingView>(Screen::training);
            ASSERT_TRUE(training);
            training->openSheet();
            settle();
            edit = training->sheetEditor();
        }
        ASSERT_TRUE(edit);
        const QString full = l10n().textLimitFull(number(max));
        const QString part = l10n().textLimitPasteCut(number(max));

        // Two characters short of the limit; three typed in the middle.
        const QString start = filler(max - 2);
        edit->setPlainText(start);
        caretAt(edit, 5);
        QTest::keyClicks(edit, QStringLiteral("xyz"));
        settle();
        QString now = edit->toPlainText();
        EXPECT_EQ(now.size(), max);
        EXPECT_EQ(now, start.left(5) + "xy" + start.mid(5)); // nothing already there went
        EXPECT_EQ(fieldNote(edit), full);

        // Room for five, ten pasted at the end: the first five are kept.
        caretAt(edit, max);
        for (int i = 0; i < 5; ++i) QTest::keyClick(edit, Qt::Key_Backspace);
        const QString kept = edit->toPlainText();
        QGuiApplication::clipboard()->setText(QStringLiteral("0123456789"));
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        settle();
        EXPECT_EQ(edit->toPlainText(), kept + "01234");
        EXPECT_EQ(fieldNote(edit), part);
        if (which == Field::notes) {
            EXPECT_EQ(shell->store.week(WeekId::of(kToday)).notes, kept + "01234");
        }

        // One undo takes the paste back whole.
        QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
        settle();
        EXPECT_EQ(edit->toPlainText(), kept);

        // The note goes with the focus.
        shell->root->setFocus(Qt::OtherFocusReason);
        settle();
        EXPECT_EQ(fieldNote(edit), QString());
        edit->setPlainText(QString());
        settle();
    }
}

// 20,000 rows in one day (pulled from an older device): the outline builds
// rows for the first kMaxDayRows only, says how many it leaves out, takes no
// new row, and a save of an edit keeps every stored row.
TEST_F(Limits, ADayOfTwentyThousandRowsShowsItsFirstRowsAndASaveKeepsThemAll)
{
    const int n = 20000;
    {
        Store seed(dir.path());
        Day& d = seed.day(kToday);
        for (int i = 0; i < n; ++i) d.items << Item(QStringLiteral("row %1").arg(i));
        seed.changed(WeekId::of(kToday));
        seed.save();
    }
    const QMap<QString, QString> before = stored(QStringLiteral("items"));
    ASSERT_EQ(before.size(), n);

    ASSERT_NO_FATAL_FAILURE(open(QSize(1300, 900)));
    Outline* o = outline();
    ASSERT_TRUE(o);
    built(o);
    EXPECT_EQ(o->builtRows(), kMaxDayRows);
    EXPECT_FALSE(o->ghostBuilt());
    EXPECT_EQ(o->moreText(), l10n().outlineRowsNotShown(number(n - kMaxDayRows)));
    // What the outline is made of grows with the rows it shows: a row, its
    // check box and nothing else per row.
    EXPECT_LE(o->findChildren<QWidget*>().size(), 2 * kMaxDayRows + 10);
    EXPECT_EQ(o->rowWidget(shell->store.day(kToday).items[kMaxDayRows].id), nullptr);

    // The first row edited; Return on a full day makes no row and says why.
    const int first = shell->store.day(kToday).items[0].id;
    o->focusRow(first);
    settle();
    auto* ed = qobject_cast<QTextEdit*>(o->rowEditor(first));
    ASSERT_TRUE(ed);
    QTest::keyClicks(ed, QStringLiteral("!"));
    QTest::keyClick(ed, Qt::Key_Return);
    settle();
    EXPECT_EQ(shell->store.day(kToday).items.size(), n);
    EXPECT_EQ(fieldNote(ed), l10n().outlineDayFull(number(kMaxDayRows)));
    clock.advance(3000);
    settle();
    close();

    const QMap<QString, QString> after = stored(QStringLiteral("items"));
    ASSERT_EQ(after.size(), n);
    int rewritten = 0;
    for (auto it = before.begin(); it != before.end(); ++it) {
        ASSERT_TRUE(after.contains(it.key()));
        if (after.value(it.key()) != it.value()) ++rewritten;
    }
    EXPECT_EQ(rewritten, 1);
    Store reopened(dir.path());
    const QList<Item>& items = reopened.day(kToday).items;
    ASSERT_EQ(items.size(), n);
    EXPECT_EQ(items[0].text, QStringLiteral("row 0!"));
    EXPECT_EQ(items.last().text, QStringLiteral("row %1").arg(n - 1));
}

// A to-do, the notes and a food text stored longer than today's limits by an
// older version are shown whole; a row that long can shrink but not grow, and
// an edit of another row saves nothing of them.
TEST_F(Limits, TextsStoredPastTheLimitsAreShownWholeAndKeptUntilEdited)
{
    const QString longRow(kMaxRowText + 500, QLatin1Char('x'));
    QString notes = filler(kMaxNotesText + 100);
    notes.back() = QLatin1Char('x'); // the store trims white space at the end
    QString food;
    while (food.size() <= kMaxDayText) food += QStringLiteral("apple %1kcal\n").arg(food.size());
    food.chop(1);
    {
        Store seed(dir.path());
        seed.day(kToday).items = {Item(QStringLiteral("short")), Item(longRow)};
        seed.day(kToday).food = food;
        seed.week(WeekId::of(kToday)).notes = notes;
        seed.changed(WeekId::of(kToday));
        seed.save();
    }
    const QMap<QString, QString> before = storedAll();

    ASSERT_NO_FATAL_FAILURE(open(QSize(1300, 900)));
    Outline* o = outline();
    ASSERT_TRUE(o);
    built(o);
    auto* notesEdit = page<WeekView>(Screen::week)->findChild<WeekSide*>()->notes()->edit();
    EXPECT_EQ(notesEdit->toPlainText(), notes);

    const int longId = shell->store.day(kToday).items[1].id;
    o->focusRow(longId);
    settle();
    auto* ed = qobject_cast<QTextEdit*>(o->rowEditor(longId));
    ASSERT_TRUE(ed);
    EXPECT_EQ(ed->toPlainText(), longRow);
    QTest::keyClicks(ed, QStringLiteral("y"));
    settle();
    EXPECT_EQ(ed->toPlainText(), longRow);
    EXPECT_EQ(fieldNote(ed), l10n().textLimitFull(number(kMaxRowText)));

    shell->nav.go(Screen::food, kToday);
    settle();
    auto* foodPage = page<FoodView>(Screen::food);
    foodPage->openSheet();
    settle();
    EXPECT_EQ(qobject_cast<QTextEdit*>(foodPage->sheetEditor())->toPlainText(), shell->store.day(kToday).food);
    foodPage->closeSheet();
    shell->nav.go(Screen::week, kToday);
    settle();

    const int shortId = shell->store.day(kToday).items[0].id;
    o = outline();
    o->focusRow(shortId);
    settle();
    auto* shortEd = qobject_cast<QTextEdit*>(o->rowEditor(shortId));
    ASSERT_TRUE(shortEd);
    QTest::keyClicks(shortEd, QStringLiteral("!"));
    clock.advance(3000);
    settle();
    close();

    const QMap<QString, QString> after = storedAll();
    ASSERT_EQ(after.keys(), before.keys());
    QStringList changed;
    for (auto it = before.begin(); it != before.end(); ++it)
        if (after.value(it.key()) != it.value()) changed << it.key();
    ASSERT_EQ(changed.size(), 1);
    Store reopened(dir.path());
    EXPECT_EQ(reopened.day(kToday).items[0].text, QStringLiteral("short!"));
    EXPECT_EQ(reopened.day(kToday).items[1].text, longRow);
    EXPECT_EQ(reopened.week(WeekId::of(kToday)).notes, notes);
    EXPECT_EQ(foodRows(reopened.day(kToday).food), foodRows(food));
}
