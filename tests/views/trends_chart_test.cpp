// The trends page's figures and geometry, without a display.
#include "base/clock.h"
#include "store/i18n.h"
#include "views/trends_chart.h"

#include <gtest/gtest.h>

using namespace kirro;

namespace {

// A Monday, since a week is identified by its Monday; the dates in the tip and subtitle tests (Mar
// 4 – 10, Dec 18, 2023) follow from it.
const QDate kMonday(2024, 3, 4);

// Twelve weeks without figures, oldest first: index 0 is Dec 18, 2023 and index 11 is kMonday's
// week. The tie tests rely on a higher index being a later week.
QList<TrendWeek> twelve()
{
    QList<TrendWeek> out;
    for (int k = 11; k >= 0; --k) out << TrendWeek(kMonday.addDays(-7 * k));
    return out;
}

TrendWeek done(int d, int total)
{
    TrendWeek w(kMonday);
    w.done = d;
    w.total = total;
    return w;
}

// A week whose calorie days average exactly kcal.
TrendWeek eating(int kcal, int days = 1)
{
    TrendWeek w(kMonday);
    w.kcalDays = days;
    w.kcalSum = kcal * days;
    // One entry for each counted day, so that dailyKcal agrees with kcalDays and kcalSum.
    for (int i = 0; i < days; ++i) w.dailyKcal << kcal;
    return w;
}

std::string s(const QString& q) { return q.toStdString(); }

} // namespace

TEST(TrendsChart, PercentRoundsHalvesUpAndIsZeroWithoutToDos)
{
    struct Case {
        int done, total, percent;
    };
    // 1 of 8 is 12.5 and becomes 13, and 1 of 200 is 0.5 and becomes 1. 0 of 0 must give 0 instead
    // of dividing by zero.
    for (const Case c : {Case{0, 0, 0}, Case{1, 8, 13}, Case{1, 200, 1}, Case{1, 3, 33}, Case{2, 3, 67}, Case{4, 5, 80},
                         Case{79, 100, 79}, Case{5, 5, 100}}) {
        SCOPED_TRACE(testing::Message() << c.done << "/" << c.total);
        EXPECT_EQ(percentOf(c.done, c.total), c.percent);
    }
}

TEST(TrendsChart, BestWeekTiesGoToTheLaterWeekAndAllZeroPicksTheLast)
{
    QList<TrendWeek> weeks = twelve();
    // The best week is chosen by its count, not its share: weeks 2 and 7 tie at 5 done, and week 7
    // wins although 5 of 9 is the lower rate. Week 9 did all it planned, yet loses with 3.
    weeks[2].done = 5, weeks[2].total = 6;
    weeks[7].done = 5, weeks[7].total = 9;
    weeks[9].done = 3, weeks[9].total = 3;
    EXPECT_EQ(doneFigures(weeks).best, 7);

    QList<TrendWeek> none = twelve();
    // Four planned and none done gives week 3 no advantage: all twelve counts tie at 0, so the
    // last index, 11, is chosen.
    none[3].total = 4;
    EXPECT_EQ(doneFigures(none).best, 11);
}

TEST(TrendsChart, AverageLeavesOutWeeksWithoutToDos)
{
    QList<TrendWeek> weeks = twelve();
    weeks[4].done = 10, weeks[4].total = 12;
    DoneFigures f = doneFigures(weeks);
    EXPECT_EQ(f.average, 10);
    // The scale is the largest total of a week, here 12, not the largest done count.
    EXPECT_EQ(f.scale, 12);
    EXPECT_EQ(f.sumDone, 10);
    EXPECT_EQ(f.sumTotal, 12);
    // A week planned but with nothing done counts in the divisor.
    weeks[5].total = 3;
    // 10 done over two weeks with to-dos; dividing by all twelve would give less than 1.
    EXPECT_EQ(doneFigures(weeks).average, 5);
    // Nothing planned at all: scale 1, no average.
    f = doneFigures(twelve());
    // Column heights are divided by the scale, so it must not be 0 even when nothing is planned.
    EXPECT_EQ(f.scale, 1);
    EXPECT_EQ(f.average, 0);
}

