// The month and year pages' figures: totals, header, peek card, year pass,
// dots, hit tests and texts, computed from small journals.
#include "views/month_model.h"
#include "views/year_model.h"

#include "base/clock.h"
#include "store/i18n.h"
#include "store/store.h"

#include <gtest/gtest.h>

namespace kirro {
namespace {

// Checks the functions that turn journal days into the figures and texts of the month and year
// pages. A test writes days into the store or builds Day and YearDay values by hand, calls the
// model functions and compares the results with numbers worked out in advance. Today's date is
// passed in as an argument, so results do not hang on the real date; the day-of-year test takes it
// from a fake clock instead. The fixture sets English before each test, since the expected texts
// are English.
Item todo(const QString& text, bool done = false, int depth = 0)
{
    return Item(text, Item::Opts{.depth = depth, .done = done});
}

Item note(const QString& text, int depth = 0) { return Item(text, Item::Opts{.depth = depth, .note = true}); }

std::string s(const QString& q) { return q.toStdString(); }

class Calendar : public ::testing::Test {
protected:
    // Runs before each test because the title test switches to Japanese and leaves it set.
    void SetUp() override { useLanguage(resolveLanguage(QStringLiteral("en"))); }
    Store store{QString()};
};

TEST_F(Calendar, MonthTotalsCountEachDaysSessionTime)
{
    // The day counts 65 minutes, not 85: the exercise's 20 are not added to the time line.
    store.day(QDate(2025, 2, 3)).training = QStringLiteral("Squat 5x5\n65 min\nRun 20min"); // the time line wins
    store.day(QDate(2025, 2, 4)).training = QStringLiteral("Squat | 5x5"); // planned, nothing done
    store.day(QDate(2025, 2, 5)).training = QStringLiteral("Run 30min");   // minutes on the exercise only
    // A rest day is not a trained day, so with the planned one above also left out, only the 3rd
    // and the 5th count.
    store.day(QDate(2025, 2, 6)).training = QStringLiteral("Rest");
    store.day(QDate(2025, 2, 3)).items = {todo("a", true), todo("b")};
    store.day(QDate(2025, 2, 28)).items = {todo("c", true), todo("d", true), todo("e", true), note("n")};
    store.day(QDate(2025, 3, 1)).items = {todo("outside", true)};

    MonthTotals t = monthTotals(store, 2025, 2);
    EXPECT_EQ(t.trainedDays, 2);
    // 65 from the 3rd and 30 from the 5th, shown below as 1h 35m.
    EXPECT_EQ(t.minutes, 95);
    EXPECT_EQ(t.done, 4);
    EXPECT_EQ(t.total, 5);
    MonthTotalTexts x = monthTotalTexts(t);
    EXPECT_EQ(s(x.doneWide), "4 / 5");
    EXPECT_EQ(s(x.doneCompact), "4/5");
    EXPECT_EQ(s(x.trainedValue), "2 days");
    EXPECT_EQ(s(x.trainedWide), "trained · 1h 35m");
    EXPECT_EQ(s(x.trainedCompact), "1h 35m");
    // With no food logged there is nothing to divide by, so the average is a dash rather than 0.
    EXPECT_EQ(s(x.average), "—");
    EXPECT_EQ(s(x.foodWide), "kcal a day · 0 logged");

    store.day(QDate(2025, 2, 3)).food = QStringLiteral("Lunch\nrice 500kcal\nsoup 1200kcal");
    store.day(QDate(2025, 2, 9)).food = QStringLiteral("toast 251kcal");
    // Blank text is not a logged day. Counted as one, it would pull the average from 1951 / 2 down
    // to 1951 / 3.
    store.day(QDate(2025, 2, 10)).food = QStringLiteral("   ");
    t = monthTotals(store, 2025, 2);
    EXPECT_EQ(t.foodDays, 2);
    EXPECT_EQ(t.kcalSum, 1951);
    x = monthTotalTexts(t);
    EXPECT_EQ(s(x.average), "976"); // 975.5 rounds up
    EXPECT_EQ(s(x.foodCompact), "kcal/day · 2");

    // Totals of zero still print both hours and minutes.
    EXPECT_EQ(s(monthTotalTexts(MonthTotals{}).trainedWide), "trained · 0h 0m");
}

TEST_F(Calendar, NearGoalBoundsAreTheSameOnEveryPage)
{
    struct Case {
        qint64 kcal;
        int goal;
        KcalBand band;
    };
    // The near band runs from 80% to 110% of the goal with both ends included: 1760 to 2420 for
    // 2200. For a goal of 7 the bounds are 5.6 and 7.7, so 6 and 7 are near while 5 and 8 fall
    // outside; rounding the bounds to whole numbers first could shift these cases.
    const Case cases[] = {
        {1759, 2200, KcalBand::under}, {1760, 2200, KcalBand::near}, {2420, 2200, KcalBand::near},
        {2421, 2200, KcalBand::over},  {799, 1000, KcalBand::under}, {800, 1000, KcalBand::near},
        {1100, 1000, KcalBand::near},  {1101, 1000, KcalBand::over}, {5, 7, KcalBand::under},
        {6, 7, KcalBand::near},        {7, 7, KcalBand::near},       {8, 7, KcalBand::over},
    };
    const QColor coral(0xFF, 0x8F, 0x7A), green(0x3F, 0xBF, 0x7F), pale(0xD6, 0xF7, 0xE5);
    for (const Case& c : cases) {
        // Names the failing row, since all rows share the same checks.
        SCOPED_TRACE(testing::Message() << c.kcal << " of " << c.goal);
        EXPECT_EQ(kcalBand(c.kcal, c.goal), c.band);
        // The month chip, the year dot and the year's near-goal count agree.
        Day day;
        day.food = QStringLiteral("meal %1kcal").arg(c.kcal);
        const std::optional<Chip> chip = dayChip(day, Layer::food, c.goal);
        // Stops the test here if there is no chip, because the next line dereferences it.
        ASSERT_TRUE(chip);
        EXPECT_EQ(chip->fill, c.band == KcalBand::over ? coral : c.band == KcalBand::near ? green : pale);
        YearDay y;
        // Must lie before the 1 June passed as today, as a future day gets no dot whatever its
        // kcal.
        y.date = QDate(2025, 1, 1);
        y.kcal = c.kcal;
        const Dot dot = dotOf(y, Layer::food, QDate(2025, 6, 1), c.goal);
        EXPECT_EQ(dot, c.band == KcalBand::over ? Dot::hi : c.band == KcalBand::near ? Dot::ok : Dot::lo);
    }
    store.day(QDate(2025, 1, 1)).food = QStringLiteral("a 1760kcal");
    store.day(QDate(2025, 1, 2)).food = QStringLiteral("a 2420kcal");
    store.day(QDate(2025, 1, 3)).food = QStringLiteral("a 2421kcal");
    store.day(QDate(2025, 1, 4)).food = QStringLiteral("a 1759kcal");
    // The two days exactly on the bounds count; those one kcal beyond them do not.
    EXPECT_EQ(yearStats(store, 2025, 2200).nearGoalDays, 2);
    // The month's wide cell takes the same band.
    const MonthModel m = monthModel(store, QDate(2025, 1, 2), Layer::food, 2200, QDate(2025, 6, 1), true);
    for (const WideCell& c : m.cells) {
        if (c.date == QDate(2025, 1, 2)) {
            EXPECT_EQ(c.band, KcalBand::near);
        }
        if (c.date == QDate(2025, 1, 3)) {
            EXPECT_EQ(c.band, KcalBand::over);
        }
    }
}

TEST_F(Calendar, GoMonthRollsOverAndSelectsTodayInTheCurrentMonth)
{
    const QDate today(2026, 1, 15);
    // Today is in another month, so the first of the target month is selected.
    EXPECT_EQ(goMonth(QDate(2025, 12, 20), 1, QDate(2025, 6, 1)), QDate(2026, 1, 1));
    // The target month holds today, so today is selected instead of the 1st.
    EXPECT_EQ(goMonth(QDate(2025, 12, 20), 1, today), today);
    EXPECT_EQ(goMonth(QDate(2026, 2, 1), -1, today), today);
    // The day number is not carried over, so a 31st never has to be fitted into a shorter month;
    // the next case goes from 31 March to 1 February.
    EXPECT_EQ(goMonth(QDate(2026, 1, 31), -1, today), QDate(2025, 12, 1));
    EXPECT_EQ(goMonth(QDate(2026, 3, 31), -1, today), QDate(2026, 2, 1));
}

TEST_F(Calendar, TitleSetsTheYearApartByItsDigits)
{
    // The title comes back as the text before the year, the year and the text after it, so that
    // the year can be drawn differently wherever the language puts it.
    TitleSpans t = monthTitle(2026, 12);
    EXPECT_TRUE(t.split);
    EXPECT_EQ(s(t.before), "December ");
    EXPECT_EQ(s(t.year), "2026");
    EXPECT_EQ(s(t.after), "");
    // Here the year comes first, so the text before it is empty and the month follows.
    useLanguage(resolveLanguage(QStringLiteral("ja")));
    t = monthTitle(2026, 3);
    EXPECT_TRUE(t.split);
    EXPECT_EQ(s(t.before), "");
    EXPECT_EQ(s(t.year), "2026");
    EXPECT_FALSE(t.after.isEmpty());
}

TEST_F(Calendar, HeaderTicksForPastCurrentAndFutureMonths)
{
    const QDate today(2026, 4, 10);
    // For the month that holds today, the current tick is today's day number; the day in the first
    // argument, the 2nd, plays no part.
    MonthHeader h = monthHeader(QDate(2026, 4, 2), today);
    EXPECT_EQ(h.current, 10);
    EXPECT_EQ(s(h.subtitle), "day 10 of 30");
    h = monthHeader(QDate(2026, 3, 2), today);
    // One past the 31 days of March, which puts all of its ticks in the past. A future month gives
    // 0, before the first tick.
    EXPECT_EQ(h.current, 32);
    EXPECT_EQ(s(h.subtitle), "31 days");
    h = monthHeader(QDate(2025, 12, 2), today);
    EXPECT_EQ(h.current, 32);
    h = monthHeader(QDate(2027, 1, 2), today);
    EXPECT_EQ(h.current, 0);
}

TEST_F(Calendar, MonthRowsAndWideCells)
{
    // February 2027 starts on a Monday and has 28 days; August 2027 has 31 from a Sunday.
    EXPECT_EQ(monthModel(store, QDate(2027, 2, 1), Layer::todos, 0, QDate(2027, 1, 1), true).rows, 4);
    const MonthModel aug = monthModel(store, QDate(2027, 8, 1), Layer::todos, 0, QDate(2027, 1, 1), true);
    // Weeks start on Monday, so a Sunday the 1st is preceded by six days of July: 6 + 31 = 37
    // cells need six rows, and the grid is filled up to 42.
    EXPECT_EQ(aug.rows, 6);
    EXPECT_EQ(aug.cells.size(), 42);
    EXPECT_EQ(aug.cells[6].date, QDate(2027, 8, 1));
    EXPECT_TRUE(aug.cells[0].outside);
    // The goal passed in was 0, which falls back to 2200.
    EXPECT_EQ(aug.goal, 2200);

    store.day(QDate(2027, 8, 2)).training = QStringLiteral("Leg day\nSquat | 5x5");
    store.day(QDate(2027, 8, 3)).training = QStringLiteral("Leg day\nSquat 5x5\n45 min");
    store.day(QDate(2027, 8, 4)).training = QStringLiteral("rest");
    const MonthModel tr = monthModel(store, QDate(2027, 8, 1), Layer::training, 0, QDate(2027, 9, 1), true);
    // Index 6 is the 1st, so 7, 8 and 9 are the three days filled above.
    const WideCell& planned = tr.cells[7];
    EXPECT_TRUE(planned.badge);
    EXPECT_TRUE(planned.planned);
    // A planned session has no time to show, so its tag counts the exercises; the finished one
    // next to it shows its minutes. The "Leg day" title is not an exercise.
    EXPECT_EQ(s(planned.tag), "1 ex");
    EXPECT_FALSE(tr.cells[8].planned);
    EXPECT_EQ(s(tr.cells[8].tag), "45m");
    // The word is recognised in lower case too, and a rest day carries no badge.
    EXPECT_EQ(tr.cells[9].body, WideCell::Body::rest);
    EXPECT_FALSE(tr.cells[9].badge);
    // The same day has training, but the badge belongs to the training layer.
    EXPECT_FALSE(monthModel(store, QDate(2027, 8, 1), Layer::food, 0, QDate(2027, 9, 1), true).cells[7].badge);

    // The count stays between one and ten over these widths, from too narrow to far too wide.
    EXPECT_EQ(dotsThatFit(100), 8);
    EXPECT_EQ(dotsThatFit(9), 1);
    EXPECT_EQ(dotsThatFit(400), 10);
}

TEST_F(Calendar, PeekFoodSortsMealsAndShowsPercentOfGoal)
{
    Day day;
    day.date = QDate(2025, 3, 5);
    // Meals are out of order and Snack appears twice, to show that sorting goes by meal while the
    // two snacks stay separate in written order. The sum is 1200 + 100 + 1000 + 450 = 2750, which
    // is 125% of 2200.
    day.food = QStringLiteral("Dinner\nsteak 1200kcal\nSnack\napple 100kcal\nBreakfast\noats 1000kcal\n"
                              "Snack\nnuts\nLunch\nsoup 450kcal\ntea");
    const PeekModel m = peekModel(day, Layer::food, QDate(2025, 3, 1), 2200);
    EXPECT_EQ(s(m.first), "2,750 kcal · 125% of goal");
    ASSERT_EQ(m.meals.size(), 5);
    EXPECT_EQ(m.meals[0].key, MealKey::breakfast);
    EXPECT_EQ(m.meals[1].key, MealKey::lunch);
    // A food without kcal is still listed and adds nothing to the meal's sum.
    EXPECT_EQ(s(m.meals[1].names), "soup, tea");
    EXPECT_EQ(m.meals[1].kcal, 450);
    EXPECT_EQ(m.meals[2].key, MealKey::dinner);
    EXPECT_EQ(s(m.meals[3].names), "apple");
    EXPECT_EQ(s(m.meals[4].names), "nuts");
    EXPECT_EQ(m.meals[4].kcal, 0);
    EXPECT_EQ(s(m.eyebrow), "WEDNESDAY");

    Day empty;
    // The same date as the today argument, which adds TODAY to the weekday.
    empty.date = QDate(2025, 3, 1);
    const PeekModel e = peekModel(empty, Layer::food, QDate(2025, 3, 1), 2200);
    EXPECT_EQ(s(e.first), "No food logged");
    EXPECT_TRUE(e.meals.isEmpty());
    EXPECT_EQ(s(e.eyebrow), "SATURDAY · TODAY");
}

TEST_F(Calendar, PeekTrainingListsSixAndTheRest)
{
    Day day;
    day.date = QDate(2025, 3, 5);
    QStringList lines{QStringLiteral("Leg day")};
    // Nine done exercises, then a planned one below, make ten; six are listed and the other four
    // go into the "more" text.
    for (int i = 1; i <= 9; ++i) lines << QStringLiteral("Move%1 3x5").arg(i);
    lines << QStringLiteral("Move10 | 3x5");
    day.training = lines.join('\n');
    PeekModel m = peekModel(day, Layer::training, QDate(2025, 3, 1), 2200);
    EXPECT_EQ(s(m.first), "10 exercises");
    EXPECT_EQ(m.exercises.size(), 6);
    EXPECT_EQ(s(m.more), "+4 more");
    EXPECT_EQ(s(m.kind), "Leg day");
    EXPECT_TRUE(m.exercises[0].allDone);
    EXPECT_FALSE(m.exercises[0].summary.isEmpty());

    day.training = QStringLiteral("Rest");
    m = peekModel(day, Layer::training, QDate(2025, 3, 1), 2200);
    EXPECT_EQ(s(m.first), "Rest day");
    // Rest is text in the training field, yet it opens no session and lists no exercises.
    EXPECT_FALSE(m.session);
    EXPECT_TRUE(m.exercises.isEmpty());
    day.training.clear();
    EXPECT_EQ(s(peekModel(day, Layer::training, QDate(2025, 3, 1), 2200).first), "No training");
    // No title line here, so the first line is already an exercise. The time line is shown
    // although the sets are only planned, and allDone stays false.
    day.training = QStringLiteral("Squat | 5x5\n40 min");
    m = peekModel(day, Layer::training, QDate(2025, 3, 1), 2200);
    EXPECT_EQ(s(m.first), "1 exercise · 40 min");
    EXPECT_FALSE(m.exercises[0].allDone);
}

TEST_F(Calendar, PeekGroupsTopicsWithTheirChildren)
{
    Day day;
    day.items = {todo(QStringLiteral(" Call Anna ")), todo(QStringLiteral("Trip")), todo(QStringLiteral("Book"), false, 1),
                 note(QStringLiteral("bring the map"), 1)};
    EXPECT_EQ(peekGroups(day), (QList<PeekGroup>{{0, "Call Anna", 1}, {0, "Trip", 1}}));
    // Index 2 is Book, so Trip becomes 1 of 1 although its own done flag is still false.
    day.items[2].done = true;
    EXPECT_EQ(peekGroups(day), (QList<PeekGroup>{{0, "Call Anna", 1}, {1, "Trip", 1}}));
    // A note alone counts nothing; a child before any topic belongs nowhere.
    day.items = {todo(QStringLiteral("stray"), true, 1), note(QStringLiteral("Idea")), todo(QStringLiteral("  "))};
    EXPECT_EQ(peekGroups(day), (QList<PeekGroup>{{0, "Idea", 0}}));

    day.date = QDate(2025, 3, 5);
    day.items.clear();
    // Seven topics with two done: the card lists five groups, but the text and the fraction still
    // cover all seven.
    for (int i = 0; i < 7; ++i) day.items.append(todo(QStringLiteral("T%1").arg(i), i < 2));
    const PeekModel m = peekModel(day, Layer::todos, QDate(2025, 3, 1), 2200);
    EXPECT_EQ(m.groups.size(), 5);
    EXPECT_EQ(s(m.first), "2 of 7 done");
    EXPECT_NEAR(m.fraction, 2.0 / 7.0, 1e-9);
    day.items.clear();
    EXPECT_EQ(s(peekModel(day, Layer::todos, QDate(2025, 3, 1), 2200).first), "Nothing yet");
}

TEST_F(Calendar, YearPassTalliesTopicsAndFoods)
{
    store.day(QDate(2024, 1, 3)).items = {todo("Gym"), todo("gym"), todo("Gym", true), todo("sub", false, 1)};
    store.day(QDate(2024, 1, 4)).items = {todo("gym")};
    store.day(QDate(2024, 1, 5)).items = {todo("Gym")};
    // Foods count per entry: egg twice here, rice once here and once on 29 February. That ties at
    // two, and egg was seen first. The kcal add up to 80 + 80 + 300 + 300 = 760.
    store.day(QDate(2024, 1, 5)).food = QStringLiteral("Lunch\negg 80kcal\negg 80kcal\nDinner\nrice 300kcal");
    store.day(QDate(2024, 2, 29)).food = QStringLiteral("rice 300kcal");
    store.day(QDate(2024, 2, 29)).training = QStringLiteral("Squat 5x5");
    store.day(QDate(2024, 3, 1)).training = QStringLiteral("rest");

    const YearStats y = yearStats(store, 2024, 2200);
    // Months and days are counted from 0, so [1] is February, and [1][28] below is the 29th of
    // this leap year.
    EXPECT_EQ(y.months[1].size(), 29);
    int days = 0;
    for (const auto& m : y.months) days += int(m.size());
    EXPECT_EQ(days, 366);
    // Both tied on two days: the one seen first wins.
    ASSERT_TRUE(y.topTopic);
    EXPECT_EQ(s(y.topTopic->first), "Gym");
    EXPECT_EQ(y.topTopic->second, 2);
    ASSERT_TRUE(y.topFood);
    EXPECT_EQ(s(y.topFood->first), "egg"); // eaten twice in a day counts twice
    EXPECT_EQ(y.topFood->second, 2);
    EXPECT_EQ(y.foodDays, 2);
    EXPECT_EQ(y.kcalSum, 760);
    EXPECT_EQ(y.trainedDays, 1);
    EXPECT_EQ(y.done, 1);
    EXPECT_EQ(y.total, 6);
    EXPECT_TRUE(y.months[1][28].trained);
    EXPECT_TRUE(y.months[2][0].rest);
    // A day without food has no kcal value at all, which differs from a logged 0.
    EXPECT_FALSE(y.months[0][0].kcal);

    // b and c tie at three and the earlier entry wins; an empty tally has no top.
    EXPECT_EQ(topOf(Tally{{"a", 1}, {"b", 3}, {"c", 3}}), std::make_optional(std::pair<QString, int>{"b", 3}));
    EXPECT_FALSE(topOf(Tally{}));
}

TEST_F(Calendar, DotsByLayer)
{
    const QDate today(2025, 6, 10);
    auto day = [](QDate d, int done, int total) {
        YearDay y;
        y.date = d;
        y.counts = {done, total};
        return y;
    };
    struct Case {
        YearDay d;
        Dot dot;
    };
    const Case todos[] = {
        {day(QDate(2025, 6, 1), 2, 7), Dot::l1}, {day(QDate(2025, 6, 1), 0, 3), Dot::l0},
        {day(QDate(2025, 6, 1), 0, 0), Dot::none}, {day(QDate(2025, 6, 1), 4, 4), Dot::l2},
        {day(QDate(2025, 6, 1), 5, 9), Dot::l3},  {day(QDate(2025, 6, 11), 5, 5), Dot::none},
        {day(today, 1, 1), Dot::l1},
    };
    // Compares names so that a failure prints a readable dot.
    for (const Case& c : todos) EXPECT_EQ(dotName(dotOf(c.d, Layer::todos, today, 2200)), dotName(c.dot));
    YearDay trained = day(QDate(2025, 6, 1), 0, 0);
    trained.trained = true;
    YearDay rest = day(QDate(2025, 6, 2), 0, 0);
    rest.rest = true;
    // A copy of the trained day with kcal added, so the later date is the only reason for both
    // layers to show nothing.
    YearDay future = trained;
    future.date = QDate(2025, 6, 12);
    future.kcal = 2000;
    EXPECT_EQ(dotOf(trained, Layer::training, today, 2200), Dot::tr);
    EXPECT_EQ(dotOf(rest, Layer::training, today, 2200), Dot::rs);
    EXPECT_EQ(dotOf(future, Layer::training, today, 2200), Dot::none);
    EXPECT_EQ(dotOf(future, Layer::food, today, 2200), Dot::none);
    EXPECT_EQ(dotOf(rest, Layer::food, today, 2200), Dot::none);
    EXPECT_EQ(s(dotName(Dot::rs)), "Dot.rs");

    // Planned sets, none done, no time line: neither trained nor rest.
    store.day(QDate(2025, 6, 3)).training = QStringLiteral("Squat | 5x5");
    const YearStats y = yearStats(store, 2025, 2200);
    // [5][2] is 3 June.
    EXPECT_EQ(dotOf(y.months[5][2], Layer::training, today, 2200), Dot::none);
}

TEST_F(Calendar, DayAtSkipsGuttersAndCellsOutsideTheMonth)
{
    struct Case {
        QPointF at;
        int lead;
        int days;
        std::optional<int> index;
    };
    // Dots are 14 wide on a step of 19, which leaves gutters of 5 in both directions; 14 itself
    // still hits. The index is row * 7 + column - lead, so column 6 of the first row with lead 6
    // is day index 0.
    const Case cases[] = {
        {{7, 7}, 0, 31, 0},
        {{14, 14}, 0, 31, 0},
        {{14.5, 7}, 0, 31, std::nullopt}, // gutter
        {{7, 16}, 0, 31, std::nullopt},
        {{19, 0}, 0, 31, 1},
        {{5 * 19 + 3, 3}, 6, 30, std::nullopt}, // lead 6: the first six cells are empty
        {{6 * 19 + 3, 3}, 6, 30, 0},
        {{7 * 19 + 3, 3}, 0, 31, std::nullopt},
        {{-1, 3}, 0, 31, std::nullopt},
        {{2 * 19 + 3, 4 * 19 + 3}, 0, 30, std::nullopt},
        {{1 * 19 + 3, 4 * 19 + 3}, 0, 30, 29},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.at.x() << "," << c.at.y());
        EXPECT_EQ(dayAt(c.at, c.lead, c.days), c.index);
    }
}

TEST_F(Calendar, CardLinesAndHoverLine)
{
    QList<YearDay> days(3);
    for (int i = 0; i < 3; ++i) days[i].date = QDate(2025, 5, i + 1);
    // Without data the line is empty rather than a zero.
    EXPECT_EQ(s(monthCount(days, Layer::todos)), "");
    EXPECT_EQ(s(monthCount(days, Layer::food)), "");
    days[0].counts = {2, 3};
    days[1].counts = {1, 1};
    days[0].trained = true;
    days[1].rest = true;
    days[0].kcal = 2000;
    days[2].kcal = 2501;
    EXPECT_EQ(s(monthCount(days, Layer::todos)), "3 done");
    EXPECT_EQ(s(monthCount(days, Layer::training)), "1 day");
    // The average is over the two days with kcal: 4501 / 2 = 2250.5, rounded up. The middle day
    // does not count as 0.
    EXPECT_EQ(s(monthCount(days, Layer::food)), "avg 2,251");
    EXPECT_EQ(s(dayAbout(days[0])), "May 1 · 2/3 done · trained · 2,000 kcal");
    EXPECT_EQ(s(dayAbout(days[1])), "May 2 · 1/1 done · rest");
    EXPECT_EQ(s(dayAbout(days[2])), "May 3 · 2,501 kcal");
}

TEST_F(Calendar, ColumnsAndDayOfYear)
{
    // Each breakpoint is tested at the width itself and one below, as the width itself already
    // gets the extra column.
    EXPECT_EQ(yearColumns(820), 4);
    EXPECT_EQ(yearColumns(819), 3);
    EXPECT_EQ(yearColumns(580), 3);
    EXPECT_EQ(yearColumns(579), 2);
    FakeClock clock;
    clock.setLocal(QDateTime(QDate(2025, 7, 1), QTime(0, 30)));
    // The running day counts in full: 181 days up to 30 June plus 1 July, even half an hour after
    // midnight.
    EXPECT_EQ(yearDaysPassed(2025, kirro::today()), 182);
    clock.setLocal(QDateTime(QDate(2025, 12, 31), QTime(23, 59)));
    EXPECT_EQ(yearDaysPassed(2025, kirro::today()), 365);
    // A past year is complete, with 366 days for this leap year, and a future year has none
    // passed.
    EXPECT_EQ(yearDaysPassed(2024, kirro::today()), 366);
    EXPECT_EQ(yearDaysPassed(2026, kirro::today()), 0);
}

TEST_F(Calendar, YearPillsOfAnEmptyYearAndOfAFullOne)
{
    // With no days logged the shares are 0% instead of a division by zero, while averages and top
    // entries have no value and show a dash.
    YearStats y = yearStats(store, 2023, 2200);
    QList<YearPill> p = yearPills(y, Layer::training);
    EXPECT_EQ(s(p[0].value), "0");
    EXPECT_EQ(s(p[1].value), "0%");
    EXPECT_EQ(s(p[3].value), "—");
    EXPECT_EQ(s(p[3].label), "top topic");
    p = yearPills(y, Layer::food);
    EXPECT_EQ(s(p[0].value), "—");
    EXPECT_EQ(s(p[2].value), "0%");
    EXPECT_EQ(s(p[2].label), "near your 2,200 goal");
    EXPECT_EQ(s(p[3].value), "—");
    EXPECT_EQ(s(p[3].label), "most eaten");

    for (int i = 1; i <= 12; ++i) store.day(QDate(2023, 4, i)).items = {todo("Thesis", i <= 4), todo("x")};
    // The stats do not follow the store, so they are computed again after the change.
    y = yearStats(store, 2023, 2200);
    p = yearPills(y, Layer::todos);
    EXPECT_EQ(s(p[0].value), "4");
    EXPECT_EQ(s(p[1].value), "17%");
    EXPECT_EQ(s(p[3].value), "Thesis");
    EXPECT_EQ(s(p[3].label), "top topic · 12 days");
}

} // namespace
} // namespace kirro
