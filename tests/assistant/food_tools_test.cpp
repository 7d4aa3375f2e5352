/*
 * Runs log_food and edit_food with JSON arguments and checks the answer text, the day's stored
 * food and the recorded changes against each other. Food is stored as plain text: a meal heading,
 * then one item a line, with items of no meal above the first heading. A test sets the starting
 * day with setFood, runs a tool and reads the result back through day(). Recorded changes add up
 * over the calls of a test, so later checks look at the last one. Calls without a date act on
 * 2026-10-13.
 */
#include "tools_fixture.h"

namespace kirro::testing {
namespace {

const QString kDot = QString::fromUtf8(" \u00b7 ");

TEST_F(ToolsTest, LogFoodWritesRowsAndAnswersWithTotals)
{
    const QString answer = ok("log_food", R"({"meal":"lunch","items":[
        {"name":"chicken breast","amount":150,"unit":"g","kcal":247.6,"protein":46,"carbs":0,"fat":5.4},
        {"name":"rice, beans","amount":0.5,"unit":"cup","kcal":120,"protein":12,"carbs":20,"fat":1,"fiber":4},
        {"name":"eggs","amount":2,"unit":""},
        {"name":"tea"}]})");
    // The totals can be traced from the lines: 248 + 120 = 368 kcal, protein 46 + 12 = 58, and fat
    // 5.4 + 1 = 6.4, shown as 6. Eggs and tea have no calories and are counted at the end instead
    // of passing as zero. The comma is taken out of "rice, beans".
    EXPECT_EQ(answer,
        "Saved to Lunch on 2026-10-13:\n"
        "- 150g chicken breast 248kcal P46 C0 F5.4\n"
        "- 0.5cup rice beans 120kcal P12 C20 F1 fiber4\n"
        "- 2 eggs\n"
        "- tea\n\n"
        "The day so far: 368 / 2,200 kcal" + kDot + "protein 58 / 140 g" + kDot + "carbs 20 / 248 g" + kDot
            + "fat 6 / 73 g" + kDot + "2 items without calories");
    EXPECT_EQ(day("2026-10-13").food,
        "Lunch\n150g chicken breast 248kcal P46 C0 F5.4\n0.5cup rice beans 120kcal P12 C20 F1 fiber4\n2 eggs\ntea");
    // One call makes one change with four lines, not four changes. ASSERT guards the index below
    // it.
    ASSERT_EQ(tools.changes().size(), 1);
    const Change& c = tools.changes()[0];
    EXPECT_EQ(c.kind, ChangeKind::food);
    EXPECT_EQ(c.verb, "added");
    EXPECT_EQ(c.title, "Lunch");
    EXPECT_EQ(c.date, D("2026-10-13"));
    EXPECT_EQ(c.lines.size(), 4);
}

TEST_F(ToolsTest, LogFoodMealWordsAndPlacement)
{
    struct Case {
        const char* before;
        const char* meal;
        const char* after;
        const char* answerStart;
    };
    // A heading already in the day is reused as written, so lunch goes under Mittagessen, while a
    // new heading gets the English label. New meals are placed in the order breakfast, lunch,
    // dinner, snack: Dinner lands between Breakfast and Snack. With none, the item goes after the
    // loose items and before the first heading.
    const Case cases[] = {
        {"", "Lunch", "Lunch\nx", "Saved to Lunch on"},
        {"", "mittagessen", "Lunch\nx", "Saved to Lunch on"},
        {"", "brunch", "Breakfast\nx", "Saved to Breakfast on"},
        {"Mittagessen\nsoup", "lunch", "Mittagessen\nsoup\nx", "Saved to Mittagessen on"},
        {"Dinner\nsoup", "breakfast", "Breakfast\nx\nDinner\nsoup", "Saved to Breakfast on"},
        {"Breakfast\ntoast\nSnack\nnuts", "dinner", "Breakfast\ntoast\nDinner\nx\nSnack\nnuts", "Saved to Dinner on"},
        {"Dinner\nsoup", "none", "x\nDinner\nsoup", "Saved to food on"},
        {"tea\nDinner\nsoup", "none", "tea\nx\nDinner\nsoup", "Saved to food on"},
    };
    for (const Case& c : cases) {
        // All cases share one day, so its food is replaced each time; otherwise the items would
        // pile up.
        setFood("2026-10-13", c.before);
        const QString args = QStringLiteral(R"({"meal":"%1","items":[{"name":"x"}]})").arg(QString::fromUtf8(c.meal));
        const ToolResult r = tools.run("log_food", parseJson(args.toUtf8()));
        EXPECT_FALSE(r.error) << c.meal << ": " << r.text.toStdString();
        EXPECT_TRUE(r.text.startsWith(QString::fromUtf8(c.answerStart))) << r.text.toStdString();
        EXPECT_EQ(day("2026-10-13").food, QString::fromUtf8(c.after)) << c.before << " + " << c.meal;
    }
}