TEST(TrendsChart, DoneColumnHeightsAndWhereTheCountGoes)
{
    struct Case {
        int done, total, scale;
        qreal plannedH, doneH;
        bool inside;
        const char* label;
        bool strong;
    };
    // A full-scale column is 150 px: 4 of a scale of 10 is 60 px, and 2 of 12 is 25 px. With 1 of
    // a scale of 100 both heights would be 1.5 px, so the outline is raised to 10 and the bar to
    // 8. When the count stands inside the bar, the label keeps only the total, as in "/10".
    for (const Case c : {
             Case{0, 4, 10, 60, 0, false, "0/4", false},     // planned, none done: outline only
             Case{1, 10, 10, 150, 15, false, "1/10", false}, // a low bar: count above, with the total
             Case{2, 10, 12, 125, 25, true, "/10", false},   // from 24 px the count goes inside
             Case{1, 1, 100, 10, 8, false, "1/1", true},     // minimum heights; 100 % is strong
             Case{4, 5, 5, 150, 120, true, "/5", true},      // exactly 80 %: strong
             Case{79, 100, 100, 150, 118.5, true, "/100", false},
         }) {
        SCOPED_TRACE(c.label);
        const DoneColumn col = doneColumn(done(c.done, c.total), c.scale);
        EXPECT_TRUE(col.planned);
        EXPECT_DOUBLE_EQ(col.plannedH, c.plannedH);
        EXPECT_DOUBLE_EQ(col.doneH, c.doneH);
        EXPECT_EQ(col.countInside, c.inside);
        EXPECT_EQ(s(col.countLabel), c.label);
        EXPECT_EQ(col.strong, c.strong);
    }
    // A week without to-dos has no column at all, unlike 0 of 4 above, which still gets its
    // outline.
    EXPECT_FALSE(doneColumn(done(0, 0), 5).planned);
    // The average line is centred on the average's height.
    EXPECT_DOUBLE_EQ(averageLineBottom(5, 10), 74);
}

TEST(TrendsChart, MostOftenWeekdayTiesGoToTheEarlierDay)
{
    QList<TrendWeek> weeks = twelve();
    for (int i : {0, 3, 5}) weeks[i].trainDays[4] = TrainDay::trained; // Friday ×3
    for (int i : {1, 2, 8}) weeks[i].trainDays[2] = TrainDay::trained; // Wednesday ×3
    weeks[6].trainDays[0] = TrainDay::rest;                            // rest does not count
    // The sums are read from these two fields, not counted from trainDays: sumTrained is 2 below
    // although six cells are marked trained.
    weeks[7].trainedDays = 2, weeks[7].trainedMinutes = 95;
    const TrainingFigures f = trainingFigures(weeks);
    // trainDays counts from 0 but mostOftenDay from 1 for Monday, so Wednesday is index 2 there
    // and 3 here.
    EXPECT_EQ(f.mostOftenDay, 3);
    EXPECT_EQ(f.mostOftenWeeks, 3);
    EXPECT_EQ(f.sumTrained, 2);
    EXPECT_EQ(f.sumMinutes, 95);
    // Zero weeks is how a caller sees that no weekday stands out; the day itself is not checked
    // here.
    EXPECT_EQ(trainingFigures(twelve()).mostOftenWeeks, 0);
}

TEST(TrendsChart, NearGoalBoundaryIsExactAtTenPercent)
{
    struct Case {
        qint64 kcal;
        int goal;
        bool near;
        Band band;
    };
    // For a goal of 2200, nearGoal accepts 1980 to 2420, both ends included, while Band::near
    // reaches down to 1760, 80 % of the goal. So 1979 is in the near band without being near the
    // goal. One kcal either side of each limit is tried because 1.1 has no exact binary form.
    for (const Case c : {Case{2420, 2200, true, Band::near}, Case{2421, 2200, false, Band::over},
                         Case{1980, 2200, true, Band::near}, Case{1979, 2200, false, Band::near},
                         Case{1760, 2200, false, Band::near}, Case{1759, 2200, false, Band::under},
                         Case{2200, 2200, true, Band::near}, Case{1650, 1500, true, Band::near},
                         Case{1651, 1500, false, Band::over}}) {
        SCOPED_TRACE(c.kcal);
        EXPECT_EQ(nearGoal(c.kcal, c.goal), c.near);
        EXPECT_EQ(bandOf(c.kcal, c.goal), c.band);
    }
}

