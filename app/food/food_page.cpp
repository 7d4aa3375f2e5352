/*
 * Turns what is typed on a meal card into food items, and a day's meals, goals and macros into
 * sorted lists and chart figures. An edited row passes its text through parseItem, may take
 * missing kcal from estimate and missing macros from estimateMacros, and has the calorie field
 * applied last; a newly added item goes the same way without that last step. The functions work
 * from their arguments and hold no page state.
 */
#include "food/food_page.h"

#include "base/js_regex.h"
#include "food/food_estimate.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kirro {

QString itemLabel(const FoodItem& item) { return itemText(FoodItem(item.amount, item.name)); }

namespace {
// The field's text without the unit and the space around it.
QString kcalFieldCount(const QString& text)
{
    // Anchored at the end, so the text has to be trimmed first: "250 kcal " becomes "250". A bare
    // "kcal" leaves an empty text, which readRow takes as a cleared field.
    static const QRegularExpression unit(QStringLiteral("\\s*kcal$"), QRegularExpression::CaseInsensitiveOption);
    QString c = jsTrim(text);
    c.remove(unit);
    return jsTrim(c);
}
} // namespace

bool kcalFieldRefused(const QString& text) { return !kcalFieldCount(text).isEmpty() && !readKcalField(text); }

std::optional<qint64> readKcalField(const QString& text)
{
    const QString c = kcalFieldCount(text);
    if (c.isEmpty()) return std::nullopt;
    // Plain ASCII digits with at most one decimal point: no sign, no
    // exponent, no words such as NaN or Infinity.
    static const QRegularExpression whole(QStringLiteral("^[0-9]+$"));
    // One side of the point needs a digit: ".5" and "5." pass, a lone "." does not.
    static const QRegularExpression decimal(QStringLiteral("^[0-9]*\\.[0-9]+$|^[0-9]+\\.$"));
    if (whole.match(c).hasMatch()) {
        bool ok = false;
        const qint64 v = c.toLongLong(&ok);
        // A digit run too long for 64 bits clears ok, so it is refused like a count above the
        // limit.
        if (ok && v <= kMaxItemKcal) return v;
        return std::nullopt;
    }
    if (!decimal.match(c).hasMatch()) return std::nullopt;
    bool ok = false;
    const double d = c.toDouble(&ok);
    if (!ok || !std::isfinite(d)) return std::nullopt;
    const double r = std::round(d);
    if (r > double(kMaxItemKcal)) return std::nullopt;
    return qint64(r);
}

std::optional<FoodItem> readRow(const RowFields& row)
{
    // While composing is set, both fields are ignored, so even a blank text does not drop the row.
    if (row.composing) return row.item;
    const QString t = jsTrim(row.text);
    if (t.isEmpty()) return std::nullopt;

    const std::optional<qint64> k0 = row.item.kcal;
    FoodItem candidate;
    if (t == itemLabel(row.item)) {
        candidate = row.item;
    } else {
        const FoodItem p = parseItem(t);
        // A missing count is treated as an estimate. Rice at "100g" with 130 kcal matches its
        // estimate, so "200g" gives 260; had the count been 150, it would stay 150.
        const bool oldWasEstimate = !k0 || k0 == estimate(row.item.amount, row.item.name);
        std::optional<qint64> kcal = p.kcal;
        if (!kcal) kcal = oldWasEstimate ? estimate(p.amount, p.name) : k0;
        const std::optional<Macros> macros = p.macros ? p.macros : estimateMacros(p.name, kcal);
        candidate = FoodItem(p.amount, p.name, kcal, macros);
    }

    const bool cleared = kcalFieldCount(row.kcal).isEmpty();
    const std::optional<qint64> q = cleared ? std::nullopt : readKcalField(row.kcal);
    // Compared with the committed count, not the candidate's: a field still showing the old number
    // is no edit and must not undo the kcal just derived from the text. A refused field has
    // neither q nor cleared, so it changes nothing.
    if (q != k0 && (q || cleared)) {
        candidate = candidate.withKcal(q);
        if (!candidate.macros && q) candidate.macros = estimateMacros(candidate.name, q);
    }
    return candidate;
}

