#include <gtest/gtest.h>

#include "locales.h"

#include "food/food.h"
#include "l10n/app_localizations.h"
#include "training/training.h"

// The catalogue names the training kinds, the rest day and the meals in every
// locale; the grammars must read those very names back, or a title the app
// shows (or a help line quotes) would not parse when typed.

namespace kirro {
namespace {

using test::kLocales;

std::unique_ptr<AppLocalizations> cat(const QString& name) {
  return lookupAppLocalizations(name.section(QLatin1Char('_'), 0, 0), name.section(QLatin1Char('_'), 1));
}

struct KindName {
  const char* key;
  QString (AppLocalizations::*name)() const;
};

const KindName kKindNames[] = {
    {"Leg day", &AppLocalizations::trainingKindLegDay},     {"Push day", &AppLocalizations::trainingKindPushDay},
    {"Pull day", &AppLocalizations::trainingKindPullDay},   {"Upper body", &AppLocalizations::trainingKindUpperBody},
    {"Full body", &AppLocalizations::trainingKindFullBody}, {"Core", &AppLocalizations::trainingKindCore},
    {"Cardio", &AppLocalizations::trainingKindCardio},      {"Mobility", &AppLocalizations::trainingKindMobility},
};

TEST(L10nGrammars, TheTableCoversEveryKindOfTheGrammar) {
  QStringList keys;
  for (const KindName& k : kKindNames) keys << QString::fromUtf8(k.key);
  EXPECT_EQ(keys, trainingKinds());
}

TEST(L10nGrammars, EachKindNameIsReadAloneOnALineAsThatKind) {
  for (const QString& loc : kLocales) {
    const auto c = cat(loc);
    for (const KindName& k : kKindNames) {
      const QString name = (c.get()->*k.name)();
      const QString key = QString::fromUtf8(k.key);
      const std::string where = loc.toStdString() + " " + k.key + " \"" + name.toStdString() + "\"";
      EXPECT_EQ(kindOf(name.toLower()), std::optional<QString>(key)) << where;
      // As the user would type it: the name as shown, on its own line in a day.
      const Session day = parseTraining(name + QStringLiteral("\nSquat 60kg 5x5"));
      EXPECT_EQ(day.title, key) << where;
      EXPECT_FALSE(day.rest) << where;
      EXPECT_EQ(day.exercises.size(), 1) << where;
    }
  }
}

TEST(L10nGrammars, RestNameIsOneOfTheRestWords) {
  for (const QString& loc : kLocales) {
    const auto c = cat(loc);
    const QString rest = c->trainingKindRest();
    const std::string where = loc.toStdString() + " \"" + rest.toStdString() + "\"";
    EXPECT_TRUE(isRestLine(rest)) << where;
    EXPECT_TRUE(isRestLine(rest.toLower())) << where;
    EXPECT_EQ(kindOf(rest.toLower()), std::nullopt) << where;
    const Session day = parseTraining(rest);
    EXPECT_TRUE(day.rest) << where;
    EXPECT_EQ(day.title, QStringLiteral("Rest")) << where;
  }
}

TEST(L10nGrammars, EachMealNameIsReadAsThatMeal) {
  const struct {
    MealKey key;
    QString (AppLocalizations::*name)() const;
  } meals[] = {
      {MealKey::breakfast, &AppLocalizations::foodMealBreakfast},
      {MealKey::lunch, &AppLocalizations::foodMealLunch},
      {MealKey::dinner, &AppLocalizations::foodMealDinner},
      {MealKey::snack, &AppLocalizations::foodMealSnack},
  };
  for (const QString& loc : kLocales) {
    const auto c = cat(loc);
    for (const auto& m : meals) {
      const QString name = (c.get()->*m.name)();
      const std::string where = loc.toStdString() + " " + toString(m.key).toStdString() + " \"" + name.toStdString() + "\"";
      EXPECT_EQ(mealKeyOf(name), std::optional<MealKey>(m.key)) << where;
      // A heading written with the shown name starts that meal.
      const FoodDay day = parseFood(name + QStringLiteral("\n1 apple 95kcal"));
      ASSERT_EQ(day.meals.size(), 1) << where;
      EXPECT_EQ(day.meals.first().key, m.key) << where;
      EXPECT_EQ(day.meals.first().items.size(), 1) << where;
    }
  }
}

}  // namespace
}  // namespace kirro
