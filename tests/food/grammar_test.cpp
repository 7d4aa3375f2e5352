#include "food/food.h"
#include "food_print.h"

#include <gtest/gtest.h>

#include <limits>

using namespace kirro;

namespace {

const std::optional<qint64> none = std::nullopt;
const std::optional<Macros> noMacros = std::nullopt;

struct ItemCase {
    QString text;
    FoodItem item;
};

// One item as parseItem reads it.
const QList<ItemCase>& itemCases()
{
    static const QList<ItemCase> cases = {
        {QStringLiteral("toast 80kcal"), FoodItem("", "toast", 80)},
        {QStringLiteral("2 eggs"), FoodItem("2", "eggs")},
        {QStringLiteral("1 banana 105kcal P1 C27 F0"), FoodItem("1", "banana", 105, Macros(1, 27, 0))},
        {QStringLiteral("250ml milk 160kcal P8 C12 F9"), FoodItem("250ml", "milk", 160, Macros(8, 12, 9))},
        {QStringLiteral("oats (P10 C50 F5 fiber8)"), FoodItem("", "oats", none, Macros(10, 50, 5, 8.0))},
        {QStringLiteral("oats (P10 C50 F5 FIBER8g)"), FoodItem("", "oats", none, Macros(10, 50, 5, 8.0))},
        {QStringLiteral("oats （P10 C50 F5）"), FoodItem("", "oats", none, Macros(10, 50, 5))},
        {QStringLiteral("oats (P10 C50 F5）"), FoodItem("", "oats", none, Macros(10, 50, 5))},
        // Not all three macros: the words stay in the name.
        {QStringLiteral("oats P10 C50"), FoodItem("", "oats P10 C50")},
        // A bracket group that is not macros blocks everything after it.
        {QStringLiteral("rice 200kcal (big)"), FoodItem("", "rice 200kcal (big)")},
        {QStringLiteral("rice (P5, C40 / F1)"), FoodItem("", "rice", none, Macros(5, 40, 1))},
        {QStringLiteral("rice (P5 C40 F1,)"), FoodItem("", "rice (P5 C40 F1,)")},
        {QStringLiteral("rice (P5 C40 F1) P1 C1 F1"), FoodItem("", "rice (P5 C40 F1)", none, Macros(1, 1, 1))},
        // Macros before the calories are not read.
        {QStringLiteral("rice P5 C40 F1 200kcal"), FoodItem("", "rice P5 C40 F1", 200)},
        // A later letter replaces an earlier one; "g" and spaces are allowed.
        {QStringLiteral("tofu P1 C2 F3 P4"), FoodItem("", "tofu", none, Macros(4, 2, 3))},
        {QStringLiteral("tofu P12g C2.5 F0.25g"), FoodItem("", "tofu", none, Macros(12, 2.5, 0.25))},
        {QStringLiteral("tofu (p12 g, c2 f3)"), FoodItem("", "tofu (p12 g, c2 f3)")},
        {QStringLiteral("tofu (p12g, c2 f3)"), FoodItem("", "tofu", none, Macros(12, 2, 3))},
        // Macro words in the name and bracketed macros after it.
        {QStringLiteral("oats P10 C50 (P1 C2 F3)"), FoodItem("", "oats P10 C50", none, Macros(1, 2, 3))},
        // The second form collapses white space inside the name.
        {QStringLiteral("big   tofu P1 C2 F3"), FoodItem("", "big tofu", none, Macros(1, 2, 3))},
        {QStringLiteral("big   tofu"), FoodItem("", "big   tofu")},
        {QStringLiteral("500 KCAL"), FoodItem("", "", 500)},
        {QStringLiteral("soup 500 kcal"), FoodItem("", "soup", 500)},
        {QStringLiteral("soup 0005kcal"), FoodItem("", "soup", 5)},
        {QStringLiteral("soup 5\u2028kcal"), FoodItem("", "soup", 5)},
        // Only ASCII letters fold: the Kelvin sign is not a "k".
        {QStringLiteral("soup 5 \u212Acal"), FoodItem("", "soup 5 \u212Acal")},
        {QStringLiteral("soup kcal"), FoodItem("", "soup kcal")},
        // A macro word needs its number, whole, and nothing after an optional "g".
        {QStringLiteral("tofu P1 C2 F3 fiber"), FoodItem("", "tofu P1 C2 F3 fiber")},
        {QStringLiteral("tofu P1. C2 F3"), FoodItem("", "tofu P1. C2 F3")},
        {QStringLiteral("tofu P1 C2 F3gx"), FoodItem("", "tofu P1 C2 F3gx")},
        {QStringLiteral("tofu P1 C2 FIBER4G F3"), FoodItem("", "tofu", none, Macros(1, 2, 3, 4.0))},
        {QStringLiteral("tofu P1 C2 fiber 4 g F3"), FoodItem("", "tofu P1 C2 fiber 4 g F3")},
        // Amounts.
        {QStringLiteral("200 grapes"), FoodItem("200", "grapes")},
        {QStringLiteral("2 large eggs"), FoodItem("2", "large eggs")},
        {QStringLiteral("2 g"), FoodItem("2", "g")},
        {QStringLiteral("200g"), FoodItem("", "200g")},
        {QStringLiteral("200 g rice"), FoodItem("200g", "rice")},
        {QStringLiteral("200g rice 260kcal"), FoodItem("200g", "rice", 260)},
        {QStringLiteral("1 1/2 cups flour"), FoodItem("1.5cups", "flour")},
        {QStringLiteral("1 1/3 cups flour"), FoodItem("1.33cups", "flour")},
        {QStringLiteral("½ cup milk"), FoodItem("½cup", "milk")},
        {QStringLiteral("1½cups milk"), FoodItem("1½cups", "milk")},
        {QStringLiteral("1/2 cup milk"), FoodItem("1/2cup", "milk")},
        {QStringLiteral("2.5 KG potatoes"), FoodItem("2.5KG", "potatoes")},
        {QStringLiteral("12\" pizza"), FoodItem("12\"", "pizza")},
        {QStringLiteral("2杯 咖啡"), FoodItem("2杯", "咖啡")},
        {QStringLiteral("3 scoops whey"), FoodItem("3scoops", "whey")},
        {QStringLiteral("2 inch ginger"), FoodItem("2inch", "ginger")},
        {QStringLiteral("2 in total"), FoodItem("2in", "total")},
        {QStringLiteral("2  eggs"), FoodItem("2", "eggs")},
        {QStringLiteral("1 2 eggs"), FoodItem("1", "2 eggs")},
        {QStringLiteral("2 eggs 150kcal (P12 C1 F10)"), FoodItem("2", "eggs", 150, Macros(12, 1, 10))},
        // JavaScript white space: U+00A0, U+3000 and U+FEFF are spaces.
        {QStringLiteral("200\u00A0grapes"), FoodItem("200", "grapes")},
        {QStringLiteral("200\u3000g\u3000rice"), FoodItem("200g", "rice")},
        {QStringLiteral("\uFEFF2 eggs\uFEFF"), FoodItem("2", "eggs")},
        // Non-ASCII digits are not numbers.
        {QStringLiteral("\u0662 eggs"), FoodItem("", "\u0662 eggs")},
        // A sign is not read as a positive count; a range keeps its upper end.
        {QStringLiteral("banana -5kcal"), FoodItem("", "banana -5kcal")},
        {QStringLiteral("-5kcal"), FoodItem("", "-5kcal")},
        {QStringLiteral("rice 100-150kcal"), FoodItem("", "rice 100-", 150)},
        // A count beyond any meal is not read: it stays in the name, where
        // the user sees it, and the totals stay sane.
        {QStringLiteral("x 99999kcal"), FoodItem("", "x", 99999)},
        {QStringLiteral("x 100000kcal"), FoodItem("", "x 100000kcal")},
        {QStringLiteral("Birthday cake 123456789012345678kcal"), FoodItem("", "Birthday cake 123456789012345678kcal")},
        {QStringLiteral("x 123456789012345678901234567890kcal"), FoodItem("", "x 123456789012345678901234567890kcal")},
        {QStringLiteral("x 9223372036854775808kcal"), FoodItem("", "x 9223372036854775808kcal")},
        // A mixed fraction without a value keeps the text as written.
        {QStringLiteral("1 1/0 cups flour"), FoodItem("", "1 1/0 cups flour")},
        {QStringLiteral("99999999999999999999 1/2 cups flour"), FoodItem("", "99999999999999999999 1/2 cups flour")},
        {QStringLiteral("2 2/2 cups flour"), FoodItem("3cups", "flour")},
    };
    return cases;
}

} // namespace

