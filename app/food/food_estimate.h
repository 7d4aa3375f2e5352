#pragma once
// The built-in calorie and macro estimate for common foods, in the 15 languages
// of the app. The meal card fills in what the user left out; nothing else calls it.

#include "food/food.h"

#include <QList>
#include <QString>

#include <optional>

namespace kirro {

struct Amount {
    double value = 0;
    QString unit;  // the rest of the text, trimmed
};

// The number at the start of an amount text ("1½cups" → 1.5, "cups"); none
// when the text does not begin with a number or the number has no finite
// value (a zero denominator).
std::optional<Amount> amount(const QString& text);

// kcal of an amount text (a FoodItem amount such as "200g", or "") and a name:
// a multiple of 5, never negative; none when no food matches the name or the
// amount gives no sound figure.
std::optional<qint64> estimate(const QString& amountText, const QString& name);

// kcal split into grams by the matched foods' shares; none when no food
// matches or kcal is absent.
std::optional<Macros> estimateMacros(const QString& name, std::optional<qint64> kcal);

// Makes the table of foods now, its patterns compiled into machine code
// (50-90 ms here), so the first estimate of a session does not stall.
void compileFoodPatterns();

// For tests: the table rows (from 0) whose words occur in the name, found
// the quick way or by trying every row.
enum class FoodRowSearch { filtered, everyRow };
QList<qsizetype> foodRowsOf(const QString& name, FoodRowSearch search);

} // namespace kirro