TEST(TrendsChart, GoalsBelowOneFallBack)
{
    // The two goals differ at 0: calories fall back to 2200, but a protein goal of 0 stays 0 and
    // means there is none.
    const FoodFigures f = foodFigures(twelve(), 0, 0);
    EXPECT_EQ(f.goal, 2200);
    EXPECT_EQ(f.proteinGoal, 0);
    EXPECT_EQ(foodFigures(twelve(), -5, -1).goal, 2200);
}

TEST(TrendsChart, CalorieBarsAroundTheGoalLine)
{
    QList<TrendWeek> weeks = twelve();
    weeks[0] = eating(2200);
    weeks[1] = eating(2201);
    weeks[2] = eating(2350);
    weeks[3] = eating(2000);
    FoodFigures f = foodFigures(weeks, 2200, 0);
    // The span is the largest deviation divided by 0.8, but at least 300. Here the largest is 200
    // kcal, which would give 250, so the minimum holds.
    EXPECT_EQ(f.span, 300); // every week within 240 kcal
    EXPECT_EQ(f.calorieWeeks, 4);
    // 2000 is 200 below the goal, inside the 220 that ten percent allows.
    EXPECT_EQ(f.nearWeeks, 4);

    // On the goal: 6 px hanging below the line, green.
    CalorieBar b = calorieBar(f, 2200);
    // Exactly on the goal counts as not over, so the bar hangs from the line at y 76.
    EXPECT_FALSE(b.over);
    EXPECT_EQ(b.top, 76);
    EXPECT_EQ(b.height, 6);
    EXPECT_EQ(b.color, QColor(0x3F, 0xBF, 0x7F));
    // One over: 6 px standing on the line.
    b = calorieBar(f, 2201);
    EXPECT_TRUE(b.over);
    // 1 kcal of 300 would be about 0.2 px, so the height is raised to 6 and the top is 76 - 6.
    EXPECT_EQ(b.top, 70);
    EXPECT_EQ(b.height, 6);
    // 150 over with a span of 300: 35 px up.
    b = calorieBar(f, 2350);
    EXPECT_TRUE(b.over);
    // 150 / 300 * 70 = 35, and the top is 76 - 35 = 41.
    EXPECT_DOUBLE_EQ(b.height, 35);
    EXPECT_DOUBLE_EQ(b.top, 41);

    // A larger deviation sets the span: it reaches 56 px and scales the rest.
    weeks[4] = eating(1600);
    f = foodFigures(weeks, 2200, 0);
    // 1600 is 600 below the goal, and 600 / 0.8 = 750. Its bar is then 600 / 750 * 70 = 56 px, and
    // the week of 2350 shrinks from 35 px to 14.
    EXPECT_DOUBLE_EQ(f.span, 750);
    b = calorieBar(f, 1600);
    EXPECT_DOUBLE_EQ(b.height, 56);
    EXPECT_EQ(b.top, 76);
    EXPECT_EQ(b.color, QColor(0xB8, 0xEC, 0xD0)); // under 0.8
    EXPECT_DOUBLE_EQ(calorieBar(f, 2350).height, 14);
    EXPECT_EQ(calorieBar(f, 2500).color, QColor(0xFF, 0x8F, 0x7A)); // over 1.1
    // The offset never leaves −70 … 70.
    EXPECT_EQ(calorieDy(f, 100000), 70);
    EXPECT_EQ(calorieDy(f, -100000), -70);
}

