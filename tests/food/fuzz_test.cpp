// Random and adversarial texts through the grammar, the writers and the
// estimate: nothing may crash, and what is written must read back.
#include "food/food.h"
#include "food/food_estimate.h"
#include "food_print.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <random>

using namespace kirro;

namespace {

const QStringList& tokens()
{
    static const QStringList t = {
        "kcal", "KCAL", " kcal", "P12", "p1.5g", "C", "F0", "fiber", "fiber2.5", "(", ")", "（", "）", ",", "，",
        "、", ":", "：", "/", ".", "-", " ", "  ", "\n", "\r\n", "\t", "\u00A0", "\u3000", "\uFEFF", "\u2028",
        "\u2029", "½", "⅓", "¾", "1 1/2", "1 1/0 cups", "0/0", "1/0cup", "2 ", "200g", "1.5l", "12\"", "10inch",
        "3oz", "x", "杯", "breakfast", "Lunch", "DINNER", "snack", "早餐", "petit-déjeuner", "zwischenmahlzeit",
        "Breakfast:", "Lunch: ", "pizza", "banana", "coffee", "with", "and", "sesame", "sauce", "water", "рис",
        "Яблоко", "물", "鸡蛋", "pan fried", "pomme de terre", "eggs", "rice", "-5kcal", "9223372036854775807",
        "9223372036854775808", "\U0001F355", "e\u0301",
    };
    return t;
}

QString randomText(std::mt19937& rng)
{
    std::uniform_int_distribution<int> pieces(0, 40);
    std::uniform_int_distribution<int> kind(0, 9);
    std::uniform_int_distribution<int> digit(0, 9);
    std::uniform_int_distribution<int> token(0, int(tokens().size()) - 1);
    std::uniform_int_distribution<int> unit(0, 0xFFFF);
    QString s;
    const int n = pieces(rng);
    for (int i = 0; i < n; ++i) {
        switch (kind(rng)) {
        case 0: {  // a digit run, sometimes far too long for any integer
            const int len = std::uniform_int_distribution<int>(1, rng() % 8 == 0 ? 400 : 4)(rng);
            for (int k = 0; k < len; ++k) s += QChar(u'0' + digit(rng));
            break;
        }
        case 1:  // a lone surrogate half
            s += QChar(char16_t(0xD800 + (rng() % 0x800)));
            break;
        case 2:  // any code unit at all
            s += QChar(char16_t(unit(rng)));
            break;
        default:
            s += tokens()[token(rng)];
        }
    }
    return s;
}

Macros asWritten(const Macros& m)
{
    const auto g = [](double x) { return gramText(x).toDouble(); };
    return Macros(g(m.protein), g(m.carbs), g(m.fat), m.fiber ? std::optional<double>(g(*m.fiber)) : std::nullopt);
}

// The one known exception to reading back: a mixed fraction that comes to a
// whole number ("2 2/2" → "3") before a name that begins with a fraction
// ("3/4 cup") is written "3 3/4 cup", which reads as a new mixed fraction.
bool wholeAmountBeforeFraction(const FoodItem& item)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    static const QRegularExpression fraction(QStringLiteral("^[0-9]+/[0-9]+"));
    return digits.match(item.amount).hasMatch() && fraction.match(item.name).hasMatch();
}

void checkEstimate(const QString& amountText, const QString& name)
{
    const std::optional<qint64> kcal = estimate(amountText, name);
    if (kcal) {
        EXPECT_GE(*kcal, 0);
        EXPECT_EQ(*kcal % 5, 0);
    }
    const std::optional<Macros> m = estimateMacros(name, kcal);
    if (m) EXPECT_TRUE(m->protein >= 0 && m->carbs >= 0 && m->fat >= 0);
}

void run(unsigned seed, int count)
{
    std::mt19937 rng(seed);
    for (int i = 0; i < count; ++i) {
        const QString text = randomText(rng);
        SCOPED_TRACE(text.toStdString());
        const FoodDay day = parseFood(text);
        for (const Meal& meal : day.meals) {
            ASSERT_LE(meal.start, meal.end);
            for (const FoodItem& item : meal.items) {
                if (item.kcal) ASSERT_GE(*item.kcal, 0);
                if (wholeAmountBeforeFraction(item)) continue;
                FoodItem expected = item;
                if (expected.macros) expected.macros = asWritten(*expected.macros);
                ASSERT_EQ(parseItem(itemText(item)), expected) << itemText(item).toStdString();
                checkEstimate(item.amount, item.name);
            }
        }
        // Written text reads back: after the macros settle on their written
        // form ("9.96" → "10.0" → "10"), normalising changes nothing.
        const QString twice = foodText(foodText(text));
        ASSERT_EQ(foodText(twice), twice);

        const QString other = randomText(rng);
        checkEstimate(other, text);
        (void)amount(other);
        (void)mergeFood(text, {other, text});
        if (!day.meals.isEmpty()) {
            const Meal& meal = day.meals[qsizetype(rng() % day.meals.size())];
            (void)replaceMeal(text, meal, std::nullopt);
            (void)replaceMeal(text, meal, parseFood(other).meals.value(0).items);
        }
        for (const QString& word : text.split(u' ')) {
            (void)isMacroWord(word);
            (void)isKcalWord(word);
        }
        (void)isMealLine(text);
    }
}

} // namespace

// 100,000 texts in four parts, so they can run side by side.
TEST(FoodFuzz, Part1) { run(1, 25000); }
TEST(FoodFuzz, Part2) { run(2, 25000); }
TEST(FoodFuzz, Part3) { run(3, 25000); }
TEST(FoodFuzz, Part4) { run(4, 25000); }