std::optional<FoodItem> readNewItem(const QString& text)
{
    const QString a = jsTrim(text);
    if (a.isEmpty()) return std::nullopt;
    const FoodItem p = parseItem(a);
    const std::optional<qint64> kcal = p.kcal ? p.kcal : estimate(p.amount, p.name);
    const std::optional<Macros> macros = p.macros ? p.macros : estimateMacros(p.name, kcal);
    return FoodItem(p.amount, p.name, kcal, macros);
}

bool sameItems(const QList<FoodItem>& a, const QList<FoodItem>& b) { return a == b; }

int headerGoal(int kcalGoal) { return kcalGoal < 1 ? 2200 : kcalGoal; }

KcalStatus kcalStatus(qint64 kcal, int goal)
{
    KcalStatus s;
    // Keeps the division below defined for a goal of 0 or less.
    const int g = std::max(goal, 1);
    s.fraction = std::min(1.0, std::max(0.0, double(kcal) / double(g)));
    s.over = kcal > g;
    if (s.over) s.excess = kcal - g;
    else s.remainder = g - kcal;
    return s;
}

QList<Meal> sortedMeals(const FoodDay& food)
{
    QList<Meal> meals = food.meals;
    // Depends on MealKey being declared in day order; meals equal in key and start keep their
    // stored order.
    std::stable_sort(meals.begin(), meals.end(), [](const Meal& a, const Meal& b) {
        if (a.key != b.key) return int(a.key) < int(b.key);
        return a.start < b.start;
    });
    return meals;
}

QList<MealKey> missingMeals(const FoodDay& food)
{
    QList<MealKey> out;
    for (MealKey k : {MealKey::breakfast, MealKey::lunch, MealKey::dinner, MealKey::snack}) {
        const bool has = std::any_of(food.meals.begin(), food.meals.end(), [k](const Meal& m) { return m.key == k; });
        if (!has) out << k;
    }
    return out;
}

QString mealCardKey(const Meal& meal)
{
    // Indexed by the value of MealKey, so the entries must follow its order and cover each key.
    static const char* names[] = {"breakfast", "lunch", "dinner", "snack", "other"};
    return QString::number(meal.start) + u'-' + QLatin1String(names[int(meal.key)]);
}

QString withMealHeading(const QString& text, MealKey key)
{
    QStringList parts;
    const QString trimmed = jsTrim(text);
    if (!trimmed.isEmpty()) parts << trimmed;
    parts << mealLabel(key);
    return parts.join(u'\n');
}

QStringList copyBlocks(const QList<Meal>& meals)
{
    QStringList blocks;
    for (const Meal& m : meals) blocks << mealLines(m, m.items).join(u'\n');
    return blocks;
}

bool showsNutrition(const FoodDay& food)
{
    const Macros& m = food.macros;
    return m.protein != 0 || m.carbs != 0 || m.fat != 0 || m.fiber.value_or(0) != 0;
}

MacroGoals macroGoals(int kcalGoal, int proteinGoal)
{
    // Carbs have 4 kcal per gram and fat 9: a goal of 2000 gives 225 g and 67 g.
    return MacroGoals{proteinGoal, int(std::round(kcalGoal * 0.45 / 4)), int(std::round(kcalGoal * 0.3 / 9))};
}

SplitPercent splitPercent(double p, double c, double f)
{
    const double total = p + c + f;
    if (total <= 0) return {};
    SplitPercent s;
    s.protein = int(std::round(p * 100 / total));
    s.carbs = int(std::round(c * 100 / total));
    s.fat = 100 - s.protein - s.carbs;
    return s;
}

double segmentWeight(double kcal) { return std::max(1.0, std::round(kcal * 100)); }

ProteinChart proteinChart(const QList<double>& values, int goal, double chartHeight)
{
    ProteinChart c;
    // The 1.2 leaves room above the goal line. With goal 100, values 80 and 150 and height 120,
    // top rises from 120 to 150, the bars are 64 and 120 high and the line sits at 80.
    c.top = std::max(0.0, goal * 1.2);
    for (double v : values) c.top = std::max(c.top, v);
    for (double v : values) c.heights << (c.top > 0 ? std::max(4.0, v / c.top * chartHeight) : 4.0);
    if (goal > 0 && c.top > 0) c.goalLine = goal / c.top * chartHeight;
    return c;
}

} // namespace kirro