TEST_F(ToolsTest, LogFoodRefusals)
{
    struct Case {
        const char* args;
        const char* error;
    };
    // Several cases hold two mistakes to pin which is reported first: kcal before unit, unit
    // before a missing name, name before protein, and fat before fiber. Units are matched by exact
    // case, so G is refused. An object in place of the items array counts as no items.
    const Case cases[] = {
        {R"({"meal":"elevenses","items":[{"name":"x"}]})", "meal must be breakfast, lunch, dinner, snack or none"},
        {R"({"items":[{"name":"x"}]})", "meal is needed"},
        {R"({"meal":"lunch"})", "items are needed"},
        {R"({"meal":"lunch","items":[]})", "items are needed"},
        {R"({"meal":"lunch","items":{"name":"x"}})", "items are needed"},
        {R"({"meal":"lunch","items":[5]})", "each item must be an object"},
        {R"({"meal":"lunch","items":[{"name":"x","unit":"g"}]})", "a unit needs an amount"},
        {R"({"meal":"lunch","items":[{"name":"x","amount":5,"unit":"grams"}]})",
            "unit must be one of: g, kg, ml, l, cup, bowl, slice, pcs, tbsp, tsp, scoop, oz, or '' for a count"},
        {R"({"meal":"lunch","items":[{"name":"x","amount":5,"unit":"G"}]})",
            "unit must be one of: g, kg, ml, l, cup, bowl, slice, pcs, tbsp, tsp, scoop, oz, or '' for a count"},
        {R"({"meal":"lunch","items":[{"kcal":"x","unit":"grams"}]})", "kcal must be a number"},
        {R"({"meal":"lunch","items":[{"unit":"grams"}]})",
            "unit must be one of: g, kg, ml, l, cup, bowl, slice, pcs, tbsp, tsp, scoop, oz, or '' for a count"},
        {R"({"meal":"lunch","items":[{"protein":"x"}]})", "name is needed"},
        {R"({"meal":"lunch","items":[{"name":"x","fiber":"x","fat":"y"}]})", "fat must be a number"},
    };
    for (const Case& c : cases) EXPECT_EQ(fails("log_food", c.args), QString::fromUtf8(c.error)) << c.args;
}

TEST_F(ToolsTest, LogFoodFailureInALaterItemWritesNothing)
{
    setFood("2026-10-13", "Lunch\nsoup");
    // The first two items are valid and the third has negative calories. Items must all be checked
    // before anything is written, or a and b would be left in the day with the call reported as
    // failed. The empty before() shows that no snapshot was kept either.
    fails("log_food", R"({"meal":"lunch","items":[{"name":"a"},{"name":"b"},{"name":"c","kcal":-5}]})");
    EXPECT_EQ(day("2026-10-13").food, "Lunch\nsoup");
    EXPECT_TRUE(tools.changes().isEmpty());
    EXPECT_TRUE(tools.before().isEmpty());
}

TEST_F(ToolsTest, EditFoodFindsOneItem)
{
    setFood("2026-10-13", "Breakfast\n2 eggs\nLunch\negg fried rice 500kcal");
    // The search ignores case and matches part of a name, so EGG finds both items, and the answer
    // quotes it in lower case. A meal narrows the search and the list of what the day has; with
    // none there are no loose items, so the list is left out.
    EXPECT_EQ(fails("edit_food", R"({"item":"EGG","kcal":100})"),
        "\"egg\" matches more than one item on 2026-10-13; name it more fully or give its meal:\n"
        "- Breakfast: 2 eggs\n- Lunch: egg fried rice 500kcal");
    EXPECT_EQ(fails("edit_food", R"({"item":"bacon","meal":"breakfast"})"),
        "No food on 2026-10-13 matches \"bacon\". The day has:\n- Breakfast: 2 eggs");
    EXPECT_EQ(fails("edit_food", R"({"item":"bacon","meal":"none"})"), "No food on 2026-10-13 matches \"bacon\".");
    EXPECT_EQ(fails("edit_food", R"({"item":"eggs","kcal":"x"})"), "kcal must be a number");

    // The meal settles which egg is meant. The total takes in the whole day: 140 + 500 = 640.
    EXPECT_EQ(ok("edit_food", R"({"item":"egg","meal":"breakfast","kcal":140})"),
        "Changed to 2 eggs 140kcal in Breakfast on 2026-10-13.\n\nThe day now: 640 / 2,200 kcal" + kDot
            + "protein 0 / 140 g" + kDot + "carbs 0 / 248 g" + kDot + "fat 0 / 73 g");
    // The full text with its amount is an exact match too.
    ok("edit_food", R"({"item":"2 eggs","name":"boiled eggs"})");
    EXPECT_EQ(day("2026-10-13").food, "Breakfast\n2 boiled eggs 140kcal\nLunch\negg fried rice 500kcal");
    const Change& c = tools.changes().last();
    EXPECT_EQ(c.verb, "changed");
    EXPECT_EQ(c.title, "Breakfast");
    EXPECT_EQ(c.lines, QStringList{"2 boiled eggs 140kcal"});
    // This is the text left by the previous edit, with its 140kcal, not the one the test began
    // with. The detail stays unset because the item didn't move.
    EXPECT_EQ(c.before, "2 eggs 140kcal");
    EXPECT_FALSE(c.detail);
}

