#pragma once
// What the food page and its meal cards compute without a display: reading
// an edited row back into an item, the calorie field, the header's figures,
// the calorie split, the protein chart, the page's layout thresholds and the
// merge of a text draft with a stored text that changed under it.

#include "food/food.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kirro {

// ---- meal card -------------------------------------------------------------

// The item field's text for an item: its amount and name.
QString itemLabel(const FoodItem& item);

// The calorie field: a whole number, or a decimal taken to the nearest whole
// number, optionally followed by "kcal". Signs, exponents, NaN, infinities and
// figures beyond 64 bits or above the largest item count are no calorie
// count: none.
std::optional<qint64> readKcalField(const QString& text);
// True when the calorie field holds something that is no count (an empty
// field, or only the unit, clears the count instead).
bool kcalFieldRefused(const QString& text);

// One edited row as the card reads it.
struct RowFields {
    FoodItem item;     // as last committed
    QString text;      // the item field
    QString kcal;      // the calorie field
    bool composing = false;
};

// The item a row stands for now; none when its text is blank (the row goes).
// Unchanged text keeps kcal and macros; a changed text is estimated afresh
// only when the old kcal was itself the estimate; an edited or cleared
// calorie field wins over the text.
std::optional<FoodItem> readRow(const RowFields& row);

// The item typed into the add field, kcal and macros estimated where the
// text gives none; none for blank text.
std::optional<FoodItem> readNewItem(const QString& text);

bool sameItems(const QList<FoodItem>& a, const QList<FoodItem>& b);

// ---- page ------------------------------------------------------------------

// A kcal goal below 1 is read as 2200 for the header.
int headerGoal(int kcalGoal);

struct KcalStatus {
    double fraction = 0;   // kcal / goal, at most 1
    bool over = false;     // kcal > goal; equal is not over
    qint64 excess = 0;     // kcal − goal when over
    qint64 remainder = 0;  // goal − kcal otherwise
};
KcalStatus kcalStatus(qint64 kcal, int goal);

// Meals in day order (breakfast … other), then by their first line.
QList<Meal> sortedMeals(const FoodDay& food);
// Breakfast, lunch, dinner and snack that the day does not have, in order.
QList<MealKey> missingMeals(const FoodDay& food);
// A card's identity: its first line and key ("0-breakfast").
QString mealCardKey(const Meal& meal);
// The text with a new empty meal heading on its last line.
QString withMealHeading(const QString& text, MealKey key);
// The lines each meal adds when copied.
QStringList copyBlocks(const QList<Meal>& meals);
// The day shows the nutrition panel: some macro total differs from 0.
bool showsNutrition(const FoodDay& food);

inline int cardColumns(qreal width) { return width >= 560 ? 2 : 1; }
inline bool chartBeside(qreal bodyWidth) { return bodyWidth >= 744; }

// ---- nutrition panel and protein week --------------------------------------

struct MacroGoals {
    int protein = 0;
    int carbs = 0;
    int fat = 0;
};
// Carbs and fat from the kcal goal as stored (45 % and 30 %).
MacroGoals macroGoals(int kcalGoal, int proteinGoal);

// Whole percentages of the three kcal shares; fat is the remainder, so the
// three add up to 100 (all 0 when the total is 0).
struct SplitPercent {
    int protein = 0;
    int carbs = 0;
    int fat = 0;
};
SplitPercent splitPercent(double proteinKcal, double carbsKcal, double fatKcal);
// A segment's width share: a macro without kcal still shows as a sliver.
double segmentWeight(double kcal);

struct ProteinChart {
    double top = 0;
    QList<double> heights;           // bar heights in px, at least 4
    std::optional<double> goalLine;  // the goal line's bottom above the chart's bottom
};
ProteinChart proteinChart(const QList<double>& values, int goal, double chartHeight = 120);

} // namespace kirro