TEST(TrendsChart, DotsAlternateFromTheLeftAndOneStaysCentred)
{
    const FoodFigures f = foodFigures(twelve(), 2200, 0);
    TrendWeek one = eating(2200);
    QList<QPointF> dots = calorieDots(f, one);
    ASSERT_EQ(dots.size(), 1);
    // x is a fraction of the column's width and y is in pixels. A dot has no minimum offset as a
    // bar has, so a day on the goal lies right on the line at 76.
    EXPECT_EQ(dots[0], QPointF(0.5, 76));

    TrendWeek three(kMonday);
    three.kcalDays = 3;
    three.dailyKcal = {2200, 2350, 2050};
    dots = calorieDots(f, three);
    ASSERT_EQ(dots.size(), 3);
    // The dots step 0.12 to either side of the middle in the order of dailyKcal, starting on the
    // left, so that days with similar values overlap less.
    EXPECT_DOUBLE_EQ(dots[0].x(), 0.38);
    EXPECT_DOUBLE_EQ(dots[1].x(), 0.62);
    EXPECT_DOUBLE_EQ(dots[2].x(), 0.38);
    EXPECT_DOUBLE_EQ(dots[1].y(), 76 - 35);
    EXPECT_DOUBLE_EQ(dots[2].y(), 76 + 35);
}

TEST(TrendsChart, OffsetTexts)
{
    // The thousands separator depends on the language, so it is set before any text is built.
    useLanguage(englishLanguage());
    struct Case {
        int diff;
        bool compact;
        const char* text;
    };
    // The minus is U+2212, not a hyphen. Compact text turns to thousands with one decimal from
    // 1000 on, so 999 stays whole and -1000 keeps its ".0".
    for (const Case c : {Case{250, false, "+250"}, Case{0, false, "\u00B10"}, Case{-1250, false, "\u22121,250"},
                         Case{1200, false, "+1,200"}, Case{1200, true, "+1.2k"}, Case{-1000, true, "\u22121.0k"},
                         Case{999, true, "+999"}, Case{-999, true, "\u2212999"}, Case{0, true, "\u00B10"},
                         Case{1, false, "+1"}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(s(offsetText(c.diff, c.compact)), c.text);
    }
    // The colours change at the same limits as bandOf: 2421 is over, 2420 near and 1759 under.
    EXPECT_EQ(offsetColor(2421, 2200), QColor(0xC2, 0x41, 0x2D));
    EXPECT_EQ(offsetColor(2420, 2200), QColor(0x0B, 0x5A, 0x35));
    EXPECT_EQ(offsetColor(1759, 2200), QColor(0x5B, 0x56, 0x70));
}

TEST(TrendsChart, FoodTips)
{
    useLanguage(englishLanguage());
    TrendWeek w(kMonday);
    EXPECT_EQ(s(foodTip(w)), "Mar 4 – 10: no food logged");
    w = eating(2100, 1);
    EXPECT_EQ(s(foodTip(w)), "Mar 4 – 10: 2,100 kcal a day over 1 day · no protein");
    w.proteinDays = 3;
    w.proteinSum = 301.5;
    // dailyKcal still holds a single day here; the tip goes by kcalDays and kcalSum. 4001 / 2 =
    // 2000.5 rounds up to 2,001, and 301.5 / 3 = 100.5 g becomes 101g.
    w.kcalDays = 2;
    w.kcalSum = 4001;
    EXPECT_EQ(s(foodTip(w)), "Mar 4 – 10: 2,001 kcal a day over 2 days · 101g protein a day over 3 days");
    // kcalSum stays at 4001: it is the day count of 0 that makes the tip say "no calories". The
    // 9.5 g average keeps its decimal.
    w.kcalDays = 0;
    w.proteinDays = 1;
    w.proteinSum = 9.5;
    EXPECT_EQ(s(foodTip(w)), "Mar 4 – 10: no calories · 9.5g protein a day over 1 day");
}

TEST(TrendsChart, ProteinRings)
{
    TrendWeek w(kMonday);
    EXPECT_EQ(ringLook(w, 140), (RingLook{0, false, true, 0}));
    w.proteinDays = 2;
    w.proteinSum = 140;
    // 140 g over two days is 70 a day, half of the goal.
    EXPECT_EQ(ringLook(w, 140), (RingLook{0.5, false, false, 70}));
    w.proteinSum = 280;
    EXPECT_EQ(ringLook(w, 140), (RingLook{1, true, false, 140}));
    w.proteinSum = 400;
    // 200 a day is more than the goal of 140, so the fill stops at 1 while the average is still
    // told in full.
    EXPECT_EQ(ringLook(w, 140), (RingLook{1, true, false, 200}));
    // No protein goal: the average only, nothing fills.
    EXPECT_EQ(ringLook(w, 0), (RingLook{0, false, false, 200}));

    QList<TrendWeek> weeks = twelve();
    weeks[0].proteinDays = 1, weeks[0].proteinSum = 150;
    weeks[1].proteinDays = 2, weeks[1].proteinSum = 200;
    // A week meets the goal by its daily average: week 0 has 150, week 1 only 200 / 2 = 100.
    EXPECT_EQ(foodFigures(weeks, 2200, 140).proteinWeeks, 1);
    EXPECT_EQ(foodFigures(weeks, 2200, 0).proteinWeeks, 0);
    // The average is taken over the three days with protein, not over the two weekly averages,
    // which would give 125.
    EXPECT_DOUBLE_EQ(foodFigures(weeks, 2200, 0).avgProtein, 350.0 / 3);
}

TEST(TrendsChart, BubbleSizesAndColourSteps)
{
    struct Case {
        int days, step;
    };
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{3, 3}, Case{4, 3}, Case{5, 4}, Case{7, 4}}) {
        SCOPED_TRACE(c.days);
        EXPECT_EQ(bubbleStep(c.days), c.step);
    }
    EXPECT_EQ(bubbleColor(0), QColor(0xD6, 0xD0, 0xEC));
    EXPECT_EQ(bubbleColor(2), QColor(0xB4, 0xA4, 0xFF));
    EXPECT_EQ(bubbleColor(7), QColor(0x6D, 0x4A, 0xFF));
    // A week without the topic still gets a 4 px dot.
    EXPECT_EQ(bubbleDiameter(0, 60, 34), 4);
    // The arguments after the days are the cell's width and the line's height; the bubble stays 2
    // px below the latter, so 34 allows 32.
    EXPECT_DOUBLE_EQ(bubbleDiameter(7, 60, 34), 32); // fills the line
    EXPECT_DOUBLE_EQ(bubbleDiameter(7, 20, 34), 20); // or the cell
    // 20 * sqrt(1 / 7) is about 7.6, raised to 8.
    EXPECT_DOUBLE_EQ(bubbleDiameter(1, 20, 30), 8);  // never below 8
    // The square root makes the bubble's area, not its diameter, grow with the days.
    EXPECT_NEAR(bubbleDiameter(4, 60, 34), 32 * std::sqrt(4 / 7.0), 1e-9);
}

