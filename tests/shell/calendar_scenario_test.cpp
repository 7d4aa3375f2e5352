// The month and year pages through the real root view: Ctrl+2 opens the
// month, a click on a day shows it in the peek card; Ctrl+3 opens the year,
// a click on a dot opens that day on the layer's page.
#include "shell/root_view.h"

#include "store/store.h"
#include "views/month_grid_view.h"
#include "views/month_view.h"
#include "views/year_view.h"
#include "../support/root_scenario.h"

#include <QScrollArea>
#include <QTest>
#include <gtest/gtest.h>

using namespace kirro;
using kirro::scenario::settle;

namespace {

const QDate kToday(2025, 2, 12); // a Wednesday

struct CalendarScenario : scenario::RootScenario {
    CalendarScenario() : RootScenario(kToday) {}
};

TEST_F(CalendarScenario, MonthCellOpensThePeekAndYearDotOpensTheDay)
{
    {
        Store seed(dir.path());
        seed.day(QDate(2025, 2, 5)).food = QStringLiteral("Lunch\nrice 610kcal\nDinner\nsoup 1150kcal");
        seed.day(QDate(2025, 2, 5)).items = {Item(QStringLiteral("Call Anna"), Item::Opts{.done = true})};
        seed.day(QDate(2025, 1, 20)).training = QStringLiteral("Leg day\nSquat 5x5\n50 min");
        seed.changed(WeekId::of(QDate(2025, 2, 5)));
        seed.changed(WeekId::of(QDate(2025, 1, 20)));
        seed.save();
    }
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
    DayCell* cell = month->wideGrid() ? month->wide()->cellOf(QDate(2025, 2, 5)) : month->smallGrid()->cellOf(QDate(2025, 2, 5));
    ASSERT_TRUE(cell);
    QTest::mouseClick(cell, Qt::LeftButton, {}, QPoint(cell->width() / 2, cell->height() / 2));
    settle();
    EXPECT_EQ(nav.date(), QDate(2025, 2, 5));
    EXPECT_EQ(month->peek()->model().dateText.toStdString(), "Feb 5");
    EXPECT_EQ(month->peek()->model().first.toStdString(), "1 of 1 done");
    nav.go(Screen::month, std::nullopt, Layer::food);
    settle();
    EXPECT_EQ(month->peek()->model().first.toStdString(), "1,760 kcal · 80% of goal");

    QTest::keyClick(root, Qt::Key_3, Qt::ControlModifier);
    settle();
    ASSERT_EQ(nav.screen(), Screen::year);
    auto* year = root->pageArea(Screen::year)->findChild<YearView*>();
    ASSERT_TRUE(year);
    EXPECT_EQ(year->stats().nearGoalDays, 1);
    nav.go(Screen::year, std::nullopt, Layer::training);
    settle();
    MonthCard* january = year->cards()[0];
    EXPECT_EQ(january->dots()[19], Dot::tr);
    // 20 January 2025 is a Monday in the fourth row (the 1st is a Wednesday).
    const QPointF dot = january->fromCard(january->gridOrigin() + QPointF(0 * 19 + 7, 3 * 19 + 7));
    root->pageArea(Screen::year)->ensureWidgetVisible(january);
    settle();
    QTest::mouseClick(january, Qt::LeftButton, {}, dot.toPoint());
    settle();
    EXPECT_EQ(nav.screen(), Screen::training);
    EXPECT_EQ(nav.date(), QDate(2025, 1, 20));
}

} // namespace
