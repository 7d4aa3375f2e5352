// The month and year pages as widgets: layout switches by width, pagers,
// the peek card, the month cards' dots (hover, gutters, clicks).
#include "views/month_grid_view.h"
#include "views/month_view.h"
#include "views/year_view.h"

#include "base/clock.h"
#include "kit/page_widget.h"
#include "kit/ui_widget.h"
#include "store/settings.h"
#include "store/store.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace kirro {
namespace {

// Puts the month and year pages in a real window and drives them with clicks, mouse moves and
// keys, then checks the widgets and where the shared Nav ended up. Nav holds the date, layer and
// screen: a click changes it, and the page redraws from it. Tests therefore call settle() between
// changing Nav or the size and reading the page. A fake clock holds today at this date.
const QDate kToday(2025, 7, 1); // a Tuesday

Item todo(const QString& text, bool done = false) { return Item(text, Item::Opts{.done = done}); }

void press(QWidget* w)
{
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
}

// The second pass handles events that were posted while the first one ran.
void settle()
{
    QApplication::processEvents();
    QApplication::processEvents();
}

class CalendarView : public ::testing::Test {
protected:
    // Declared first so that the members after it are already built under the fake time.
    FakeClock clock{QDateTime(kToday, QTime(0, 30)).toMSecsSinceEpoch()};
    QTemporaryDir dir;
    Store store{QString()};
    Nav nav{kToday, Layer::todos, Screen::month};
    Settings settings{dir.filePath(QStringLiteral("settings.json"))};
    // Declared last so that it is destroyed first: it owns the views, and they hold pointers to
    // the store, nav and settings above.
    QWidget window;