TEST(TrendsChart, ColumnsShareTheWidthAfterTheBlanks)
{
    // 160 px stay blank on the left and 44 on the right; the rest, less eleven gaps of 10, is
    // shared by twelve columns of 686 / 12 px, about 57.2.
    const QList<QRectF> cols = columnRects(1000, 12, 10, 160, 44);
    ASSERT_EQ(cols.size(), 12);
    EXPECT_DOUBLE_EQ(cols[0].left(), 160);
    EXPECT_DOUBLE_EQ(cols[11].right(), 1000 - 44);
    EXPECT_DOUBLE_EQ(cols[1].left() - cols[0].right(), 10);
}

TEST(TrendsChart, SubtitleNamesNowOrTheLastSunday)
{
    useLanguage(englishLanguage());
    FakeClock clock(QDateTime(QDate(2024, 3, 6), QTime(9, 0)).toMSecsSinceEpoch());
    QList<TrendWeek> weeks = twelve();
    // The year is written where it differs from the year of the date passed in. That date lies in
    // the last week here, so the range ends in "now"; the later dates below give the week's Sunday
    // instead.
    EXPECT_EQ(s(trendsSubtitle(weeks, QDate(2024, 3, 6))), "the last 12 weeks · Dec 18, 2023 to now");
    EXPECT_EQ(s(trendsSubtitle(weeks, QDate(2024, 6, 6))), "12 weeks · Dec 18, 2023 to Mar 10");
    EXPECT_EQ(s(trendsSubtitle(weeks, QDate(2025, 1, 1))), "12 weeks · Dec 18, 2023 to Mar 10, 2024");
}
