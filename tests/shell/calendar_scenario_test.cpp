// The month and year pages through the real root view: Ctrl+2 opens the
// month, a click on a day shows it in the peek card; Ctrl+3 opens the year,
// a click on a dot opens that day on the layer's page.
#include "shell/root_view.h"

#include "store/store.h"
#include "views/month_grid_view.h"
#include "views/month_view.h"
#include "views/trends_view.h"
#include "views/week_side_view.h"
#include "views/week_view.h"
#include "views/year_view.h"
#include "../support/root_scenario.h"

#include <QApplication>
#include <QScrollArea>
#include <QTest>
#include <gtest/gtest.h>

using namespace kirro;
using kirro::scenario::settle;

namespace {

// The date handed to the base fixture. The days the tests click, 5 February and 20 January, lie in
// earlier weeks, so a date check on them cannot pass by staying on today.
const QDate kToday(2025, 2, 12); // a Wednesday

// Adds only the date to the shared root scenario. A test that needs data writes it to dir first
// and calls open() afterwards, since shell is used only from then on.
struct CalendarScenario : scenario::RootScenario {
    CalendarScenario() : RootScenario(kToday) {}
};

TEST_F(CalendarScenario, MonthCellOpensThePeekAndYearDotOpensTheDay)
{
    {
        // The seeding store lives in its own block, so it is gone before open() starts the shell
        // on the journal.
        Store seed(dir.path());
        // The two meals sum to 610 + 1150 = 1760 kcal. It is the only day with food, so the
        // month's average is the same number, shown as "1,760".
        seed.day(QDate(2025, 2, 5)).food = QStringLiteral("Lunch\nrice 610kcal\nDinner\nsoup 1150kcal");
        seed.day(QDate(2025, 2, 5)).items = {Item(QStringLiteral("Call Anna"), Item::Opts{.done = true})};
        seed.day(QDate(2025, 1, 20)).training = QStringLiteral("Leg day\nSquat 5x5\n50 min");
        // The days above were edited through plain references, so the store is told which weeks
        // were touched. The two dates are in different weeks and need a call each.
        seed.changed(WeekId::of(QDate(2025, 2, 5)));
        seed.changed(WeekId::of(QDate(2025, 1, 20)));
        seed.save();
    }
    // A fatal assertion inside open() only leaves open(). The wrapper ends the test as well, so
    // shell->root is not read after a failed start.
    ASSERT_NO_FATAL_FAILURE(open(QSize(1400, 950)));
    RootView* root = shell->root;
    Nav& nav = shell->nav;

    QTest::keyClick(root, Qt::Key_2, Qt::ControlModifier);
    settle();
    ASSERT_EQ(nav.screen(), Screen::month);
    auto* month = root->pageArea(Screen::month)->findChild<MonthView*>();
    ASSERT_TRUE(month);
    EXPECT_EQ(month->model().texts.doneWide.toStdString(), "1 / 1");
    EXPECT_EQ(month->model().texts.average.toStdString(), "1,760");
    // The month has two grids, and wideGrid() says which one to ask for the cell. The click then
    // works whichever layout the page chose at this size.
    DayCell* cell = month->wideGrid() ? month->wide()->cellOf(QDate(2025, 2, 5)) : month->smallGrid()->cellOf(QDate(2025, 2, 5));
    ASSERT_TRUE(cell);
    QTest::mouseClick(cell, Qt::LeftButton, {}, QPoint(cell->width() / 2, cell->height() / 2));
    settle();
    EXPECT_EQ(nav.date(), QDate(2025, 2, 5));
    EXPECT_EQ(month->peek()->model().dateText.toStdString(), "Feb 5");
    EXPECT_EQ(month->peek()->model().first.toStdString(), "1 of 1 done");
    // No date is passed, and the peek is still expected to describe 5 February: only the layer
    // changes, so the same card now shows food instead of to-dos.
    nav.go(Screen::month, std::nullopt, Layer::food);
    settle();
    EXPECT_EQ(month->peek()->model().first.toStdString(), "1,760 kcal · 80% of goal");

    QTest::keyClick(root, Qt::Key_3, Qt::ControlModifier);
    settle();
    ASSERT_EQ(nav.screen(), Screen::year);
    auto* year = root->pageArea(Screen::year)->findChild<YearView*>();
    ASSERT_TRUE(year);
    // Only 5 February has food, and its 80% of the goal is enough to count as near it.
    EXPECT_EQ(year->stats().nearGoalDays, 1);
    nav.go(Screen::year, std::nullopt, Layer::training);
    settle();
    MonthCard* january = year->cards()[0];
    // Dots are indexed from zero by day of the month, so the 20th is at 19.
    EXPECT_EQ(january->dots()[19], Dot::tr);
    // 20 January 2025 is a Monday in the fourth row (the 1st is a Wednesday).
    const QPointF dot = january->fromCard(january->gridOrigin() + QPointF(0 * 19 + 7, 3 * 19 + 7));
    // The dot is at column 0, row 3 with a step of 19 and an offset of 7, so (7, 64) from the
    // grid's origin. It is in the card's own coordinates, so scrolling the page here does not move
    // it.
    root->pageArea(Screen::year)->ensureWidgetVisible(january);
    settle();
    QTest::mouseClick(january, Qt::LeftButton, {}, dot.toPoint());
    settle();
    // With the training layer chosen, the dot leads to the training page and not to the week.
    EXPECT_EQ(nav.screen(), Screen::training);
    EXPECT_EQ(nav.date(), QDate(2025, 1, 20));
}

// Types as a user does: into whatever has the focus, else into the window.
void typeAsUser(QWidget* window, const QString& text)
{
    // The focus is looked up again for each character, because a key may move it: if the first
    // letter opened an editor, the rest would land there, as they would for a user.
    for (const QChar c : text) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window;
        QTest::keyClicks(target, QString(c));
    }
    settle();
}

