#pragma once
// The food-text grammar: a day's free food text read into meals and items
// with amounts, calories and macros, and the writers and edits that turn
// records back into text. Everything here is a pure function of its input.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kirro {

// In day order; also the order in which a new meal is placed.
enum class MealKey { breakfast, lunch, dinner, snack, other };

// "MealKey.breakfast" and so on.
QString toString(MealKey key);

// Grams of one item or of a total.
struct Macros {
    double protein = 0;
    double carbs = 0;
    double fat = 0;
    std::optional<double> fiber;

    Macros() = default;
    Macros(double protein, double carbs, double fat, std::optional<double> fiber = std::nullopt)
        : protein(protein), carbs(carbs), fat(fat), fiber(fiber)
    {
    }

    // A missing fiber counts 0 on either side; the sum always has fiber.
    Macros operator+(const Macros& o) const;
    // A missing fiber stays missing.
    Macros scale(double factor) const;
    bool operator==(const Macros& o) const = default;
};

size_t qHash(const Macros& m, size_t seed = 0) noexcept;

// The largest calorie count one item is read with; a larger number is no
// meal's count and stays in the item's name, where the user sees it.
inline constexpr qint64 kMaxItemKcal = 99999;

// One logged food. Its text form is itemText().
struct FoodItem {
    QString amount;  // one word without spaces ("200g", "1.5cups", "2"), "" when none
    QString name;
    std::optional<qint64> kcal;
    std::optional<Macros> macros;

    FoodItem() = default;
    FoodItem(QString amount, QString name, std::optional<qint64> kcal = std::nullopt,
             std::optional<Macros> macros = std::nullopt)
        : amount(std::move(amount)), name(std::move(name)), kcal(kcal), macros(macros)
    {
    }

    // A copy with the given kcal. Macros go with an absent kcal and are scaled
    // when both the old and the new kcal are known. A negative kcal is not a
    // calorie count (it could never be read back) and counts as absent.
    FoodItem withKcal(std::optional<qint64> kcal) const;
    bool operator==(const FoodItem& o) const = default;
};

struct Meal {
    MealKey key = MealKey::other;
    QString label;  // the heading as written, "Food" for the other meal
    QList<FoodItem> items;
    // Line indexes in the text split on "\n", blank lines counted; end is the
    // meal's last non-empty line.
    qsizetype start = 0;
    qsizetype end = 0;
};

struct FoodDay {
    QList<Meal> meals;
    qint64 kcal = 0;  // saturates instead of overflowing
    qsizetype withoutKcal = 0;
    bool isEmpty = true;
    Macros macros{0, 0, 0, 0.0};
    qsizetype withoutMacros = 0;
};

// Reads a day's text; never fails, whatever does not fit becomes part of a name.
FoodDay parseFood(const QString& text);
// The same, remembered for texts read lately: pages read every shown day at
// each refresh, and only a changed text is read again.
FoodDay parsedFood(const QString& text);
// Reads one item.
FoodItem parseItem(const QString& text);
// The meal whose words (15 languages) hold the trimmed, lower-cased word; never other.
std::optional<MealKey> mealKeyOf(const QString& word);
// "1 1/2 cups" → "1.5cups". "" when a mixed fraction has no value (a zero
// denominator, a part too long for a 64-bit integer).
QString oneWordAmount(const QString& amount);

// The text form of an item: amount, name, "<kcal>kcal" and the macro text.
QString itemText(const FoodItem& item);
// "P8 C12 F9" with " fiber2.5" when fiber is known.
QString macroText(const Macros& m);
// A gram figure: whole from 10 up or when whole, else one decimal.
QString gramText(double grams);
// The label line (not for the other meal) and one line per item.
QStringList mealLines(const Meal& meal, const QList<FoodItem>& items);
// The normalised text: no blank lines, headings on their own lines, items in
// their text form.
QString foodText(const QString& text);
// "Breakfast", "Lunch", "Dinner", "Snack"; "Food" for other and for none.
QString mealLabel(std::optional<MealKey> key);
// The meal's name in the current language.
QString mealName(MealKey key);
// A heading in another wording than the English label keeps its own words in
// every language ("Frühstück"); otherwise the meal's localized name.
QString mealTitle(const Meal& meal);
// The meal for a clock time, by its local hour.
MealKey mealAt(const QDateTime& time);
// The sum of the items' macros; fiber always present.
Macros mealMacros(const Meal& meal);
// The text with one meal's lines rewritten, or removed when items is absent.
// meal must come from parseFood of this very text.
QString replaceMeal(const QString& text, const Meal& meal, const std::optional<QList<FoodItem>>& items);
// The text with every meal of the other texts merged into the meal of the same key.
QString mergeFood(const QString& text, const QStringList& texts);

// Highlighting of a food text.
bool isMacroWord(const QString& word);
bool isKcalWord(const QString& word);
bool isMealLine(const QString& line);

} // namespace kirro
