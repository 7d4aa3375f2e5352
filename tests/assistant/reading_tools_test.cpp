/*
 * Checks the tools that read the journal: the Markdown of a day, get_day, get_range and search.
 * Each test fills days through the fixture and compares the answer text, mostly in full, because
 * that text is the tools' whole result. dayMarkdown writes a single day; get_range puts a summary
 * line before the days it lists, and search gives one line per hit. Edits that haven't been saved
 * have to show up in search as well.
 */
#include "tools_fixture.h"

#include <QRegularExpression>

namespace kirro::testing {
namespace {

const QString kDot = QString::fromUtf8(" \u00b7 ");

// Counts day headings at the start of the text or of a line. Section headings such as "### Food"
// don't match, because their third character is another # and not a space.
qsizetype headings(const QString& text)
{
    return text.count(QRegularExpression(QStringLiteral("(^|\n)## ")));
}

TEST_F(ToolsTest, DayMarkdownSections)
{
    // A to-do of blanks is dropped, depth 1 indents by two spaces, and a note is listed without a
    // checkbox. Blank lines in the food text disappear as well.
    setItems("2026-10-13", {todo("Work"), todo("mail Anna", 1, true), todo("  "), todo("idea", 1, false, true)});
    setTraining("2026-10-13", "Squat 5x5\n45m\n");
    setFood("2026-10-13", "breakfast\n\n2 eggs 140kcal");
    EXPECT_EQ(JournalTools::dayMarkdown(day("2026-10-13")),
        "## 2026-10-13 Tue\n- [ ] Work\n  - [x] mail Anna\n  - idea\n\n### Training\nSquat 5x5\n45m\n\n### Food\nbreakfast\n"
        "2 eggs 140kcal\n");
    // The three flags switch to-dos, food and training on, in that order, though training is
    // printed before food.
    EXPECT_EQ(JournalTools::dayMarkdown(day("2026-10-13"), false, true, false), "## 2026-10-13 Tue\n### Food\nbreakfast\n2 eggs 140kcal\n");
    EXPECT_EQ(JournalTools::dayMarkdown(day("2026-10-13"), false, false, true), "## 2026-10-13 Tue\n### Training\nSquat 5x5\n45m\n");
    // An empty day gives an empty string here, whereas get_day writes a heading and "Nothing yet."
    // for it.
    EXPECT_EQ(JournalTools::dayMarkdown(day("2026-10-18")), "");

    setItems("2026-10-18", {todo(" ")});
    EXPECT_EQ(ok("get_day", R"({"date":"2026-10-18"})"),
        "## 2026-10-18\nNothing yet.\n\nFood: 0 / 2,200 kcal" + kDot + "protein 0 / 140 g" + kDot + "carbs 0 / 248 g" + kDot
            + "fat 0 / 73 g");
    // The colon in the separator keeps section() from splitting at the "### Food" heading, so what
    // remains is the totals line.
    EXPECT_EQ(ok("get_day", R"({"date":"2026-10-13"})").section("\nFood: ", 1),
        "140 / 2,200 kcal" + kDot + "protein 0 / 140 g" + kDot + "carbs 0 / 248 g" + kDot + "fat 0 / 73 g");
}

TEST_F(ToolsTest, GetRangeLimitsAndSummary)
{
    // The limit applies to the distance between the two dates: from 1 October to 1 January is 31 +
    // 30 + 31 = 92 and passes, one day more is refused.
    EXPECT_FALSE(run("get_range", R"({"from":"2026-10-01","to":"2027-01-01"})").error);
    EXPECT_EQ(fails("get_range", R"({"from":"2026-10-01","to":"2027-01-02"})"), "at most 92 days at a time");
    EXPECT_EQ(fails("get_range", R"({"from":"2026-10-02","to":"2026-10-01"})"), "from and to must be dates, from first");
    EXPECT_EQ(fails("get_range", R"({"from":"2026-10-02"})"), "to is needed");

    // Days whose food has no calories stay out of the average, so the 14th doesn't count: (700 +
    // 1200) / 2 = 950 kcal and (20 + 31) / 2 = 25.5, shown as 26 g. The note isn't counted among
    // the to-dos, and "rest" doesn't make a training day.
    setFood("2026-10-12", "Lunch\nrice 700kcal P20 C100 F5");
    setFood("2026-10-13", "Lunch\nsoup 1200kcal P31 C10 F1\ntea");
    setFood("2026-10-14", "Lunch\nwater");
    setItems("2026-10-13", {todo("a", 0, true), todo("b"), todo("n", 0, false, true)});
    setTraining("2026-10-14", "Leg day");
    setTraining("2026-10-15", "rest");
    const QString all = ok("get_range", R"({"from":"2026-10-12","to":"2026-10-18"})");
    EXPECT_TRUE(all.startsWith("From 2026-10-12 to 2026-10-18: 1 training days; 1 of 2 to-dos done; on the 2 days with food "
                               "logged, 950 kcal and 26 g protein a day on average (goals 2,200 kcal, 140 g).\n\n## 2026-10-12 Mon\n"))
        << all.toStdString();
    // The 15th is listed even though "rest" isn't counted as training.
    EXPECT_EQ(headings(all), 4);

    // The what argument narrows the days listed but not the summary, which still counts training
    // and to-dos.
    const QString food = ok("get_range", R"({"from":"2026-10-12","to":"2026-10-18","what":"food"})");
    EXPECT_TRUE(food.contains("1 training days; 1 of 2 to-dos done; on the 2 days"));
    EXPECT_EQ(headings(food), 3);
    EXPECT_FALSE(food.contains("### Training"));
    EXPECT_TRUE(ok("get_range", R"({"from":"2026-10-12","to":"2026-10-18","what":"photos"})").endsWith("\n\nNothing logged."));
    // With no food days the averages are 0, so an empty range needs no special answer.
    EXPECT_TRUE(ok("get_range", R"({"from":"2026-10-16","to":"2026-10-16"})").startsWith(
        "From 2026-10-16 to 2026-10-16: 0 training days; 0 of 0 to-dos done; on the 0 days with food logged, 0 kcal and 0 g "
        "protein a day on average"));
}

TEST_F(ToolsTest, SearchMatchesPlainTextOnly)
{
    setItems("2026-10-13", {todo("Buy MILK"), todo("50% off"), todo("500 g flour"), todo("a_b"), todo("axb"),
                               todo("back\\slash"), todo("\xc3\xa4pfel")});
    setFood("2026-10-12", "Lunch\n150g milk rice");
    setTraining("2026-10-11", "Milk jug carries 3x20");
    store.week(WeekId::of(D("2026-10-13"))).notes = "milk week";
    store.changed(WeekId::of(D("2026-10-13")));
    struct Case {
        const char* query;
        const char* answer;
    };
    const Case cases[] = {
        {"milk", "2026-W41 \u00b7 notes \u00b7 milk week\n2026-10-13 \u00b7 to-do \u00b7 Buy MILK\n2026-10-12 \u00b7 food \u00b7 150g milk rice\n"
                 "2026-10-11 \u00b7 training \u00b7 Milk jug carries 3x20"},
        {"150G", "2026-10-12 \u00b7 food \u00b7 150g milk rice"},
        {"50%", "2026-10-13 \u00b7 to-do \u00b7 50% off"},
        {"a_b", "2026-10-13 \u00b7 to-do \u00b7 a_b"},
        {"k\\s", "2026-10-13 \u00b7 to-do \u00b7 back\\slash"},
        {"\xc3\x84PFEL", "Nothing in the journal contains \"\xc3\x84PFEL\"."},
        {"'; DROP TABLE items; --", "Nothing in the journal contains \"'; DROP TABLE items; --\"."},
    };
    for (const Case& c : cases) {
        // Built as an object, so backslashes and quotes in the queries need no JSON escaping.
        OJson args = OJson::object();
        args["query"] = c.query;
        EXPECT_EQ(tools.run("search", args), (ToolResult{false, QString::fromUtf8(c.answer)})) << c.query;
    }
    // All seven to-dos are still there, so the query holding SQL was treated as text.
    EXPECT_EQ(store.db().query("SELECT count(*) AS n FROM items").first().value("n").toInt(), 7);
    EXPECT_EQ(fails("search", R"({"query":"milk","limit":-1})"), "limit must be a number");
    EXPECT_EQ(fails("search", R"({})"), "query is needed");
    // A limit of 0 is raised to one row, and "1.6" rounds to two rows, which have one line break
    // between them.
    EXPECT_EQ(ok("search", R"({"query":"milk","limit":0})"), "2026-W41 \u00b7 notes \u00b7 milk week");
    EXPECT_EQ(ok("search", R"({"query":"milk","limit":"1.6"})").count('\n'), 1);
}

TEST_F(ToolsTest, SearchSeesUnsavedEditsAndCapsItsRows)
{
    QList<Item> many;
    for (int i = 0; i < 120; ++i) many.append(todo("row"));
    day("2026-10-13").items = many;  // not saved yet
    store.changed(WeekId::of(D("2026-10-13")));
    // Line breaks are one fewer than rows: 20 rows by default, and 100 at most even when 250 are
    // asked for. A blank query isn't refused and still lists rows.
    EXPECT_EQ(ok("search", R"({"query":"row"})").count('\n'), 19);
    EXPECT_EQ(ok("search", R"({"query":"row","limit":250})").count('\n'), 99);
    EXPECT_EQ(ok("search", R"({"query":"   "})").count('\n'), 19);
}

} // namespace
} // namespace kirro::testing
