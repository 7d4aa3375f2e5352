// The targets draft: where it starts, its two modes, its clamps and saving.
#include "onboarding/goals_draft.h"
#include "store/settings.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kirro;

namespace {

// The folder is declared before the settings because members are initialised in order and the path
// needs it. Destruction runs in reverse, so the folder outlives the settings. Each test gets its
// own fixture and therefore its own file.
struct Draft : testing::Test {
    QTemporaryDir dir;
    std::unique_ptr<Settings> settings = Settings::at(dir.filePath(QStringLiteral("settings.json")));
};

} // namespace

TEST_F(Draft, StartsFromTheDefaultAvatarWithoutAStoredBody)
{
    struct Case {
        const char* avatar;
        int kcal, protein, carbs, fat;
    } cases[] = {{"m", 2200, 110, 248, 73}, {"f", 2000, 110, 225, 67}};
    for (const Case& c : cases) {
        // Set before the draft is built, since the draft is expected to pick its starting body
        // from this value.
        settings->defaultAvatar = QString::fromLatin1(c.avatar);
        GoalsDraft d(*settings);
        SCOPED_TRACE(c.avatar);
        EXPECT_FALSE(d.exact());
        // The goal getters follow the mode and return the estimate here, while kcal() and
        // protein() return the numbers kept for exact mode. That is why one draft reports 110 g
        // and 140 g of protein at once.
        EXPECT_EQ(d.kcalGoal(), c.kcal);
        EXPECT_EQ(d.proteinGoal(), c.protein);
        EXPECT_EQ(d.carbsGrams(), c.carbs);
        EXPECT_EQ(d.fatGrams(), c.fat);
        // The exact numbers start as the settings' goals.
        EXPECT_EQ(d.kcal(), 2200);
        EXPECT_EQ(d.protein(), 140);
    }
}

TEST_F(Draft, WorkedTableFollowsTheBodyInEstimateMode)
{
    // The expected grams fit 45 % of the calories at 4 kcal a gram for carbs and 30 % at 9 kcal
    // for fat. For 2200 kcal that is 247.5 and 73.3, rounded to 248 and 73.
    struct Case {
        bool female;
        Aim aim;
        int kcal, protein, carbs, fat;
    } cases[] = {
        {false, Aim::keep, 2200, 110, 248, 73},
        {true, Aim::keep, 2000, 110, 225, 67},
        {false, Aim::lose, 1900, 140, 214, 63},
        {false, Aim::gain, 2450, 125, 276, 82},
    };
    // One draft serves all rows, so each setBody must replace the previous estimate completely.
    GoalsDraft d(*settings);
    for (const Case& c : cases) {
        d.setBody(Body{c.female, 30, 170, 70, 1, c.aim});
        SCOPED_TRACE(aimPrinted(c.aim).toStdString());
        EXPECT_EQ(d.kcalGoal(), c.kcal);
        EXPECT_EQ(d.proteinGoal(), c.protein);
        EXPECT_EQ(d.carbsGrams(), c.carbs);
        EXPECT_EQ(d.fatGrams(), c.fat);
    }
}

TEST_F(Draft, StoredBodyIsTakenUncorrectedAndTheEstimateIsNotClamped)
{
    settings->body = Body{true, 90, 130, 35, 0, Aim::lose};
    GoalsDraft low(*settings);
    EXPECT_EQ(low.body().age, 90);
    // 550 lies below the 800 that setNumbers enforces, and 6300 further down lies above its 6000.
    // Those limits belong to typed numbers, not to an estimate.
    EXPECT_EQ(low.kcalGoal(), 550);
    EXPECT_EQ(low.proteinGoal(), 70);
    settings->body = Body{false, 14, 220, 200, 3, Aim::gain};
    GoalsDraft high(*settings);
    EXPECT_EQ(high.kcalGoal(), 6300);
    EXPECT_EQ(high.proteinGoal(), 360);
    high.save(*settings);
    EXPECT_EQ(settings->kcalGoal, 6300);
    EXPECT_EQ(settings->proteinGoal, 360);
    EXPECT_TRUE(settings->toFileText().contains("6300"));
}