TEST_F(CalendarScenario, ArrivingOnTheWeekFromAnotherPageLeavesTheWeekNotesAlone)
{
    // Nothing is seeded, so any text found in the week notes later can only come from the typing
    // below.
    ASSERT_NO_FATAL_FAILURE(open(QSize(1400, 950)));
    RootView* root = shell->root;
    Nav& nav = shell->nav;
    QWidget* window = &shell->host;
    const QDate day(2025, 2, 5);

    // Looks the week page up on each call, so no pointer to it is held across the page changes.
    auto week = [&] { return root->pageArea(Screen::week)->findChild<WeekView*>(); };
    // Uses a fatal assertion, which needs a function returning void, and callers wrap it to stop
    // the test too. The path text names the route that failed.
    auto expectNotesUntouched = [&](const char* path) {
        ASSERT_EQ(nav.screen(), Screen::week) << path;
        NotesEdit* notes = week()->side()->notes()->edit();
        EXPECT_FALSE(notes->hasFocus()) << path;
        EXPECT_TRUE(notes->toPlainText().isEmpty()) << path;
        // Checks the stored week as well as the editor. The routes end on different dates, so the
        // week is taken from nav.
        EXPECT_TRUE(shell->store.week(WeekId::of(nav.date())).notes.isEmpty()) << path;
    };

    // Month, a day, its peek card.
    QTest::keyClick(root, Qt::Key_2, Qt::ControlModifier);
    settle();
    auto* month = root->pageArea(Screen::month)->findChild<MonthView*>();
    ASSERT_TRUE(month);
    DayCell* cell = month->wideGrid() ? month->wide()->cellOf(day) : month->smallGrid()->cellOf(day);
    ASSERT_TRUE(cell);
    QTest::mouseClick(cell, Qt::LeftButton, {}, QPoint(cell->width() / 2, cell->height() / 2));
    settle();
    QTest::mouseClick(month->peek(), Qt::LeftButton, {}, QPoint(40, 40));
    settle();
    // Nothing on the week page has been clicked yet. If arriving there had focused the notes, this
    // text would end up in them.
    typeAsUser(window, QStringLiteral("ZTravel week"));
    ASSERT_NO_FATAL_FAILURE(expectNotesUntouched("from the month's peek card"));

    // Year, a dot of the to-dos layer.
    QTest::keyClick(root, Qt::Key_3, Qt::ControlModifier);
    settle();
    auto* year = root->pageArea(Screen::year)->findChild<YearView*>();
    ASSERT_TRUE(year);
    MonthCard* january = year->cards()[0];
    root->pageArea(Screen::year)->ensureWidgetVisible(january);
    settle();
    // The same dot as in the test above, 20 January at (7, 64), but no layer was chosen here, so
    // the click is expected to lead to the week page.
    QTest::mouseClick(january, Qt::LeftButton, {}, january->fromCard(january->gridOrigin() + QPointF(7, 3 * 19 + 7)).toPoint());
    settle();
    typeAsUser(window, QStringLiteral("ZTravel week"));
    ASSERT_NO_FATAL_FAILURE(expectNotesUntouched("from a year dot"));

    // Year again, a click on its page, then Ctrl+1.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window, Qt::Key_3, Qt::ControlModifier);
    settle();
    // Confirms that the shortcut still works from wherever the typing left the focus. Otherwise
    // the Ctrl+1 step would not start from the year.
    ASSERT_EQ(nav.screen(), Screen::year);
    // The click goes to the year page itself, 5 pixels in from its bottom right corner, and not to
    // a month card.
    QTest::mouseClick(year, Qt::LeftButton, {}, QPoint(year->width() - 5, year->height() - 5));
    settle();
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window, Qt::Key_1, Qt::ControlModifier);
    settle();
    typeAsUser(window, QStringLiteral("ZTravel week"));
    ASSERT_NO_FATAL_FAILURE(expectNotesUntouched("by Ctrl+1"));
}

