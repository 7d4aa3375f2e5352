// Daily targets from body data, and the body's JSON form.
#include "l10n/app_localizations.h"
#include "store/body.h"

#include <gtest/gtest.h>

using namespace kirro;

// The table crosses sex, aim and activity with ordinary and extreme sizes. Its first row and the
// activity factor 1.375 tested below give 10×70 + 6.25×170 − 5×30 + 5 = 1617.5, times 1.375 =
// 2224.06, and the nearest 50 is 2200.
TEST(Body, TargetsTable)
{
    struct Case {
        bool female;
        int age, height, weight, activity;
        Aim aim;
        int kcal, protein;
    } cases[] = {
        {false, 30, 170, 70, 1, Aim::keep, 2200, 110},
        {true, 30, 170, 70, 1, Aim::keep, 2000, 110},
        {false, 30, 170, 70, 1, Aim::lose, 1900, 140},
        {false, 30, 170, 70, 1, Aim::gain, 2450, 125},
        {true, 90, 130, 35, 0, Aim::lose, 550, 70},
        {false, 14, 220, 200, 3, Aim::gain, 6300, 360},
        // 1537.5 × 1.2 = 1845 → 36.9 → 1850; 62 kg × 1.6 = 99.2 → 19.84 → 100
        {false, 30, 170, 62, 0, Aim::keep, 1850, 100},
    };
    for (const Case& c : cases) {
        Body b{c.female, c.age, c.height, c.weight, c.activity, c.aim};
        // Height and activity are left out of the trace, so two rows that differ in just those
        // would carry the same label in a failure.
        SCOPED_TRACE(testing::Message() << c.female << ' ' << c.age << ' ' << c.weight << ' ' << aimPrinted(c.aim).toStdString());
        EXPECT_EQ(b.kcal(), c.kcal);
        EXPECT_EQ(b.protein(), c.protein);
    }
}

// The goals' bound is the largest estimate a body within the goals page's
// ranges gives, so no estimate the page offers is ever cut. Each target grows
// or shrinks steadily with every field, so the corners hold the extremes.
TEST(Body, TheGoalsBoundIsTheLargestEstimateWithinTheRanges)
{
    int kcal = 0, protein = 0;
    // These loops try 2×2×2×2×4×3 = 192 bodies. The ranges contribute their two ends, while
    // activity and aim are choices and are tried in full.
    for (bool female : {false, true})
        for (int age : {kBodyRanges[0].first, kBodyRanges[0].second})
            for (int height : {kBodyRanges[1].first, kBodyRanges[1].second})
                for (int weight : {kBodyRanges[2].first, kBodyRanges[2].second})
                    for (int activity = 0; activity < 4; ++activity)
                        for (Aim aim : {Aim::lose, Aim::keep, Aim::gain}) {
                            const Body b{female, age, height, weight, activity, aim};
                            kcal = std::max(kcal, b.kcal());
                            protein = std::max(protein, b.protein());
                        }
    // Equality rather than "at most" makes a bound that is too high fail as well as one that is
    // too low.
    EXPECT_EQ(kcal, kKcalGoalMax);
    EXPECT_EQ(protein, kProteinGoalMax);
    EXPECT_EQ(boundedKcalGoal(kKcalGoalMax + 1), kKcalGoalMax);
    EXPECT_EQ(boundedKcalGoal(-1), 0);
    EXPECT_EQ(boundedProteinGoal(kProteinGoalMax + 1), kProteinGoalMax);
}

TEST(Body, HalvesRoundAwayFromZero)
{
    // 10×60 + 6.25×160 − 5×40 + 5 = 1405; × 1.2 = 1686 → 33.72 → 1700
    EXPECT_EQ((Body{false, 40, 160, 60, 0, Aim::keep}).kcal(), 1700);
    // Rounding halves to even would give 2 and −2 for these two, and rounding halves up would give
    // −2 for the second.
    EXPECT_EQ(roundHalfAway(2.5), 3);
    EXPECT_EQ(roundHalfAway(-2.5), -3);
    EXPECT_EQ(roundHalfAway(2.4999), 2);
}

// Activity is clamped to 0 to 3, an aim that is not a known word falls back to keep, and a number
// is cut to its whole part, so 41.9 becomes 41. A null counts as absent and takes the default.
TEST(Body, FromJsonReadsDefaultsClampsAndFallsBack)
{
    struct Case {
        const char* json;
        Body want;
    } cases[] = {
        {"{}", Body{}},
        {R"({"activity": 7})", Body{false, 30, 170, 70, 3, Aim::keep}},
        {R"({"activity": -2})", Body{false, 30, 170, 70, 0, Aim::keep}},
        {R"({"aim": "bulk"})", Body{}},
        {R"({"aim": 2})", Body{}},
        {R"({"female": "yes", "age": 41.9, "height": null})", Body{false, 41, 170, 70, 1, Aim::keep}},
        {R"({"female": true, "age": 25, "height": 165, "weight": 58, "activity": 2, "aim": "gain"})",
         Body{true, 25, 165, 58, 2, Aim::gain}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(Body::fromJson(parseJson(c.json)), c.want);
    }
}

// Unlike a bad aim or a null, a string or a boolean in place of a number is an error.
TEST(Body, FromJsonStopsAtANumberOfTheWrongType)
{
    EXPECT_THROW(Body::fromJson(parseJson(R"({"age": "thirty"})")), BodyTypeError);
    EXPECT_THROW(Body::fromJson(parseJson(R"({"weight": true})")), JsonError);
}

TEST(Body, ToJsonKeepsKeyOrder)
{
    // Comparing the written text rather than parsed JSON is what makes the key order part of the
    // test.
    EXPECT_EQ(dumpJson(Body::fromJson(parseJson("{}")).toJson()),
              R"({"female":false,"age":30,"height":170,"weight":70,"activity":1,"aim":"keep"})");
}

TEST(Body, CopyWithReplacesOnlyTheGivenFields)
{
    const Body b{true, 30, 170, 70, 1, Aim::keep};
    // Fields of the change set that stay unset keep the value they have in the source body, here
    // sex, age, height and activity.
    Body::Changes c;
    c.aim = Aim::lose;
    c.weight = 80;
    EXPECT_EQ(b.copyWith(c), (Body{true, 30, 170, 80, 1, Aim::lose}));
    EXPECT_EQ(aimPrinted(Aim::gain), "Aim.gain");
}

TEST(Body, ActivitiesFollowTheCurrentCatalogue)
{
    const QList<Activity> en = Body::activities();
    ASSERT_EQ(en.size(), 4);
    EXPECT_EQ(en[0].label, "Mostly sitting");
    EXPECT_EQ(en[3].detail, "Daily, or on your feet");
    EXPECT_DOUBLE_EQ(en[1].factor, 1.375);
    // The language is global state, so it goes back to English as soon as the list is read, before
    // an expectation can fail and before other tests look at English labels.
    setL10n(QStringLiteral("de"));
    const QList<Activity> de = Body::activities();
    setL10n(QStringLiteral("en"));
    EXPECT_EQ(de[0].label, lookupAppLocalizations(QStringLiteral("de"))->bodySitting());
    EXPECT_DOUBLE_EQ(de[2].factor, 1.55);
}
