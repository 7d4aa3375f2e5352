/*
 * Pins down the figures and texts that the week page, its training and food cards and the month
 * grid show, without building a widget. The tests fill Day and Week values, directly or through a
 * Store, pass them to the model functions and compare the results. The selected day, today and the
 * kcal goal go in as arguments, so no result hangs on the day the tests run. Many expected values
 * sit at a boundary such as rounding, the goal or a change of year, and those rows are what guards
 * the rule.
 */
#include "views/week_model.h"

#include "store/store.h"

#include <gtest/gtest.h>

namespace kirro {
namespace {

Item todo(const QString& text, bool done = false, int depth = 0)
{
    return Item(text, Item::Opts{.depth = depth, .done = done});
}

Item note(const QString& text) { return Item(text, Item::Opts{.note = true}); }

// Replaces the day's items with a flat list whose first "done" entries are ticked, so (2, 5) gives
// two done and three open. Expects done to be no larger than total.
void setCounts(Day& day, int done, int total)
{
    day.items.clear();
    for (int i = 0; i < total; ++i) day.items.append(todo(QStringLiteral("t%1").arg(i), i < done));
}

TEST(WeekFigures, PercentCheerAndProgressLine)
{
    struct Case {
        Counts counts;
        int percent;
        const char* progress;
    };
    // The cheer follows the rounded percentage, not the raw counts: 199 of 200 is 99.5, rounds to
    // 100 and reads "Perfect day." with one to-do still open. 1 of 8 is 12.5 and rounds up to 13.
    // With a total of 0 there is nothing to divide by, so the result is 0 and a text of its own.
    const Case cases[] = {
        {{0, 0}, 0, "Nothing planned yet"},
        {{0, 4}, 0, "0 of 4 done · Fresh start."},
        {{1, 3}, 33, "1 of 3 done · Warming up."},
        {{1, 2}, 50, "1 of 2 done · Nice rhythm."},
        {{3, 4}, 75, "3 of 4 done · Almost there!"},
        {{199, 200}, 100, "199 of 200 done · Perfect day."},
        {{2, 3}, 67, "2 of 3 done · Nice rhythm."},
        {{1, 8}, 13, "1 of 8 done · Fresh start."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.progress);
        EXPECT_EQ(percentOf(c.counts), c.percent);
        EXPECT_EQ(dayProgressText(c.counts).toStdString(), c.progress);
    }
}

// GoogleTest builds a new fixture for each test, so every test starts with its own store.
class WeekModelTest : public ::testing::Test {
protected:
    Store store{QString()};
    // A Wednesday.
    const QDate wednesday{2025, 3, 12};
};

TEST_F(WeekModelTest, CurrentWeekComparesTheFirstDaysOfLastWeek)
{
    Week& last = store.week(WeekId::of(wednesday).add(-1));
    for (int i = 0; i < 7; ++i) setCounts(last.days[i], 1, 1); // 7 done, 3 of them Mon..Wed
    Week& now = store.week(WeekId::of(wednesday));
    setCounts(now.days[0], 2, 2);
    setCounts(now.days[6], 3, 5); // a later day of this week counts too

    // The arguments are the store, the selected day, the kcal goal and today. With today a
    // Wednesday, last week counts only Monday to Wednesday, 3 done, while this week counts whole,
    // 2 + 3 = 5, hence a difference of 2.
    const WeekModel current = weekModel(store, wednesday, 2200, wednesday);
    EXPECT_EQ(current.comparedDays, 3);
    EXPECT_EQ(current.doneThisWeek, 5);
    EXPECT_EQ(current.doneLastWeek, 3);
    EXPECT_EQ(current.diff, 2);

    // Viewed from the week after, both weeks count whole.
    const WeekModel past = weekModel(store, wednesday, 2200, wednesday.addDays(7));
    EXPECT_EQ(past.comparedDays, 7);
    EXPECT_EQ(past.doneLastWeek, 7);
    // 5 done in the selected week minus all 7 of the week before.
    EXPECT_EQ(past.diff, -2);
}

TEST_F(WeekModelTest, SelectedDayTitleProgressAndBanner)
{
    Week& now = store.week(WeekId::of(wednesday));
    Day& wed = now.days[2];
    setCounts(wed, 199, 200);
    WeekModel m = weekModel(store, wednesday, 2200, wednesday);
    EXPECT_EQ(m.title.toStdString(), "Wed, 3/12 · today");
    EXPECT_EQ(m.percent, 100);
    EXPECT_TRUE(m.progress.endsWith(QStringLiteral("Perfect day.")));
    // allDone goes by the counts, so it stays false at 199 of 200 although the rounded percentage
    // is 100.
    EXPECT_FALSE(m.allDone);

    // Neither a note nor a to-do of blanks counts as planned. The total is 0, and an empty day
    // must not pass for a finished one.
    wed.items = {note(QStringLiteral("only a note")), todo(QStringLiteral("   "))};
    // Today is now the Thursday, so the title of the same selected day loses its "· today".
    m = weekModel(store, wednesday, 2200, wednesday.addDays(1));
    EXPECT_EQ(m.title.toStdString(), "Wed, 3/12");
    EXPECT_EQ(m.progress.toStdString(), "Nothing planned yet");
    EXPECT_FALSE(m.allDone);
    EXPECT_EQ(m.percent, 0);

    setCounts(wed, 3, 3);
    EXPECT_TRUE(weekModel(store, wednesday, 2200, wednesday).allDone);
}

TEST_F(WeekModelTest, DayButtonsLabelsAndLastWeekMarkers)
{
    Week& now = store.week(WeekId::of(wednesday));
    Week& last = store.week(WeekId::of(wednesday).add(-1));
    setCounts(now.days[0], 2, 5);
    now.days[1].training = QStringLiteral("Squat 5x5");
    setCounts(now.days[3], 1, 3);
    now.days[3].training = QStringLiteral("Squat 5x5");
    now.days[4].training = QStringLiteral("Rest");
    setCounts(last.days[0], 1, 4);

    const WeekModel m = weekModel(store, wednesday, 2200, wednesday);
    // Monday has counts only, Tuesday training only, Thursday both, joined by a dot. Wednesday is
    // today and has no to-dos. Friday's "Rest" is not a gym day, so its label stays empty.
    const char* labels[] = {"2/5", "gym", "today", "1/3 · gym", "", "", ""};
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m.days[i].label.toStdString(), labels[i]);
        EXPECT_EQ(m.days[i].date, QDate(2025, 3, 10).addDays(i));
    }
    EXPECT_TRUE(m.days[2].today && m.days[2].selected);
    EXPECT_EQ(m.days[0].percent, 40);
    // 1 of 4 on the same weekday of the week before. A day without to-dos there gives no value
    // rather than 0, which would read as nothing done.
    EXPECT_EQ(m.days[0].lastPercent, 25);
    EXPECT_EQ(m.days[1].lastPercent, std::nullopt); // no to-dos last Tuesday: no marker
}