TEST(FoodGrammar, ParseItemReadsEveryPart)
{
    for (const ItemCase& c : itemCases()) EXPECT_EQ(parseItem(c.text), c.item) << c.text.toStdString();
}

TEST(FoodGrammar, ItemTextReadsBackAsTheSameItem)
{
    for (const ItemCase& c : itemCases()) {
        const FoodItem parsed = parseItem(c.text);
        // Macro values come back as the writer rounded them.
        FoodItem expected = parsed;
        if (expected.macros) {
            const auto g = [](double x) { return gramText(x).toDouble(); };
            const Macros& m = *parsed.macros;
            expected.macros = Macros(g(m.protein), g(m.carbs), g(m.fat),
                                     m.fiber ? std::optional<double>(g(*m.fiber)) : std::nullopt);
        }
        EXPECT_EQ(parseItem(itemText(parsed)), expected) << c.text.toStdString() << " -> " << itemText(parsed).toStdString();
    }
}

TEST(FoodGrammar, WholeMixedAmountBeforeAFractionIsTheOneItemThatReadsBackDifferently)
{
    // "2 2/2" comes to "3"; written before a name that starts with a fraction
    // it forms a new mixed fraction. No text reads back as this item.
    const FoodItem item = parseItem(QStringLiteral("2 2/2 3/4 cup flour"));
    EXPECT_EQ(item, FoodItem("3", "3/4 cup flour"));
    EXPECT_EQ(parseItem(itemText(item)), FoodItem("3.75cup", "flour"));
}

