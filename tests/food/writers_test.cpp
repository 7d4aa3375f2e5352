/*
 * Checks the functions that turn parsed food data back into text: items, gram values, whole days,
 * and meals that are replaced in or merged into an existing text. Tables pair inputs with exact
 * outputs. The tests on awkward texts instead parse both the input and its normal form and compare
 * them through content(), so a rewrite may change the layout but not the meals, and a second
 * foodText run must change nothing. The last test switches the language to German and ends on
 * English.
 */
#include "food/food.h"
#include "food_print.h"
#include "l10n/app_localizations.h"

#include <gtest/gtest.h>

using namespace kirro;

namespace {

// Stands for "no kcal" in the FoodItem calls that still have to pass macros after it.
const std::optional<qint64> none = std::nullopt;

// Puts a newline between the parts and none after the last, so an empty part becomes a blank line.
// The parts must end in a null, since fromUtf16 gets no length.
QString lines(std::initializer_list<const char16_t*> list)
{
    QStringList out;
    for (const char16_t* l : list) out << QString::fromUtf16(l);
    return out.join(u'\n');
}

// Meals, labels and items of a day, for comparing two texts.
std::string content(const QString& text)
{
    // The start and end lines of a meal are left out, so two texts with the same meals on
    // different lines compare equal.
    std::string s;
    for (const Meal& m : parseFood(text).meals) {
        s += toString(m.key).toStdString() + " " + m.label.toStdString() + ":";
        for (const FoodItem& i : m.items) {
            std::ostringstream os;
            PrintTo(i, &os);
            s += " " + os.str();
        }
        s += "\n";
    }
    return s;
}

} // namespace

TEST(FoodWriters, ItemText)
{
    // Parts come as amount, name, kcal, macros, and an empty part leaves no extra space. Without
    // brackets, "oats P10" with its macros would read "oats P10 P1 C2 F3", and the name's last
    // word would run into them.
    const QList<std::pair<FoodItem, QString>> cases = {
        {FoodItem("", "toast"), "toast"},
        {FoodItem("250ml", "milk", 160, Macros(8, 12, 9)), "250ml milk 160kcal P8 C12 F9"},
        {FoodItem("1", "banana", 105, Macros(1, 27, 0)), "1 banana 105kcal P1 C27 F0"},
        {FoodItem("200g", "rice", 260), "200g rice 260kcal"},
        {FoodItem("", "", 80), "80kcal"},
        {FoodItem("", "", none, Macros(1, 2, 3, 0.5)), "P1 C2 F3 fiber0.5"},
        // Macro words at the end of the name with no kcal between: brackets.
        {FoodItem("", "oats P10", none, Macros(1, 2, 3)), "oats P10 (P1 C2 F3)"},
        {FoodItem("", "oats P10", 100, Macros(1, 2, 3)), "oats P10 100kcal P1 C2 F3"},
    };
    for (const auto& [item, text] : cases) EXPECT_EQ(itemText(item), text);
}

TEST(FoodWriters, GramTextRoundsLikeAFixedPointConversion)
{
    // From 10 up the result is a whole number, below that it has one decimal unless the value is
    // whole. The size is judged before rounding, so 9.96 gives "10.0". Ties go away from zero, but
    // on the stored binary value: 0.35 is held slightly below and gives 0.3, 0.45 slightly above
    // and gives 0.5. Multiplying by ten first would turn 0.35 into 3.5 and then 0.4.
    const QList<std::pair<double, QString>> cases = {
        {12.4, "12"}, {10.5, "11"}, {7.0, "7"},   {7.26, "7.3"}, {0.4, "0.4"},  {9.96, "10.0"},
        {0.25, "0.3"}, {1.25, "1.3"}, {0.75, "0.8"}, {2.25, "2.3"}, {0.35, "0.3"}, {0.45, "0.5"},
        {0.05, "0.1"}, {0.0, "0"},   {-0.0, "0"},  {-0.25, "-0.3"}, {123456789012.5, "123456789013"},
    };
    for (const auto& [x, text] : cases) EXPECT_EQ(gramText(x), text) << x;
    EXPECT_EQ(macroText(Macros(12.5, 3.26, 0, 4.0)), "P13 C3.3 F0 fiber4");
    EXPECT_EQ(macroText(Macros(8, 12, 9, 2.5)), "P8 C12 F9 fiber2.5");
}

