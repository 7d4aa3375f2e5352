// The food page's figures without a display: rows read back into items, the
// calorie field, header figures, the split, the protein chart and the merge
// of a text draft with a stored text that changed meanwhile.
#include "food/food_page.h"
#include "food/food_estimate.h"
#include "food_print.h"

#include <gtest/gtest.h>

using namespace kirro;

namespace {

// Feeds literal text and numbers to the page's plain functions and compares the results, so no
// widget or store is involved. Item text goes through readNewItem when it is new and through
// readRow when an existing row was edited; itemText then turns the result back into one string, so
// name, kcal and macros are compared together. Tests about a whole day start from parseFood
// instead. The tests share only constants and the helper below, keep no state and can run in any
// order.
const std::optional<qint64> none = std::nullopt;

// The result is dereferenced unchecked, which holds because the text is never blank; readNewItem
// returns nothing for blank text.
FoodItem eggs(int n)
{
    return *readNewItem(QString::number(n) + " eggs");
}

} // namespace

// Accepted figures round to a whole number with halves going up, so 249.5 gives 250 and 0.4 gives
// 0, which is a value and not none. Signs, exponents and decimal commas are refused even where the
// number would fit, as with 1e3. The limit applies after rounding: 99999.4 passes as 99999, while
// 100000 does not.
TEST(FoodPage, CalorieField)
{
    const QList<std::pair<QString, std::optional<qint64>>> cases = {
        {"250", 250},           {" 250 ", 250},        {"250kcal", 250},  {"250 KCAL", 250},
        {"249.6", 250},         {"249.5", 250},        {"0.4", 0},        {".5", 1},
        {"", none},             {"kcal", none},        {"-5", none},      {"+5", none},
        {"1e30", none},         {"1e3", none},         {"NaN", none},     {"nan", none},
        {"Infinity", none},     {"-Infinity", none},   {"abc", none},     {"2,5", none},
        {"99999999999999999999", none},                {"9999999999999999999.0", none},
        {"99999", 99999},       {"99999.4", 99999},    {"100000", none},  {"99999999", none},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(readKcalField(text), want) << text.toStdString();
}

TEST(FoodPage, NewItemIsEstimated)
{
    EXPECT_EQ(itemText(eggs(2)), "2 eggs 145kcal P13 C1 F10");
    EXPECT_EQ(readNewItem("  "), std::nullopt);
    // Written kcal and macros stay as written.
    EXPECT_EQ(itemText(*readNewItem("rice 300kcal P1 C2 F3")), "rice 300kcal P1 C2 F3");
    // Nothing known: no kcal, no macros.
    const FoodItem odd = *readNewItem("zzqx");
    EXPECT_EQ(odd.kcal, none);
    EXPECT_EQ(odd.macros, std::nullopt);
}

TEST(FoodPage, RowReadsTextAndCalorieField)
{
    const FoodItem two = eggs(2);
    // 300 differs from the 145 estimated for two eggs, and that difference is what lets readRow
    // treat the figure as typed and keep it when the text changes.
    const FoodItem typed = two.withKcal(300);
    struct Case {
        const char* what;
        RowFields row;
        std::optional<QString> want; // itemText, none when the row goes
    };
    // A calorie field counts as edited only when it differs from the kcal of the item the row
    // began with. That is why 145 beside "3 eggs" gives way to a new estimate, while 200 beside
    // "rice 300kcal" wins. An edited figure scales the macros: 290 is twice 145, so P13 C1 F10
    // becomes P26 C2 F20.
    const QList<Case> cases = {
        {"unchanged keeps all", {two, "2 eggs", "145"}, "2 eggs 145kcal P13 C1 F10"},
        {"estimated kcal follow the text", {two, "3 eggs", "145"}, itemText(eggs(3))},
        {"typed kcal stay", {typed, "3 eggs", "300"},
            itemText(FoodItem("3", "eggs", 300, estimateMacros("eggs", 300)))},
        {"kcal in the text win over an untouched field", {two, "rice 300kcal", "145"},
            itemText(FoodItem("", "rice", 300, estimateMacros("rice", 300)))},
        {"an edited field wins over the text", {two, "rice 300kcal", "200"},
            itemText(FoodItem("", "rice", 300, estimateMacros("rice", 300)).withKcal(200))},
        {"cleared field drops kcal and macros", {two, "2 eggs", ""}, "2 eggs"},
        {"field scales macros", {two, "2 eggs", "290kcal"}, "2 eggs 290kcal P26 C2 F20"},
        {"unreadable field is ignored", {two, "2 eggs", "-5"}, "2 eggs 145kcal P13 C1 F10"},
        {"non-finite field is ignored", {two, "2 eggs", "Infinity"}, "2 eggs 145kcal P13 C1 F10"},
        {"blank text removes the row", {two, "   ", "145"}, std::nullopt},
        {"composing keeps the item", {two, "", "", true}, "2 eggs 145kcal P13 C1 F10"},
    };
    for (const Case& c : cases) {
        const std::optional<FoodItem> got = readRow(c.row);
        if (!c.want) {
            EXPECT_EQ(got, std::nullopt) << c.what;
            continue;
        }
        // ASSERT leaves the test here, because the next line dereferences the optional; the
        // remaining cases are then not run.
        ASSERT_TRUE(got.has_value()) << c.what;
        EXPECT_EQ(itemText(*got), *c.want) << c.what;
    }
}

// With no macros there is nothing to scale by the new kcal, so they are estimated from the name
// and the typed 250.
TEST(FoodPage, FieldOnItemWithoutMacrosEstimatesThem)
{
    const FoodItem bare("", "rice");
    const FoodItem got = *readRow({bare, "rice", "250"});
    EXPECT_EQ(got.kcal, 250);
    EXPECT_EQ(got.macros, estimateMacros("rice", 250));
}

TEST(FoodPage, KcalStatusAgainstGoal)
{
    EXPECT_EQ(headerGoal(0), 2200);
    EXPECT_EQ(headerGoal(-3), 2200);
    EXPECT_EQ(headerGoal(1), 1);
    const KcalStatus at = kcalStatus(2200, 2200);
    EXPECT_FALSE(at.over);
    EXPECT_EQ(at.fraction, 1.0);
    EXPECT_EQ(at.remainder, 0);
    const KcalStatus over = kcalStatus(2400, 2200);
    EXPECT_TRUE(over.over);
    EXPECT_EQ(over.excess, 200);
    // The fraction is capped: 2400 of 2200 would otherwise be about 1.09.
    EXPECT_EQ(over.fraction, 1.0);
    EXPECT_DOUBLE_EQ(kcalStatus(1100, 2200).fraction, 0.5);
}

TEST(FoodPage, MealsOrderMissingAndKeys)
{
    const FoodDay day = parseFood("Snack\n1 apple\nBreakfast\n2 eggs\nFood\nx\nBreakfast\ntoast");
    QStringList keys;
    for (const Meal& m : sortedMeals(day)) keys << mealCardKey(m);
    EXPECT_EQ(keys.first(), "2-breakfast");
    EXPECT_EQ(keys.at(2), "0-snack");
    // The outer parentheses are needed because the macro would otherwise split its arguments at
    // the comma inside the braces.
    EXPECT_EQ(missingMeals(day), (QList<MealKey>{MealKey::lunch, MealKey::dinner}));
    EXPECT_TRUE(missingMeals(parseFood("Breakfast\nLunch\nDinner\nSnack")).isEmpty());
    // The other meal never hides a button.
    EXPECT_EQ(missingMeals(parseFood("1 apple")).size(), 4);
}

TEST(FoodPage, AddedHeading)
{
    EXPECT_EQ(withMealHeading("", MealKey::breakfast), "Breakfast");
    EXPECT_EQ(withMealHeading("  \n", MealKey::lunch), "Lunch");
    EXPECT_EQ(withMealHeading("Breakfast\n2 eggs\n\n", MealKey::snack), "Breakfast\n2 eggs\nSnack");
}

TEST(FoodPage, LayoutThresholds)
{
    EXPECT_EQ(cardColumns(559), 1);
    EXPECT_EQ(cardColumns(560), 2);
    EXPECT_FALSE(chartBeside(743));
    EXPECT_TRUE(chartBeside(744));
}

TEST(FoodPage, NutritionShowsForAnyMacro)
{
    EXPECT_FALSE(showsNutrition(parseFood("")));
    EXPECT_FALSE(showsNutrition(parseFood("toast 100kcal")));
    EXPECT_TRUE(showsNutrition(parseFood("pill 0kcal P0 C0 F0 fiber3")));
    EXPECT_TRUE(showsNutrition(parseFood("toast 100kcal P0 C0 F1")));
}

// Rounding 1, 1, 1 separately gives 33 each and a sum of 99; the missing point goes to fat.
TEST(FoodPage, SplitAddsUpTo100)
{
    struct Case {
        double p, c, f;
        int wp, wc, wf;
    };
    const QList<Case> cases = {
        {34, 33, 33, 34, 33, 33},
        {1, 1, 1, 33, 33, 34},
        {0, 0, 0, 0, 0, 0},
        {0, 0, 90, 0, 0, 100},
        {2, 1, 0, 67, 33, 0},
    };
    for (const Case& c : cases) {
        const SplitPercent s = splitPercent(c.p, c.c, c.f);
        EXPECT_EQ(s.protein, c.wp);
        EXPECT_EQ(s.carbs, c.wc);
        EXPECT_EQ(s.fat, c.wf);
        // A split of nothing stays at three zeros, so the sum of 100 holds only for a positive
        // total.
        if (c.p + c.c + c.f > 0) {
            EXPECT_EQ(s.protein + s.carbs + s.fat, 100);
        }
    }
    EXPECT_EQ(segmentWeight(0), 1);
    EXPECT_EQ(segmentWeight(1.5), 150);
}

TEST(FoodPage, MacroGoalsFromKcalGoal)
{
    // Protein passes through unchanged. The other figures fit 45% of the kcal at 4 per gram for
    // carbs, 2200 × 0.45 / 4 = 247.5, and 30% at 9 per gram for fat, 2200 × 0.30 / 9 = 73.3.
    const MacroGoals g = macroGoals(2200, 140);
    EXPECT_EQ(g.protein, 140);
    EXPECT_EQ(g.carbs, 248); // 247.5 rounds away from zero
    EXPECT_EQ(g.fat, 73);
    const MacroGoals z = macroGoals(0, 0);
    EXPECT_EQ(z.carbs + z.fat + z.protein, 0);
}

TEST(FoodPage, ProteinChart)
{
    // At most 1.2 × goal: the goal line sits at five sixths.
    const ProteinChart low = proteinChart({0, 50, 120, 0, 0, 0, 0}, 100);
    // The top is in grams, while heights and goal line are pixels in a chart 120 high. Here both
    // scales happen to agree; with a top of 200 the goal of 100 sits at 100 / 200 × 120 = 60.
    EXPECT_DOUBLE_EQ(low.top, 120);
    EXPECT_DOUBLE_EQ(*low.goalLine, 100);
    EXPECT_DOUBLE_EQ(low.heights.at(0), 4);
    EXPECT_DOUBLE_EQ(low.heights.at(2), 120);
    // A larger day raises the top and lowers the line.
    const ProteinChart high = proteinChart({200, 0, 0, 0, 0, 0, 0}, 100);
    EXPECT_DOUBLE_EQ(high.top, 200);
    EXPECT_DOUBLE_EQ(*high.goalLine, 60);
    // No goal, no protein: every bar keeps 4 px, no line.
    const ProteinChart empty = proteinChart(QList<double>(7, 0.0), 0);
    EXPECT_EQ(empty.top, 0);
    EXPECT_EQ(empty.goalLine, std::nullopt);
    for (double h : empty.heights) EXPECT_EQ(h, 4);
}