TEST_F(WeekModelTest, WeekLineNamesAnotherYear)
{
    const WeekModel same = weekModel(store, wednesday, 2200, wednesday);
    EXPECT_EQ(same.weekLine.toStdString(), "week " + std::to_string(WeekId::of(wednesday).week) + " of 52");
    // The year is added when the selected week lies in another year than today: December 2024 seen
    // from January 2025.
    const WeekModel other = weekModel(store, QDate(2024, 12, 18), 2200, QDate(2025, 1, 8));
    EXPECT_TRUE(other.weekLine.endsWith(QStringLiteral(" · 2024"))) << other.weekLine.toStdString();
}

Day dayWith(const QString& training, const QString& food = {})
{
    Day d;
    d.date = QDate(2025, 3, 12);
    d.training = training;
    d.food = food;
    return d;
}

TEST(TrainingCard, Forms)
{
    // Text made up of blanks and line breaks counts as no training at all.
    EXPECT_EQ(trainingCard(dayWith(QStringLiteral("  \n \n"))).kind, TrainingCardModel::Kind::empty);

    const TrainingCardModel rest = trainingCard(dayWith(QStringLiteral("Rest")));
    EXPECT_EQ(rest.kind, TrainingCardModel::Kind::rest);
    EXPECT_TRUE(rest.rows.isEmpty());

    // Five exercises, 2 of 6 sets done.
    const TrainingCardModel part =
        trainingCard(dayWith(QStringLiteral("Squat 5 5 | 5\nBench | 5\nRows | 5\nCurl | 5\nDips")));
    EXPECT_EQ(part.kind, TrainingCardModel::Kind::session);
    EXPECT_EQ(part.rows.size(), 3);
    // Sets before the bar are done, those after it still to do. Squat has 2 done and 1 open,
    // Bench, Rows and Curl 1 open each, Dips none: 2 of 6. Three of the five exercises get a row,
    // the other two become "+2 more".
    EXPECT_EQ(part.details.toStdString(), "+2 more · 2/6 sets");
    // An unfinished bar is scaled so that all sets done would reach the mark at 0.84; here 2/6
    // gives 0.28. Once everything is done, the bar is full and the mark goes away, as the next
    // session shows.
    EXPECT_DOUBLE_EQ(part.fill, 2.0 / 6.0 * 0.84);
    EXPECT_EQ(part.mark, 0.84);
    EXPECT_FALSE(part.allDone);
    EXPECT_EQ(part.rows[0].done, 2);
    EXPECT_EQ(part.rows[0].total, 3);

    const TrainingCardModel done = trainingCard(dayWith(QStringLiteral("Leg day\nSquat 5x3\n45m")));
    EXPECT_TRUE(done.allDone);
    EXPECT_EQ(done.details.toStdString(), "45 min");
    EXPECT_EQ(done.fill, 1);
    EXPECT_EQ(done.mark, std::nullopt);
    EXPECT_EQ(done.title.toStdString(), "Leg day");

    const TrainingCardModel many = trainingCard(dayWith(QStringLiteral("Squat 5x12")));
    // Pills do not match the written numbers one to one: 5x12 comes out as 8, which is neither of
    // them.
    EXPECT_EQ(pillCount(many.rows[0].total), 8);
}