TEST(FoodWriters, FoodTextNormalises)
{
    // A heading keeps its wording and case but loses its colon, blank lines go, and brackets
    // around macros go once a kcal value separates them from the name.
    const QList<std::pair<QString, QString>> cases = {
        {lines({u"Lunch: soup, bread", u"Breakfast"}), lines({u"Lunch", u"soup", u"bread", u"Breakfast"})},
        {"", ""},
        {" \n\n\t", ""},
        {lines({u"oats 1 1/2 cups", u"", u"BREAKFAST:   2  eggs ,toast 80 kcal (P3 C14 F1)"}),
         lines({u"oats 1 1/2 cups", u"BREAKFAST", u"2 eggs", u"toast 80kcal P3 C14 F1"})},
        {"tofu P1.25 C0.35 F10.5", "tofu P1.3 C0.3 F11"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(foodText(in), out) << in.toStdString();
}

TEST(FoodWriters, ItemsThatWouldReadAsHeadingsStayItems)
{
    // Each would turn into a heading if written alone on its line.
    const QStringList texts = {
        "eggs, breakfast",
        "Lunch: lunch",
        "eggs, Lunch: soup",
        "Dinner\nsoup, 早餐：粥",
        "x, petit-déjeuner",
    };
    for (const QString& t : texts) {
        const QString normal = foodText(t);
        EXPECT_EQ(content(normal), content(t)) << t.toStdString() << " -> " << normal.toStdString();
        EXPECT_EQ(foodText(normal), normal);
    }
    // A lone "breakfast" line would open a meal. The trailing comma makes it an item, and the
    // empty part behind the comma adds none.
    EXPECT_EQ(foodText(QStringLiteral("eggs, breakfast")), "eggs\nbreakfast,");
    // Here the colon would make a heading of the start of the line, so the comma goes in front.
    EXPECT_EQ(foodText(QStringLiteral("eggs, Lunch: soup")), "eggs\n, Lunch: soup");
}

TEST(FoodWriters, FoodTextIsStableOnTheGrammarExamples)
{
    // Some inputs hold doubtful numbers, such as 1/0 or a 30-digit kcal. How they are read is not
    // fixed here, just that the normal form reads the same.
    const QStringList texts = {
        "Breakfast: 2 eggs, toast 80kcal",
        "早餐：粥、鸡蛋",
        "Lunch at noon: soup",
        "oats\nBreakfast\neggs\n\nLunch: soup",
        "1,5 l milk",
        "rice 200kcal (big)\nrice (P5 C40 F1,)\noats (P10 C50 F5 fiber8)\nrice P5 C40 F1 200kcal",
        "Snack: 1 1/0 cups flour, banana -5kcal, x 123456789012345678901234567890kcal",
        "Snack: oats P10 C50 (P1 C2 F3)",
    };
    for (const QString& t : texts) {
        const QString normal = foodText(t);
        EXPECT_EQ(content(normal), content(t)) << t.toStdString();
        EXPECT_EQ(foodText(normal), normal) << t.toStdString();
    }
}

TEST(FoodWriters, MealLinesAndLabels)
{
    // "toast" stands before any heading, so its meal has no heading line to write and gives no
    // lines at all without items. The second meal keeps its typed heading either way.
    const FoodDay d = parseFood(QStringLiteral("toast\nfrühstück: eggs, oats"));
    ASSERT_EQ(d.meals.size(), 2);
    EXPECT_EQ(mealLines(d.meals[0], d.meals[0].items), QStringList{"toast"});
    EXPECT_EQ(mealLines(d.meals[0], {}), QStringList{});
    EXPECT_EQ(mealLines(d.meals[1], {FoodItem("", "tea")}), (QStringList{"frühstück", "tea"}));
    EXPECT_EQ(mealLines(d.meals[1], {}), QStringList{"frühstück"});

    EXPECT_EQ(mealLabel(MealKey::breakfast), "Breakfast");
    EXPECT_EQ(mealLabel(MealKey::lunch), "Lunch");
    EXPECT_EQ(mealLabel(MealKey::dinner), "Dinner");
    EXPECT_EQ(mealLabel(MealKey::snack), "Snack");
    EXPECT_EQ(mealLabel(MealKey::other), "Food");
    EXPECT_EQ(mealLabel(std::nullopt), "Food");
}

TEST(FoodWriters, MealAtByLocalHour)
{
    const QDate day(2024, 3, 5);
    // The rows sit on both sides of the limits 10:00, 15:00 and 21:00; the limit itself belongs to
    // the later meal.
    const QList<std::pair<QTime, MealKey>> cases = {
        {QTime(0, 0), MealKey::breakfast}, {QTime(9, 59), MealKey::breakfast}, {QTime(10, 0), MealKey::lunch},
        {QTime(14, 59), MealKey::lunch},   {QTime(15, 0), MealKey::dinner},    {QTime(20, 59), MealKey::dinner},
        {QTime(21, 0), MealKey::snack},    {QTime(23, 59), MealKey::snack},
    };
    for (const auto& [t, key] : cases) EXPECT_EQ(mealAt(QDateTime(day, t)), key) << t.toString().toStdString();
}

TEST(FoodWriters, MealMacrosSumsItemsWithMacros)
{
    // "soup" has no macros and adds nothing: 4+10, 40+2 and 1+5, with the fiber from tofu alone.
    const FoodDay d = parseFood(QStringLiteral("Lunch\nrice P4 C40 F1\nsoup\ntofu (P10 C2 F5 fiber1)"));
    EXPECT_EQ(mealMacros(d.meals[0]), Macros(14, 42, 6, 1.0));
    // An empty meal has a fiber of zero, not an absent one.
    EXPECT_EQ(mealMacros(parseFood(QStringLiteral("Lunch")).meals[0]), Macros(0, 0, 0, 0.0));
}

TEST(FoodWriters, ReplaceMeal)
{
    // Lunch covers the third and fourth lines. The blank lines around it belong to no meal, so
    // removing Lunch leaves the two next to each other.
    const QString text = lines({u"toast", u"", u"Lunch: soup", u"  bread", u"", u"Dinner", u"rice"});
    const FoodDay d = parseFood(text);
    ASSERT_EQ(d.meals.size(), 3);
    // Removing keeps every other line, blank lines included.
    EXPECT_EQ(replaceMeal(text, d.meals[1], std::nullopt), lines({u"toast", u"", u"", u"Dinner", u"rice"}));
    // Rewriting puts the heading on its own line and items in their text form.
    EXPECT_EQ(replaceMeal(text, d.meals[1], QList<FoodItem>{FoodItem("1", "bowl soup", 200)}),
              lines({u"toast", u"", u"Lunch", u"1 bowl soup 200kcal", u"", u"Dinner", u"rice"}));
    // No items: a keyed meal keeps its heading, the other meal goes.
    EXPECT_EQ(replaceMeal(text, d.meals[2], QList<FoodItem>{}),
              lines({u"toast", u"", u"Lunch: soup", u"  bread", u"", u"Dinner"}));
    EXPECT_EQ(replaceMeal(text, d.meals[0], QList<FoodItem>{}),
              lines({u"", u"Lunch: soup", u"  bread", u"", u"Dinner", u"rice"}));
    // A meal from another text is a caller's error, but not a crash.
    Meal stray = d.meals[2];
    stray.start = 40;
    stray.end = 50;
    EXPECT_EQ(replaceMeal(QStringLiteral("a"), stray, std::nullopt), "a");
}

TEST(FoodWriters, MergeFood)
{
    struct Case {
        QString text;
        QStringList texts;
        QString merged;
    };
    // Items without a heading join the unlabelled meal at the top, or start one before the first
    // heading, because below it they would count as Breakfast. A meal that gains items is
    // rewritten with one item per line; "Dinner: rice" gains none and keeps its form.
    const QList<Case> cases = {
        {lines({u"Breakfast", u"oats"}),
         {lines({u"Breakfast", u"banana", u"Lunch", u"soup"})},
         lines({u"Breakfast", u"oats", u"banana", u"Lunch", u"soup"})},
        {"", {"toast, tea"}, lines({u"toast", u"tea"})},
        {"", {"toast", "jam"}, lines({u"toast", u"jam"})},
        {lines({u"Breakfast", u"oats"}), {"toast"}, lines({u"toast", u"Breakfast", u"oats"})},
        {lines({u"tea", u"Breakfast", u"oats"}), {"toast"}, lines({u"tea", u"toast", u"Breakfast", u"oats"})},
        // Two meals of one key in the incoming text both join the first target.
        {lines({u"  Lunch: soup", u"", u"Dinner: rice  "}),
         {lines({u"Lunch: bread", u"lunch: 2 apples 190kcal"})},
         lines({u"Lunch", u"soup", u"bread", u"2 apples 190kcal", u"", u"Dinner: rice"})},
        // A new keyed meal goes at the end with its own label.
        {"Lunch: soup", {"Abendessen: Brot"}, lines({u"Lunch: soup", u"Abendessen", u"Brot"})},
        {"Lunch: soup", {"", "  "}, "Lunch: soup"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mergeFood(c.text, c.texts), c.merged) << c.text.toStdString() << " + " << c.texts.join("|").toStdString();
}

TEST(FoodWriters, MealNamesAndTitlesFollowTheCatalogue)
{
    setL10n(QStringLiteral("de"));
    EXPECT_EQ(mealName(MealKey::breakfast), QStringLiteral("Frühstück"));
    EXPECT_EQ(mealName(MealKey::other), l10n().foodMealOther());
    const FoodDay d = parseFood(QStringLiteral("toast\nBREAKFAST\neggs\nDinner: soup\nAbendessen: bread\nsnacks: nuts"));
    // "Dinner" and "Abendessen" share a key but stay two meals, which makes five.
    ASSERT_EQ(d.meals.size(), 5);
    EXPECT_EQ(mealTitle(d.meals[0]), l10n().foodMealOther());
    // The English label in any case shows the localized name ...
    EXPECT_EQ(mealTitle(d.meals[1]), QStringLiteral("Frühstück"));
    EXPECT_EQ(mealTitle(d.meals[2]), l10n().foodMealDinner());
    // ... any other wording keeps its own.
    EXPECT_EQ(mealTitle(d.meals[3]), QStringLiteral("Abendessen"));
    EXPECT_EQ(mealTitle(d.meals[4]), QStringLiteral("snacks"));
    // The same parsed meal now shows another title, so titles are looked up at the call and not
    // stored while parsing.
    setL10n(QStringLiteral("en"));
    EXPECT_EQ(mealTitle(d.meals[1]), QStringLiteral("Breakfast"));
    EXPECT_EQ(mealName(MealKey::lunch), QStringLiteral("Lunch"));
}