    // The view must already be a child of window, which is made a little wider than the view.
    // Settles before returning, so the view has been laid out once.
    template <class V>
    V* show(V* view, int width)
    {
        window.resize(width + 40, 1000);
        view->resize(width, 1000);
        window.show();
        settle();
        return view;
    }
    void widthTo(QWidget* view, int w)
    {
        // The height comes from the view itself, as the layout, and with it the height, depends on
        // the width.
        view->resize(w, view->heightForWidth(w));
        settle();
    }
};

TEST_F(CalendarView, WideGridFromTheWidthThatLeavesItSevenHundredSixty)
{
    auto* view = show(new MonthView(&store, &nav, &settings, true, &window), 1200);
    // The wide grid needs 760. With the 300 of the card and 24 between them that makes 1084, so
    // 1083 is the last width with the small grid.
    widthTo(view, 1083);
    EXPECT_FALSE(view->wideGrid());
    EXPECT_TRUE(view->smallGrid()->isVisible());
    EXPECT_EQ(view->peek()->width(), 300);
    widthTo(view, 1084);
    EXPECT_TRUE(view->wideGrid());
    EXPECT_TRUE(view->wide()->isVisible());
    EXPECT_EQ(view->wide()->width(), 760);
    // Under 760 the card goes under the grid, full width.
    widthTo(view, 700);
    EXPECT_FALSE(view->wideGrid());
    EXPECT_EQ(view->peek()->width(), 700);
    EXPECT_GT(view->peek()->y(), view->smallGrid()->y() + view->smallGrid()->height());
    // Without the card the grid alone needs 760.
    auto* alone = show(new MonthView(&store, &nav, &settings, false, &window), 760);
    widthTo(alone, 760);
    EXPECT_TRUE(alone->wideGrid());
    EXPECT_FALSE(alone->peek()->isVisible());
}

TEST_F(CalendarView, MonthPagerRollsOverTheYearAndReturnsToToday)
{
    auto* view = show(new MonthView(&store, &nav, &settings, true, &window), 1200);
    nav.setDate(QDate(2025, 12, 20));
    press(view->pager()->next());
    // January 2026 does not hold today, so the pager picks its first day.
    EXPECT_EQ(nav.date(), QDate(2026, 1, 1));
    nav.setDate(QDate(2025, 8, 9));
    press(view->pager()->previous());
    EXPECT_EQ(nav.date(), kToday);
    nav.setDate(QDate(2024, 2, 9));
    press(view->pager()->today());
    EXPECT_EQ(nav.date(), kToday);
    EXPECT_EQ(view->ticks()->current(), 1);
    EXPECT_EQ(view->subtitle()->text().toStdString(), "day 1 of 31");
}

TEST_F(CalendarView, CellsSelectAndThePeekOpensTheLayersPage)
{
    store.day(QDate(2025, 7, 3)).items = {todo(QStringLiteral("Call Anna"), true), todo(QStringLiteral("Pay rent"))};
    auto* view = show(new MonthView(&store, &nav, &settings, true, &window), 1200);
    ASSERT_TRUE(view->wideGrid());
    // The cell is found by date, so the test does not depend on its place in the grid.
    DayCell* cell = view->wide()->cellOf(QDate(2025, 7, 3));
    ASSERT_TRUE(cell);
    QTest::mouseClick(cell, Qt::LeftButton, {}, QPoint(cell->width() / 2, cell->height() / 2));
    settle();
    EXPECT_EQ(nav.date(), QDate(2025, 7, 3));
    EXPECT_EQ(view->peek()->model().date, QDate(2025, 7, 3));
    EXPECT_EQ(view->peek()->model().first.toStdString(), "1 of 2 done");
    EXPECT_TRUE(view->wide()->cellOf(QDate(2025, 7, 3))->cell().selected);
    EXPECT_EQ(view->wide()->cellOf(QDate(2025, 7, 3))->accessibleName().toStdString(), "Jul 3, Call Anna, 1/2");
    // A dimmed day of the next month moves the page there.
    DayCell* outside = view->wide()->cellOf(QDate(2025, 8, 1));
    ASSERT_TRUE(outside);
    QTest::mouseClick(outside, Qt::LeftButton, {}, QPoint(outside->width() / 2, outside->height() / 2));
    settle();
    EXPECT_EQ(nav.date(), QDate(2025, 8, 1));
    EXPECT_EQ(view->model().header.title.whole().toStdString(), "August 2025");

    // Changing the layer first shows that the card opens the page of the current layer, on the
    // selected day.
    nav.go(Screen::month, QDate(2025, 7, 3), Layer::training);
    settle();
    QTest::mouseClick(view->peek(), Qt::LeftButton, {}, QPoint(40, 40));
    EXPECT_EQ(nav.screen(), Screen::training);
    EXPECT_EQ(nav.date(), QDate(2025, 7, 3));
}

TEST_F(CalendarView, CompactTotalsSwitchTheLayer)
{
    auto* view = show(new MonthView(&store, &nav, &settings, true, &window), 400);
    widthTo(view, 400);
    ASSERT_TRUE(view->compact());
    ASSERT_TRUE(view->layerStats()->isVisible());
    QWidget* food = view->layerStats()->column(2);
    // A press without a release is enough to switch the layer. The screen and the date must stay
    // as they are.
    QTest::mousePress(food, Qt::LeftButton, {}, QPoint(10, 10));
    settle();
    EXPECT_EQ(nav.layer(), Layer::food);
    EXPECT_EQ(nav.screen(), Screen::month);
    EXPECT_EQ(nav.date(), kToday);
}

TEST_F(CalendarView, YearHeaderColumnsAndPager)
{
    nav.go(Screen::year, QDate(2025, 7, 1));
    auto* view = show(new YearView(&store, &nav, &settings, &window), 1000);
    // 1 July is day 182, and the bar shows the same share.
    EXPECT_EQ(view->dayOf()->text().toStdString(), "day 182 of 365");
    EXPECT_NEAR(view->bar()->fraction(), 182.0 / 365.0, 1e-9);
    struct Case {
        int width;
        int columns;
    };
    for (const Case c : {Case{820, 4}, Case{819, 3}, Case{580, 3}, Case{579, 2}}) {
        widthTo(view, c.width);
        EXPECT_EQ(view->columns(), c.columns) << c.width;
    }
    nav.setDate(QDate(2026, 3, 17));
    settle();
    EXPECT_EQ(view->dayOf()->text().toStdString(), "day 0 of 365");
    press(view->pager()->previous());
    // The year pager keeps the month and goes to its 1st. Unlike the month pager it does not jump
    // to today, even though 2025 is the current year.
    EXPECT_EQ(nav.date(), QDate(2025, 3, 1));
    nav.setDate(QDate(2026, 3, 17));
    press(view->pager()->next());
    EXPECT_EQ(nav.date(), QDate(2027, 3, 1));
    settle();
    EXPECT_EQ(view->yearTitle()->text().toStdString(), "2027");
    nav.setDate(QDate(2024, 5, 5));
    settle();
    // A past leap year is full at 366 days, so the bar is at exactly 1.
    EXPECT_EQ(view->dayOf()->text().toStdString(), "day 366 of 366");
    EXPECT_EQ(view->bar()->fraction(), 1.0);
}

TEST_F(CalendarView, DotsHoverTheirDayAndOpenItOnTheLayer)
{
    store.day(QDate(2025, 6, 2)).training = QStringLiteral("Squat 5x5");
    store.day(QDate(2025, 6, 2)).items = {todo(QStringLiteral("a"), true), todo(QStringLiteral("b"))};
    nav.go(Screen::year, QDate(2025, 7, 1), Layer::training);
    auto* view = show(new YearView(&store, &nav, &settings, &window), 1000);
    widthTo(view, 1000);
    // Cards count from 0, so 5 is June, and in its dots index 1 is the 2nd.
    MonthCard* june = view->cards()[5];
    EXPECT_EQ(june->lead(), 6); // 1 June 2025 is a Sunday
    EXPECT_EQ(june->dots()[1], Dot::tr);
    EXPECT_EQ(june->line().toStdString(), "1 day");
    // 2 June: second row, first column.
    const QPointF dot = june->gridOrigin() + QPointF(7, 19 + 7);
    QTest::mouseMove(june, dot.toPoint());
    settle();
    ASSERT_EQ(june->hovered(), std::optional<int>(1));
    EXPECT_EQ(june->line().toStdString(), "Jun 2 · 1/2 done · trained");
    // The gutter between two dots hovers nothing.
    QTest::mouseMove(june, (june->gridOrigin() + QPointF(16.5, 19 + 7)).toPoint());
    settle();
    EXPECT_FALSE(june->hovered());
    EXPECT_EQ(june->line().toStdString(), "1 day");
    QTest::mouseClick(june, Qt::LeftButton, {}, dot.toPoint());
    EXPECT_EQ(nav.screen(), Screen::training);
    EXPECT_EQ(nav.date(), QDate(2025, 6, 2));

    // The current month's card is tilted: its dots are hit through the turn.
    nav.go(Screen::year, QDate(2025, 7, 1), Layer::food);
    settle();
    MonthCard* july = view->cards()[6];
    // Lead 1 puts the 1st in column 1. The point is worked out on the upright card, and fromCard
    // turns it into the widget's own coordinates, where the click has to land.
    const QPointF first = july->fromCard(july->gridOrigin() + QPointF(1 * 19 + 7, 7)); // Tuesday 1 July
    QTest::mouseClick(july, Qt::LeftButton, {}, first.toPoint());
    EXPECT_EQ(nav.screen(), Screen::food);
    EXPECT_EQ(nav.date(), QDate(2025, 7, 1));

    nav.go(Screen::year, QDate(2025, 7, 1), Layer::todos);
    settle();
    // The title is a target of its own: it opens the month on its 1st, not a day.
    QTest::mouseClick(view->cards()[2], Qt::LeftButton, {}, view->cards()[2]->titleRect().center().toPoint());
    EXPECT_EQ(nav.screen(), Screen::month);
    EXPECT_EQ(nav.date(), QDate(2025, 3, 1));
}

TEST_F(CalendarView, ArrowsWalkTheDotsAndReturnOpensTheDay)
{
    nav.go(Screen::year, QDate(2025, 7, 1), Layer::todos);
    auto* view = show(new YearView(&store, &nav, &settings, &window), 1000);
    MonthCard* may = view->cards()[4];
    may->setFocus(Qt::TabFocusReason);
    // With no dot chosen yet, the first arrow lands on index 0. Down adds a week to reach 7, and
    // Right makes 8, which is 9 May.
    QTest::keyClick(may, Qt::Key_Right);
    EXPECT_EQ(may->hovered(), std::optional<int>(0));
    QTest::keyClick(may, Qt::Key_Down);
    QTest::keyClick(may, Qt::Key_Right);
    EXPECT_EQ(may->hovered(), std::optional<int>(8));
    EXPECT_EQ(may->line().toStdString(), "May 9");
    QTest::keyClick(may, Qt::Key_Left);
    QTest::keyClick(may, Qt::Key_Return);
    EXPECT_EQ(nav.screen(), Screen::week);
    EXPECT_EQ(nav.date(), QDate(2025, 5, 8));
    // Without a walked-to dot, Return opens the month.
    nav.go(Screen::year, QDate(2025, 7, 1));
    settle();
    // Escape drops the chosen dot, so that Return acts on the card as a whole and opens its month
    // on the 1st.
    QTest::keyClick(may, Qt::Key_Escape);
    QTest::keyClick(may, Qt::Key_Return);
    EXPECT_EQ(nav.screen(), Screen::month);
    EXPECT_EQ(nav.date(), QDate(2025, 5, 1));
}

} // namespace
} // namespace kirro