TEST_F(ToolsTest, EditFoodValues)
{
    struct Case {
        const char* args;
        const char* food;  // after; nullptr when refused with nothing to change
    };
    // Values are compared after rounding, so 200.4 equals the stored 200 and counts as no change,
    // as does a move to the meal the item is already in. An empty string clears the calories. A
    // new amount without a unit drops the old one: 150g becomes a bare 200.
    const Case cases[] = {
        {R"({"item":"rice","kcal":200})", nullptr},
        {R"({"item":"rice","kcal":200.4})", nullptr},
        {R"({"item":"rice","move_to":"Lunch"})", nullptr},
        {R"({"item":"rice","kcal":""})", "Lunch\n150g rice"},
        {R"({"item":"rice","amount":200})", "Lunch\n200 rice 200kcal"},
        {R"({"item":"rice","amount":1,"unit":"bowl"})", "Lunch\n1bowl rice 200kcal"},
        {R"({"item":"rice","name":"brown, rice"})", "Lunch\n150g brown rice 200kcal"},
        {R"({"item":"rice","protein":4,"carbs":40,"fat":0.5})", "Lunch\n150g rice 200kcal P4 C40 F0.5"},
    };
    for (const Case& c : cases) {
        setFood("2026-10-13", "Lunch\n150g rice 200kcal");
        const ToolResult r = run("edit_food", c.args);
        if (!c.food) {
            EXPECT_EQ(r, (ToolResult{true, "Nothing to change: give the fields that change, move_to, or remove"})) << c.args;
            continue;
        }
        EXPECT_FALSE(r.error) << c.args << ": " << r.text.toStdString();
        EXPECT_EQ(day("2026-10-13").food, c.food) << c.args;
    }
    setFood("2026-10-13", "Lunch\n150g rice 200kcal\nsoup 100kcal");
    ok("edit_food", R"({"item":"rice","kcal":""})");
    // Once cleared, rice counts as an item without calories rather than one with zero; soup keeps
    // its 100, so the count is 1, in the singular.
    EXPECT_TRUE(ok("get_day", "{}").endsWith(kDot + "1 item without calories"));
}

TEST_F(ToolsTest, EditFoodMovesAndRemoves)
{
    setFood("2026-10-13", "tea\nBreakfast\ntoast\nLunch\nrice\nsoup");
    // Only the first line is compared, as the day's totals follow it.
    EXPECT_EQ(ok("edit_food", R"({"item":"soup","move_to":"none"})").section('\n', 0, 0),
        "Changed to soup in food on 2026-10-13.");
    EXPECT_EQ(day("2026-10-13").food, "tea\nsoup\nBreakfast\ntoast\nLunch\nrice");
    EXPECT_EQ(tools.changes().last().detail, "moved to food");
    EXPECT_EQ(tools.changes().last().title, "");
    // The item's own text is the same after a move, so no earlier text is recorded; the detail
    // tells what happened. The title is empty because soup now belongs to no meal.
    EXPECT_FALSE(tools.changes().last().before);

    ok("edit_food", R"({"item":"toast","move_to":"dinner"})");
    // Toast was the last item of Breakfast, so that heading goes with it, and a new Dinner heading
    // is made after Lunch.
    EXPECT_EQ(day("2026-10-13").food, "tea\nsoup\nLunch\nrice\nDinner\ntoast");
    EXPECT_EQ(fails("edit_food", R"({"item":"toast","move_to":"elevenses"})"),
        "move_to must be breakfast, lunch, dinner, snack or none");

    // Removing rice empties Lunch, and its heading disappears too. Tea, soup and toast remain,
    // which gives the 3 items without calories. Toast is still under Dinner afterwards, so the
    // refused move above changed nothing.
    EXPECT_EQ(ok("edit_food", R"({"item":"rice","remove":true})"),
        "Removed rice from Lunch on 2026-10-13.\n\nThe day now: 0 / 2,200 kcal" + kDot + "protein 0 / 140 g" + kDot
            + "carbs 0 / 248 g" + kDot + "fat 0 / 73 g" + kDot + "3 items without calories");
    EXPECT_EQ(day("2026-10-13").food, "tea\nsoup\nDinner\ntoast");
    EXPECT_EQ(tools.changes().last().verb, "removed");
    EXPECT_EQ(tools.changes().last().lines, QStringList{"rice"});
}

} // namespace
} // namespace kirro::testing