TEST(FoodGrammar, OneWordAmount)
{
    const QList<std::pair<QString, QString>> cases = {
        {"1 1/2 cups", "1.5cups"}, {"1 1/3", "1.33"}, {"2 2/2", "3"},         {"200 g", "200g"},
        {"1/2 cup", "1/2cup"},     {"1 2/3", "1.67"}, {"0 1/8 cup", "0.13cup"}, {"2\u3000cups", "2cups"},
        {"1 1/0 cups", ""},        {"1 99999999999999999999/3", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(oneWordAmount(in), out) << in.toStdString();
}

TEST(FoodGrammar, MealKeyOfTrimsLowerCasesAndMatchesWholeWords)
{
    const QList<std::pair<QString, std::optional<MealKey>>> cases = {
        {"breakfast", MealKey::breakfast},
        {"  FRÜHSTÜCK\u3000", MealKey::breakfast},
        {"Petit-Déjeuner", MealKey::breakfast},
        {"café da manhã", MealKey::breakfast},
        {"cafe\u0301 da manha\u0303", std::nullopt},  // decomposed accents are not folded
        {"早", MealKey::breakfast},
        {"아침 식사", MealKey::breakfast},
        {"Obiad", MealKey::lunch},
        {"ОБЕД", MealKey::lunch},
        {"ランチ", MealKey::lunch},
        {"Supper", MealKey::dinner},
        {"夜", MealKey::dinner},
        {"Zwischenmahlzeit", MealKey::snack},
        {"snacks", MealKey::snack},
        {"간식", MealKey::snack},
        {"food", std::nullopt},
        {"other", std::nullopt},
        {"break", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [word, key] : cases) EXPECT_EQ(mealKeyOf(word), key) << word.toStdString();
}

TEST(FoodGrammar, EmptyTextHasNoMealsAndZeroTotals)
{
    for (const QString& text : {QString(), QStringLiteral(" \n\t\n\u3000")}) {
        const FoodDay d = parseFood(text);
        EXPECT_TRUE(d.meals.isEmpty());
        EXPECT_TRUE(d.isEmpty);
        EXPECT_EQ(d.kcal, 0);
        EXPECT_EQ(d.withoutKcal, 0);
        EXPECT_EQ(d.withoutMacros, 0);
        EXPECT_EQ(d.macros, Macros(0, 0, 0, 0.0));
    }
}

namespace {

struct MealShape {
    MealKey key;
    QString label;
    qsizetype start;
    qsizetype end;
    QStringList names;
};

QList<MealShape> shape(const FoodDay& d)
{
    QList<MealShape> out;
    for (const Meal& m : d.meals) {
        QStringList names;
        for (const FoodItem& i : m.items) names << i.name;
        out.append({m.key, m.label, m.start, m.end, names});
    }
    return out;
}

std::string describe(const QList<MealShape>& meals)
{
    std::string s;
    for (const MealShape& m : meals)
        s += toString(m.key).toStdString() + " '" + m.label.toStdString() + "' " + std::to_string(m.start) + "-" +
             std::to_string(m.end) + " [" + m.names.join(QStringLiteral("|")).toStdString() + "]\n";
    return s;
}

} // namespace

TEST(FoodGrammar, MealsHeadingsAndLineRanges)
{
    using K = MealKey;
    struct Case {
        QString text;
        QList<MealShape> meals;
    };
    const QList<Case> cases = {
        {"Breakfast: 2 eggs, toast 80kcal", {{K::breakfast, "Breakfast", 0, 0, {"eggs", "toast"}}}},
        {"breakfast", {{K::breakfast, "breakfast", 0, 0, {}}}},
        {"BREAKFAST:", {{K::breakfast, "BREAKFAST", 0, 0, {}}}},
        {"早餐：粥、鸡蛋", {{K::breakfast, "早餐", 0, 0, {"粥", "鸡蛋"}}}},
        {"Lunch at noon: soup", {{K::other, "Food", 0, 0, {"Lunch at noon: soup"}}}},
        {"oats\nBreakfast\neggs\n\nLunch: soup",
         {{K::other, "Food", 0, 0, {"oats"}},
          {K::breakfast, "Breakfast", 1, 2, {"eggs"}},
          {K::lunch, "Lunch", 4, 4, {"soup"}}}},
        {"Lunch: soup\nLunch: bread", {{K::lunch, "Lunch", 0, 0, {"soup"}}, {K::lunch, "Lunch", 1, 1, {"bread"}}}},
        {"1,5 l milk", {{K::other, "Food", 0, 0, {"1", "milk"}}}},
        // Blank lines inside and after a meal do not move its end.
        {"\n\nDinner\n\nsoup\n\n\n", {{K::dinner, "Dinner", 2, 4, {"soup"}}}},
        // Heading length counts the raw text before the colon, spaces included.
        {"Breakfast   : eggs", {{K::breakfast, "Breakfast", 0, 0, {"eggs"}}}},
        {"Breakfast    : eggs", {{K::other, "Food", 0, 0, {"Breakfast    : eggs"}}}},
        // A comma before the colon: the line is items.
        {"eggs, Lunch: soup", {{K::other, "Food", 0, 0, {"eggs", "Lunch: soup"}}}},
        {"Breakfast:\u3000eggs", {{K::breakfast, "Breakfast", 0, 0, {"eggs"}}}},
        {"Breakfast\r\neggs\r\n", {{K::breakfast, "Breakfast", 0, 1, {"eggs"}}}},
        // U+2028 is a line terminator for ".": no heading, one item line.
        {"Breakfast: eggs\u2028toast", {{K::other, "Food", 0, 0, {"Breakfast: eggs\u2028toast"}}}},
        {"Lunch ：soup，bread、tea", {{K::lunch, "Lunch", 0, 0, {"soup", "bread", "tea"}}}},
        {"Frühstück\n2 eggs\nsnack: nuts\nmore nuts",
         {{K::breakfast, "Frühstück", 0, 1, {"eggs"}}, {K::snack, "snack", 2, 3, {"nuts", "more nuts"}}}},
        // A line that looks like a heading but names no meal is an item line.
        {"Dinner\nNote: late", {{K::dinner, "Dinner", 0, 1, {"Note: late"}}}},
        {",,\n ,", {{K::other, "Food", 0, 1, {}}}},
    };
    for (const Case& c : cases) {
        const QList<MealShape> got = shape(parseFood(c.text));
        EXPECT_EQ(describe(got), describe(c.meals)) << c.text.toStdString();
    }

    // Every meal word longer than 12 characters is a heading only alone on its line.
    for (const QString w : {"petit-déjeuner", "petit déjeuner", "café da manhã", "café-da-manhã", "cafe da manha",
                            "pequeno-almoço", "zwischenmahlzeit", "tussendoortje"}) {
        ASSERT_GT(w.size(), 12);
        const FoodDay alone = parseFood(w);
        ASSERT_EQ(alone.meals.size(), 1);
        EXPECT_NE(alone.meals[0].key, MealKey::other) << w.toStdString();
        EXPECT_TRUE(alone.meals[0].items.isEmpty());
        const FoodDay inline_ = parseFood(w + QStringLiteral(": croissant"));
        ASSERT_EQ(inline_.meals.size(), 1);
        EXPECT_EQ(inline_.meals[0].key, MealKey::other) << w.toStdString();
        EXPECT_EQ(inline_.meals[0].items.value(0).name, w + QStringLiteral(": croissant"));
    }
}

TEST(FoodGrammar, DayTotals)
{
    const FoodDay d = parseFood(QStringLiteral("Breakfast: oats 300kcal (P10 C50 F5 fiber8), coffee\n"
                                               "Lunch\nrice 200kcal P4 C40 F1\nsoup"));
    EXPECT_EQ(d.kcal, 500);
    EXPECT_EQ(d.withoutKcal, 2);
    EXPECT_EQ(d.withoutMacros, 2);
    EXPECT_FALSE(d.isEmpty);
    EXPECT_EQ(d.macros, Macros(14, 90, 6, 8.0));

    // Fiber is present in a total even when no item gives it.
    EXPECT_EQ(parseFood(QStringLiteral("rice P4 C40 F1")).macros, Macros(4, 40, 1, 0.0));

    // Counts too large to be food leave the total alone.
    const FoodDay big = parseFood(QStringLiteral("a 9223372036854775807kcal, b 123456789012345678kcal, c 5kcal"));
    EXPECT_EQ(big.kcal, 5);
    EXPECT_EQ(big.withoutKcal, 2);
}

TEST(FoodGrammar, MacrosArithmetic)
{
    EXPECT_EQ(Macros(1, 2, 3) + Macros(1, 1, 1), Macros(2, 3, 4, 0.0));
    EXPECT_EQ(Macros(1, 2, 3, 2.0) + Macros(1, 1, 1), Macros(2, 3, 4, 2.0));
    EXPECT_EQ(Macros(1, 2, 3).scale(2), Macros(2, 4, 6));
    EXPECT_EQ(Macros(1, 2, 3, 1.5).scale(2), Macros(2, 4, 6, 3.0));
    EXPECT_NE(Macros(1, 2, 3), Macros(1, 2, 3, 0.0));
    EXPECT_EQ(qHash(Macros(1, 2, 3, 4.0)), qHash(Macros(1, 2, 3, 4.0)));
    EXPECT_EQ(toString(MealKey::snack), "MealKey.snack");
}

TEST(FoodGrammar, WithKcal)
{
    const FoodItem base("", "rice", 200, Macros(10, 40, 2, 4.0));
    EXPECT_EQ(base.withKcal(300), FoodItem("", "rice", 300, Macros(15, 60, 3, 6.0)));
    EXPECT_EQ(base.withKcal(std::nullopt), FoodItem("", "rice"));
    // Without an old kcal, or from 0, the macros stay as they are.
    EXPECT_EQ(FoodItem("", "rice", none, Macros(10, 40, 2)).withKcal(300), FoodItem("", "rice", 300, Macros(10, 40, 2)));
    EXPECT_EQ(FoodItem("", "rice", 0, Macros(10, 40, 2)).withKcal(300), FoodItem("", "rice", 300, Macros(10, 40, 2)));
    EXPECT_EQ(FoodItem("2", "eggs").withKcal(150), FoodItem("2", "eggs", 150));
    // A negative count would be written "-5kcal", which never reads back: it counts as absent.
    EXPECT_EQ(base.withKcal(-5), FoodItem("", "rice"));
}

TEST(FoodGrammar, HighlightTests)
{
    for (const QString w : {"450kcal", "450KCAL,", "1kcal，"}) EXPECT_TRUE(isKcalWord(w)) << w.toStdString();
    for (const QString w : {"450 kcal", "kcal", "450kcal,,", "-5kcal"}) EXPECT_FALSE(isKcalWord(w)) << w.toStdString();
    for (const QString w : {"(P8", "C12,", "F9)", "P12g", "fiber2.5", "（FIBER3）", "p1.5"})
        EXPECT_TRUE(isMacroWord(w)) << w.toStdString();
    for (const QString w : {"P", "12", "P1.", "X12", "P-1"}) EXPECT_FALSE(isMacroWord(w)) << w.toStdString();
    EXPECT_TRUE(isMealLine(QStringLiteral("  Lunch: soup")));
    EXPECT_TRUE(isMealLine(QStringLiteral("Abendessen")));
    EXPECT_FALSE(isMealLine(QStringLiteral("Lunch at noon: soup")));
    EXPECT_FALSE(isMealLine(QStringLiteral("soup")));
}

TEST(FoodGrammar, LoneSurrogatesReadAsReplacementCharacters)
{
    const QString lone(QChar(char16_t(0xD800)));
    const FoodDay d = parseFood(QStringLiteral("Lunch: 2 eggs") + lone + QStringLiteral(" 150kcal"));
    ASSERT_EQ(d.meals.size(), 1);
    EXPECT_EQ(d.meals[0].key, MealKey::lunch);
    EXPECT_EQ(d.meals[0].items.value(0), FoodItem("2", "eggs\uFFFD", 150));
}