// Only a stored body outside the page's ranges estimates past the goals'
// bound; the draft offers and saves the bound, never more.
TEST_F(Draft, AnEstimatePastTheGoalsBoundIsCutToIt)
{
    const Body huge{false, 14, 250, 300, 3, Aim::lose};
    // Guards the premise: if the bounds were raised past this body's raw estimate, the test stops
    // here instead of passing without any cut.
    ASSERT_GT(huge.kcal(), kKcalGoalMax);
    ASSERT_GT(huge.protein(), kProteinGoalMax);
    settings->body = huge;
    GoalsDraft d(*settings);
    EXPECT_TRUE(d.overBound());
    EXPECT_EQ(d.kcalGoal(), kKcalGoalMax);
    EXPECT_EQ(d.proteinGoal(), kProteinGoalMax);
    d.save(*settings);
    EXPECT_EQ(settings->kcalGoal, kKcalGoalMax);
    EXPECT_EQ(settings->proteinGoal, kProteinGoalMax);
    // Only the targets are cut; the body is saved as it was.
    EXPECT_EQ(settings->body, huge);
    d.setExact(true);
    EXPECT_FALSE(d.overBound());
    // Entering exact mode copies the bounded estimate without the narrower clamp of setNumbers.
    // The bound is at least 6300, as the previous test keeps that value, so a clamp to 6000 would
    // show.
    EXPECT_EQ(d.kcal(), kKcalGoalMax);
    EXPECT_EQ(d.protein(), kProteinGoalMax);
    d.setExact(false);
    d.setBody(Body{false, 14, 220, 200, 3, Aim::gain});
    EXPECT_FALSE(d.overBound());
    EXPECT_EQ(d.kcalGoal(), 6300);
}

TEST_F(Draft, ExactModeCopiesTheEstimateAndClampsBothNumbersOnEveryCall)
{
    settings->body = Body{true, 90, 130, 35, 0, Aim::lose};
    GoalsDraft d(*settings);
    d.setExact(true);
    EXPECT_EQ(d.kcalGoal(), 550);
    d.setNumbers(std::nullopt, 90); // only protein given: calories rise too
    EXPECT_EQ(d.kcalGoal(), 800);
    EXPECT_EQ(d.proteinGoal(), 90);
    // The rows depend on their order, because an absent number keeps the value left by the row
    // before. Row one keeps the 90 g set above, and row two keeps the 6000 kcal of row one. The
    // ranges are 800 to 6000 kcal and 20 to 400 g, and the last row leaves 800 for the check after
    // the loop.
    struct Case {
        std::optional<int> kcal, protein;
        int wantKcal, wantProtein;
    } cases[] = {
        {9999, std::nullopt, 6000, 90}, {std::nullopt, 0, 6000, 20}, {799, 401, 800, 400}, {6000, 20, 6000, 20}, {-5, -5, 800, 20},
    };
    for (const Case& c : cases) {
        d.setNumbers(c.kcal, c.protein);
        EXPECT_EQ(d.kcal(), c.wantKcal);
        EXPECT_EQ(d.protein(), c.wantProtein);
    }
    // Body changes no longer move the targets.
    Body heavier = d.body();
    heavier.weight = 100;
    d.setBody(heavier);
    EXPECT_EQ(d.kcalGoal(), 800);
}

TEST_F(Draft, LeavingExactModeKeepsNumbersButReenteringCopiesTheEstimateAfresh)
{
    GoalsDraft d(*settings);
    d.setExact(true);
    d.setNumbers(3000, 150);
    d.setExact(false);
    // The typed 3000 is still stored, but the goal is the estimate again. The next switch to exact
    // mode overwrites it with 2200.
    EXPECT_EQ(d.kcal(), 3000);
    EXPECT_EQ(d.kcalGoal(), 2200);
    d.setExact(true);
    EXPECT_EQ(d.kcal(), 2200);
    EXPECT_EQ(d.protein(), 110);
    // Already exact: switching on again keeps the numbers.
    d.setNumbers(2500, std::nullopt);
    d.setExact(true);
    EXPECT_EQ(d.kcal(), 2500);
}

TEST_F(Draft, EverySetterNotifiesEvenWithoutAChange)
{
    GoalsDraft d(*settings);
    // None of the three calls alters a value, yet each one emits the signal, so a listener cannot
    // take it as proof of a change.
    QSignalSpy spy(&d, &GoalsDraft::changed);
    d.setBody(d.body());
    d.setExact(false);
    d.setNumbers(std::nullopt, std::nullopt);
    EXPECT_EQ(spy.count(), 3);
}

TEST_F(Draft, SaveWritesTargetsBodyAndDefaultAvatarAndNotifies)
{
    // The same settings are used twice, so the second round must replace the stored "f" with "m".
    for (bool female : {true, false}) {
        GoalsDraft d(*settings);
        d.setBody(Body{female, 30, 170, 60, 1, Aim::keep});
        QSignalSpy spy(settings.get(), &Settings::changed);
        d.save(*settings);
        // One save changes several fields but notifies once.
        EXPECT_EQ(spy.count(), 1);
        // Reads the file afresh, which proves the values reached the disk and not just the object
        // in memory.
        auto again = Settings::at(settings->path);
        EXPECT_EQ(again->defaultAvatar, female ? QStringLiteral("f") : QStringLiteral("m"));
        ASSERT_TRUE(again->body.has_value());
        EXPECT_EQ(again->body->weight, 60);
        EXPECT_EQ(again->kcalGoal, d.kcalGoal());
        EXPECT_EQ(again->proteinGoal, d.proteinGoal());
    }
}