TEST(TrainingCard, TimedExercisesShowTheirTimeAndDistanceNotSets)
{
    struct Case {
        const char* text;
        const char* details;
    };
    // Time and distance are gathered over all exercises, so a run's 30 min and a walk's 2.5 km
    // share one line. A line with only a time replaces the exercise's 28 min instead of adding to
    // it, and "2km/h" is a speed, not a distance. In the last case the run counts as one finished
    // set beside Squat's one done and one open, hence 2/3.
    const Case cases[] = {
        {"Running 5km 28min", "28 min · 5 km"},
        {"Running | 5km 28min", "28 min · 5 km"}, // still to do
        {"Run 30min\nWalk 2.5km", "30 min · 2.5 km"},
        {"Running 5km 28min\n45m", "45 min · 5 km"}, // the day's own time wins
        {"Plank 2km/h", ""},
        // With sets on the day, sets are counted and the time shows once all is done.
        {"Squat 5x3\nRun 20min", "20 min"},
        {"Squat 5 | 5\nRun 20min", "2/3 sets"},
    };
    for (const Case& c : cases) {
        const TrainingCardModel m = trainingCard(dayWith(QString::fromUtf8(c.text)));
        EXPECT_EQ(m.details.toStdString(), c.details) << c.text;
    }
}

TEST(FoodCard, TotalsPillAndColourAgainstTheGoal)
{
    struct Case {
        int kcal;
        int goal;
        const char* pill;
        bool coral;
        double fill;
    };
    // The fill is kcal / goal * 0.84, so eating exactly the goal lands on 0.84. Being over does
    // not turn the bar coral at once: 2420 is 10% above 2200 and keeps the normal colour, 2450
    // does not. With a goal of 0 the fallback applies: 1100 / 2200 * 0.84 = 0.42.
    const Case cases[] = {
        {2200, 2200, "0 left", false, 0.84},
        {2400, 2200, "200 over", false, 2400.0 / 2200 * 0.84},
        {2420, 2200, "220 over", false, 2420.0 / 2200 * 0.84},
        {2450, 2200, "250 over", true, 2450.0 / 2200 * 0.84},
        // A goal below 1 counts as 2200, as everywhere else.
        {1100, 0, "1,100 left", false, 0.42},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pill);
        const FoodCardModel m = foodCard(dayWith({}, QStringLiteral("Lunch\nRice %1kcal").arg(c.kcal)), c.goal);
        ASSERT_FALSE(m.empty);
        EXPECT_EQ(m.pill.toStdString(), c.pill);
        EXPECT_EQ(m.fillColor == QColor(0xFF, 0x8F, 0x7A), c.coral);
        EXPECT_NEAR(m.fill, c.fill, 1e-9);
    }
}

TEST(FoodCard, MealsInDayOrderAndItemsWithoutKcal)
{
    const FoodCardModel m = foodCard(
        dayWith({}, QStringLiteral("Snack\napple\nDinner\nsoup 300kcal\nBreakfast\noats 200kcal\nLunch\nbread")), 2200);
    // Four meals are written out of order and three rows come back: breakfast, lunch, dinner.
    // Lunch has no kcal and still gets its row with 0; the snack gets none.
    ASSERT_EQ(m.rows.size(), 3);
    EXPECT_EQ(m.rows[0].kcal.toStdString(), "200");
    EXPECT_EQ(m.rows[1].kcal.toStdString(), "0");
    EXPECT_EQ(m.rows[2].kcal.toStdString(), "300");
    EXPECT_EQ(m.kcalText.toStdString(), "500 kcal");

    const FoodCardModel none = foodCard(dayWith({}, QStringLiteral("Lunch\nbread")), 2200);
    // Food without kcal is not an empty card: the whole goal is left and the bar stays at 0. Only
    // blank text makes the card empty.
    EXPECT_EQ(none.pill.toStdString(), "2,200 left");
    EXPECT_EQ(none.fill, 0);
    EXPECT_TRUE(foodCard(dayWith({}, QStringLiteral("  ")), 2200).empty);
}

