/*
 * Checks the short texts that sum up an exercise or a training day in the current language: names
 * of kinds, sets, weights, extents and units. Tables hold a written line and the wanted text. The
 * language is global state, so the tests run in a fixture that sets it to English before and
 * after, and one test switches it midway.
 */
#include "training/training_summary.h"

#include "l10n/app_localizations.h"

#include <gtest/gtest.h>

using namespace kirro;

namespace {

Exercise first(const char* text)
{
    return parseTraining(QString::fromUtf8(text)).exercises.value(0);
}

struct EnglishCatalogue : ::testing::Test {
    void SetUp() override { setL10n(QStringLiteral("en")); }
    void TearDown() override { setL10n(QStringLiteral("en")); }
};

using TrainingSummary = EnglishCatalogue;

} // namespace

TEST_F(TrainingSummary, KindNames)
{
    struct Row {
        const char* title;
        const char* name;
        const char* word; // nullptr: none
    };
    // Titles match exactly: leg day in lower case keeps its text and gets no word, just like an
    // unknown Squat.
    for (const Row& r : {Row{"Leg day", "Leg day", "legs"}, Row{"Push day", "Push day", "push"},
                         Row{"Pull day", "Pull day", "pull"}, Row{"Upper body", "Upper body", "upper"},
                         Row{"Full body", "Full body", "full"}, Row{"Core", "Core", "core"},
                         Row{"Cardio", "Cardio", "cardio"}, Row{"Mobility", "Mobility", "mobility"},
                         Row{"Rest", "Rest", nullptr}, Row{"Squat", "Squat", nullptr}, Row{"", "", nullptr},
                         Row{"leg day", "leg day", nullptr}}) {
        EXPECT_EQ(kindName(QString::fromUtf8(r.title)).toStdString(), r.name);
        EXPECT_EQ(kindWord(QString::fromUtf8(r.title)),
                  r.word ? std::optional<QString>(QString::fromUtf8(r.word)) : std::nullopt)
            << r.title;
    }
    EXPECT_FALSE(kindName(QStringLiteral("Training")).isEmpty());
    EXPECT_EQ(kindWord(QStringLiteral("Training")), std::nullopt);
}

TEST_F(TrainingSummary, TextsFollowTheCurrentLanguage)
{
    EXPECT_EQ(kindName(QStringLiteral("Training")), l10n().trainingKindTraining());
    // Nothing is kept from the English call: the next ones answer in Russian. Squat is no known
    // kind and stays as written.
    setL10n(QStringLiteral("ru"));
    EXPECT_EQ(kindName(QStringLiteral("Leg day")), QStringLiteral("День ног"));
    EXPECT_EQ(kindName(QStringLiteral("Squat")), QStringLiteral("Squat"));
    EXPECT_EQ(extentSummary(first("Walk 30min")), QStringLiteral("30 мин"));
    setL10n(QStringLiteral("de"));
    EXPECT_EQ(fmtSlope(12), QStringLiteral("12 % Steigung"));
}

TEST_F(TrainingSummary, SetsSummary)
{
    struct Row {
        const char* text;
        const char* summary;
    };
    // Equal reps fold to 12 × 3, while one different set makes the whole list appear, 5 five times
    // and then 3. Weights without reps take the place of the reps.
    for (const Row& r : {Row{"Squat 12", "12"}, Row{"Squat 12 12 12", "12 × 3"}, Row{"Squat 12 10", "12 10"},
                         Row{"Squat 60kg 70kg", "60 kg → 70 kg"}, Row{"Plank", ""}, Row{"Walk 30min", ""},
                         Row{"Bench 60kg 5x5 62.5kg 3", "5 5 5 5 5 3"}})
        EXPECT_EQ(setsSummary(first(r.text)).toStdString(), r.summary) << r.text;
}

TEST_F(TrainingSummary, WeightSummary)
{
    struct Row {
        const char* text;
        const char* summary;
    };
    // The range leaves out steps back: 60, 70, 60 gives 60 → 70, and 12.5, 15, 12.5, 17.5 gives
    // 12.5 → 17.5. A weight written after the sets yields an empty text, not bodyweight.
    for (const Row& r : {Row{"Pull-ups 10 8 6", "bodyweight"}, Row{"Plank", "bodyweight"},
                         Row{"Squats 15x4 25kg", ""}, Row{"Walk 30min", ""}, Row{"Walk 30min 10kg", ""},
                         Row{"Bench 60kg 5x5", "60 kg"}, Row{"Rows 28kg 15 15 32kg 12 12", "28 → 32 kg"},
                         Row{"Rows 60kg 10 70kg 10 60kg 10", "60 → 70 kg"},
                         Row{"Curl 10@12.5 10@15 10@12.5 10@17.5", "12.5 → 17.5 kg"}})
        EXPECT_EQ(weightSummary(first(r.text)).toStdString(), r.summary) << r.text;
}

TEST_F(TrainingSummary, ExtentsAndUnits)
{
    EXPECT_EQ(extentSummary(first("Walk 30min 2.5km 12%")), QStringLiteral("30 min · 2.5 km · 12% incline"));
    EXPECT_EQ(extentSummary(first("Run 0.8km 11km/h")), QStringLiteral("800 m · 11 km/h"));
    EXPECT_EQ(extentSummary(first("Squat 5x5")), QString());
    struct Row {
        double km;
        const char* text;
    };
    // The unit is chosen before rounding, so 0.99999 becomes 1000 m and not 1 km. Metres keep one
    // decimal at most: 123.45 shows as 123.5.
    for (const Row& r : {Row{0.4, "400 m"}, Row{0.1234, "123.4 m"}, Row{0.12345, "123.5 m"}, Row{0, "0 m"},
                         Row{0.99999, "1000 m"}, Row{1, "1 km"}, Row{2.5, "2.5 km"}})
        EXPECT_EQ(fmtKm(r.km).toStdString(), r.text) << r.km;
    EXPECT_EQ(fmtKmh(6.5), QStringLiteral("6.5 km/h"));
    EXPECT_EQ(fmtSlope(12), QStringLiteral("12% incline"));
}