TEST_F(CalendarScenario, MonthAndTrendsCountTheSameTrainingTime)
{
    {
        Store seed(dir.path());
        // Ten runs with their time on the exercise, one day with its own time line.
        for (int d = 1; d <= 10; ++d) seed.day(QDate(2025, 2, d)).training = QStringLiteral("Running 5km 28min");
        seed.day(QDate(2025, 2, 11)).training = QStringLiteral("45min");
        // Eleven calls cover three Monday weeks, so the same week is reported several times.
        for (int d = 1; d <= 11; ++d) seed.changed(WeekId::of(QDate(2025, 2, d)));
        seed.save();
    }
    ASSERT_NO_FATAL_FAILURE(open(QSize(1400, 950)));
    RootView* root = shell->root;

    QTest::keyClick(root, Qt::Key_2, Qt::ControlModifier);
    settle();
    auto* month = root->pageArea(Screen::month)->findChild<MonthView*>();
    ASSERT_TRUE(month);
    EXPECT_EQ(month->model().texts.trainedValue.toStdString(), "11 days");
    EXPECT_EQ(month->model().texts.trainedWide.toStdString(), "trained · 5h 25m"); // 10 × 28 + 45 minutes

    QTest::keyClick(root, Qt::Key_4, Qt::ControlModifier);
    settle();
    auto* trends = root->pageArea(Screen::trends)->findChild<TrendsView*>();
    ASSERT_TRUE(trends);
    // The same 325 minutes as on the month page, in hours: 325 / 60 = 5.42, shown with one
    // decimal.
    EXPECT_EQ(trends->training()->tiles()[3]->value().toStdString(), "5.4");

    // A run's day on the week page: its time and distance, not "1/1 sets".
    shell->nav.go(Screen::week, QDate(2025, 2, 10));
    settle();
    auto* week = root->pageArea(Screen::week)->findChild<WeekView*>();
    ASSERT_TRUE(week);
    // Only the end of the summary is compared below, so the text before it is free to change.
    const QString card = week->side()->trainingCard()->summary();
    EXPECT_TRUE(card.endsWith(QStringLiteral("Running, 28 min · 5 km, DONE"))) << card.toStdString();
}

} // namespace
