// Meal names from the message catalogue, apart from the grammar so that the
// grammar stands on its own.
#include "food/food.h"

#include "l10n/app_localizations.h"

namespace kirro {

QString mealName(MealKey key)
{
    const AppLocalizations& t = l10n();
    switch (key) {
    case MealKey::breakfast: return t.foodMealBreakfast();
    case MealKey::lunch: return t.foodMealLunch();
    case MealKey::dinner: return t.foodMealDinner();
    case MealKey::snack: return t.foodMealSnack();
    case MealKey::other: break;
    }
    return t.foodMealOther();
}

QString mealTitle(const Meal& meal)
{
    if (meal.key != MealKey::other && meal.label.toLower() != mealLabel(meal.key).toLower()) return meal.label;
    return mealName(meal.key);
}

} // namespace kirro