TEST(MonthChips, DaysInAndChipsPerLayer)
{
    EXPECT_EQ(daysIn(2024, 2), 29);
    EXPECT_EQ(daysIn(2025, 2), 28);
    EXPECT_EQ(daysIn(2025, 12), 31);

    struct Case {
        QString food;
        const char* text;
        QColor fill;
    };
    const QColor coral(0xFF, 0x8F, 0x7A), green(0x3F, 0xBF, 0x7F), pale(0xD6, 0xF7, 0xE5);
    // Measured against a goal of 2000. 1600, which is 80%, is already green, 2200 at 110% still
    // is, and one kcal more turns coral although both read "2.2k". From 1000 on the text has one
    // decimal, with 1250 rounded up to 1.3k.
    const Case cases[] = {
        {QStringLiteral("Lunch\nrice 999kcal"), "999", pale},
        {QStringLiteral("Lunch\nrice 1000kcal"), "1.0k", pale},
        {QStringLiteral("Lunch\nrice 1250kcal"), "1.3k", pale},
        {QStringLiteral("Lunch\nrice 1600kcal"), "1.6k", green},
        {QStringLiteral("Lunch\nrice 2200kcal"), "2.2k", green},
        {QStringLiteral("Lunch\nrice 2201kcal"), "2.2k", coral},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto chip = dayChip(dayWith({}, c.food), Layer::food, 2000);
        ASSERT_TRUE(chip);
        EXPECT_EQ(chip->text.toStdString(), c.text);
        EXPECT_EQ(chip->fill, c.fill);
    }

    // A session with a time shows the time, one without shows "gym", and a day with no training
    // has no chip.
    EXPECT_EQ(dayChip(dayWith(QStringLiteral("Rest")), Layer::training, 2000)->text.toStdString(), "rest");
    EXPECT_EQ(dayChip(dayWith(QStringLiteral("Leg day\nSquat 5x5\n45m")), Layer::training, 2000)->text.toStdString(),
              "45m");
    EXPECT_EQ(dayChip(dayWith(QStringLiteral("Juggling 5")), Layer::training, 2000)->text.toStdString(), "gym");
    EXPECT_FALSE(dayChip(dayWith({}), Layer::training, 2000));

    Day todos = dayWith({});
    todos.items = {note(QStringLiteral("n"))};
    // Notes are no to-dos, so a day with only a note has no chip. Nested to-dos do count: the one
    // at depth 1 below is part of 3/3.
    EXPECT_FALSE(dayChip(todos, Layer::todos, 2000));
    todos.items = {todo(QStringLiteral("a"), true), todo(QStringLiteral("b"), true, 1), todo(QStringLiteral("c"), true)};
    const auto all = dayChip(todos, Layer::todos, 2000);
    EXPECT_EQ(all->text.toStdString(), "3/3");
    EXPECT_EQ(all->ink, QColor(Qt::white));
}

TEST(MonthGrid, RowsStartOnTheMondayBeforeTheFirst)
{
    Store store{QString()};
    // March 2025 starts on a Saturday: 6 rows, from Monday 24 February.
    const MonthGridModel m = monthGrid(store, QDate(2025, 3, 1), QDate(2025, 3, 12), Layer::todos, 2200,
                                       QDate(2025, 3, 12));
    // Five days of February come before the 1st, and 5 + 31 = 36 cells need six rows of seven.
    EXPECT_EQ(m.rows, 6);
    ASSERT_EQ(m.cells.size(), 42);
    EXPECT_EQ(m.cells[0].date, QDate(2025, 2, 24));
    EXPECT_TRUE(m.cells[0].outside);
    EXPECT_EQ(m.cells[5].date, QDate(2025, 3, 1));
    EXPECT_FALSE(m.cells[5].outside);
    // Cell 5 is the 1st, so cell 16 is 12 March, passed in both as the selected day and as today.
    EXPECT_TRUE(m.cells[16].today && m.cells[16].selected);
    EXPECT_DOUBLE_EQ(m.cells[41].stagger, 1.0); // (5 + 6) / (6 + 5)
    // February 2021 starts on a Monday and fills exactly four rows.
    EXPECT_EQ(monthGrid(store, QDate(2021, 2, 1), {}, Layer::todos, 2200, {}).rows, 4);
}

TEST(MonthGrid, MonthStepsCarryAcrossYears)
{
    // The result is the first of the target month whatever the day was. That is why 31 January
    // plus one month is 1 February and cannot spill into March.
    EXPECT_EQ(monthAdd(QDate(2025, 1, 31), -1), QDate(2024, 12, 1));
    EXPECT_EQ(monthAdd(QDate(2024, 12, 5), 1), QDate(2025, 1, 1));
    EXPECT_EQ(monthAdd(QDate(2025, 1, 31), 1), QDate(2025, 2, 1));
}

} // namespace
} // namespace kirro
