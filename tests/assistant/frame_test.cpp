/*
 * Drives the journal tools through the ToolsTest fixture and checks what they have in common:
 * refusals, argument parsing, the totals line and undo. A turn lasts from one tools.begin() to the
 * next; writing calls add cards to tools.changes(), and the first write to a day puts that day's
 * earlier state in tools.before(). JournalTools::restore takes those snapshots and the store, and
 * puts back the days whose changed texts the user has left alone. The snapshots have to be copied
 * out before the next begin(), which empties them. Where a test edits a day directly, it calls
 * store.changed() afterwards so the store knows of the edit.
 */
#include "tools_fixture.h"

#include <QDir>
#include <QFile>
#include "../support/source_dir.h"

namespace kirro::testing {
namespace {

TEST_F(ToolsTest, UnknownToolIsAnErrorAndChangesNothing)
{
    // The refusal comes back as an ordinary ToolResult with its error flag set, and it leaves
    // neither a card nor a snapshot, so a turn made of such calls has nothing to undo.
    EXPECT_EQ(run("log_meal", "{}"), (ToolResult{true, "There's no tool called log_meal."}));
    EXPECT_TRUE(tools.changes().isEmpty());
    EXPECT_TRUE(tools.before().isEmpty());
}

TEST_F(ToolsTest, CatalogueMatchesTheGoldenFile)
{
    // The array follows catalogue order and each object keeps its keys in insertion order, so
    // reordering tools or keys counts as a change too.
    OJson all = OJson::array();
    for (const Tool& t : JournalTools::catalogue()) {
        OJson o = OJson::object();
        o["name"] = toStd(t.name);
        o["write"] = t.write;
        o["description"] = toStd(t.description);
        o["schema"] = t.schema;
        all.push_back(o);
    }
    QFile f(sourcePath("/tests/assistant/tool_catalogue.json"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The comparison is byte for byte: the golden file needs the two-space indent and exactly one
    // newline at its end.
    const QByteArray actual = dumpJson(all, 2) + '\n';
    EXPECT_EQ(actual, f.readAll());
    if (HasFailure()) {
        // Left for review when the catalogue changes on purpose.
        QFile out(QDir::temp().filePath(QStringLiteral("tool_catalogue.actual.json")));
        if (out.open(QIODevice::WriteOnly)) out.write(actual);
    }
}

// A date may be padded with spaces, and a blank, null or absent one means the fixture's current
// day, which is why the four accepted cases all expect the heading of 2026-10-13.
TEST_F(ToolsTest, DateArguments)
{
    struct Case {
        const char* args;
        const char* error;  // nullptr: accepted
    };
    // The refusal quotes the argument as it was given, spaces included, although the spaces are
    // trimmed for parsing. Month and day need two digits, impossible days such as 30 February are
    // refused, and so are digits outside ASCII. A value that isn't a string gets a different
    // message, with nothing quoted.
    const Case cases[] = {
        {R"({"date":" 2026-10-13 "})", nullptr},
        {R"({"date":""})", nullptr},
        {R"({"date":null})", nullptr},
        {R"({})", nullptr},
        {R"({"date":"2026-2-3"})", R"(date "2026-2-3" is not a date like 2026-10-13)"},
        {R"({"date":"13.10.2026"})", R"(date "13.10.2026" is not a date like 2026-10-13)"},
        {R"({"date":"2026-02-30"})", R"(date "2026-02-30" is not a date like 2026-10-13)"},
        {R"({"date":"2026-13-01"})", R"(date "2026-13-01" is not a date like 2026-10-13)"},
        {R"({"date":" 2026-02-30 "})", R"(date " 2026-02-30 " is not a date like 2026-10-13)"},
        {"{\"date\":\"\xef\xbc\x92\xef\xbc\x90\xef\xbc\x92\xef\xbc\x96-10-13\"}",
            "date \"\xef\xbc\x92\xef\xbc\x90\xef\xbc\x92\xef\xbc\x96-10-13\" is not a date like 2026-10-13"},
        {R"({"date":20261013})", "date must be a date like 2026-10-13"},
    };
    for (const Case& c : cases) {
        const ToolResult r = run("get_day", c.args);
        EXPECT_EQ(r.error, c.error != nullptr) << c.args;
        if (c.error) {
            EXPECT_EQ(r.text, QString::fromUtf8(c.error)) << c.args;
        } else {
            EXPECT_TRUE(r.text.startsWith("## 2026-10-13")) << c.args;
        }
    }
}

// Numbers may arrive as JSON numbers or as numeric strings, and zero is allowed. Negative values,
// other types and a string too large for a double, such as 1e400, all give the same message. Text
// is stricter: 5 is refused as not being text, while an empty string counts as missing.
TEST_F(ToolsTest, NumberTextAndBoolArguments)
{
    struct Case {
        const char* tool;
        const char* args;
        const char* error;
    };
    const Case cases[] = {
        {"log_food", R"({"meal":"lunch","items":[{"name":"a","kcal":"12.5"}]})", nullptr},
        {"log_food", R"({"meal":"lunch","items":[{"name":"a","kcal":0}]})", nullptr},
        {"log_food", R"({"meal":"lunch","items":[{"name":"a","kcal":-1}]})", "kcal must be a number"},
        {"log_food", R"({"meal":"lunch","items":[{"name":"a","kcal":"abc"}]})", "kcal must be a number"},
        {"log_food", R"({"meal":"lunch","items":[{"name":"a","kcal":{}}]})", "kcal must be a number"},
        {"log_food", R"({"meal":"lunch","items":[{"name":"a","protein":"-0.5"}]})", "protein must be a number"},
        {"log_food", R"({"meal":"lunch","items":[{"name":"a","fat":"1e400"}]})", "fat must be a number"},
        {"add_todo", R"({"text":5})", "text must be text"},
        {"add_todo", R"({"text":""})", "text is needed"},
        {"add_todo", R"({})", "text is needed"},
        {"edit_todo", R"({"item":"milk","done":"yes"})", "done must be true or false"},
    };
    // Gives edit_todo a to-do that "milk" matches, so the refusal it expects is about done and not
    // about the item.
    setItems("2026-10-13", {todo("Buy milk")});
    for (const Case& c : cases) {
        const ToolResult r = run(c.tool, c.args);
        EXPECT_EQ(r.error, c.error != nullptr) << c.args << ": " << r.text.toStdString();
        if (c.error) {
            EXPECT_EQ(r.text, QString::fromUtf8(c.error)) << c.args;
        }
    }
    // "12.5" was read as a number and rounded to whole calories.
    EXPECT_TRUE(day("2026-10-13").food.contains("a 13kcal")) << day("2026-10-13").food.toStdString();
}

TEST_F(ToolsTest, TotalsLineAndAmounts)
{
    EXPECT_EQ(ok("get_day", "{}"),
        QString::fromUtf8("## 2026-10-13\nNothing yet.\n\nFood: 0 / 2,200 kcal \u00b7 protein 0 / 140 g \u00b7 carbs 0 / 248 g "
                          "\u00b7 fat 0 / 73 g"));

    // The carbohydrate and fat goals follow the calorie goal while protein stays at 140. The
    // expected figures fit 45% of the calories at 4 kcal per gram and 30% at 9: 12345 × 0.45 / 4 =
    // 1388.8, shown as 1,389, and 12345 × 0.3 / 9 = 411.5, shown as 412.
    settings.kcalGoal = 12345;
    // Soup and bread are the two items without calories; the meal heading isn't counted as one.
    setFood("2026-10-13", "Lunch\nrice 1840kcal P95 C210 F61\nsoup\nbread");
    EXPECT_TRUE(ok("get_day", "{}").endsWith(QString::fromUtf8(
        "Food: 1,840 / 12,345 kcal \u00b7 protein 95 / 140 g \u00b7 carbs 210 / 1,389 g \u00b7 fat 61 / 412 g \u00b7 2 items "
        "without calories")));

    // Amounts are rounded to two decimals and then lose trailing zeros, so 1.999 becomes 2.00 and
    // is shown as "2".
    const std::pair<double, const char*> amounts[] = {
        {150, "150"}, {0.5, "0.5"}, {2.333, "2.33"}, {1.999, "2"}, {1.25, "1.25"}, {0.005, "0.01"}, {0, "0"}};
    for (const auto& [n, text] : amounts) EXPECT_EQ(JournalTools::fmtAmount(n), text) << n;
}

TEST_F(ToolsTest, OneSnapshotPerDayAndRestoreUndoesTheTurn)
{
    setFood("2026-10-13", "Breakfast\ntoast");
    setItems("2026-10-13", {todo("Buy milk")});
    store.save();
    // A copy, so that checking the to-do later can't alter the id and uid the snapshot is compared
    // with.
    const Item milk = day("2026-10-13").items[0];

    ok("log_food", R"({"meal":"lunch","items":[{"name":"rice"}]})");
    ok("check_todo", R"({"text":"milk"})");
    ok("add_todo", R"({"text":"Call mum","date":"2026-10-20"})");
    ASSERT_EQ(tools.changes().size(), 3);
    const DaySnapshots before = tools.before();
    // Three changes but two snapshots: log_food and check_todo touch the same day, and it is
    // recorded once, before the first of them. That is why its to-do is still unchecked below.
    // Snapshots stand in the order in which the days were first touched.
    ASSERT_EQ(before.size(), 2);
    EXPECT_EQ(before[0].first, D("2026-10-13"));
    EXPECT_EQ(before[0].second.food, "Breakfast\ntoast");
    ASSERT_EQ(before[0].second.items.size(), 1);
    EXPECT_FALSE(before[0].second.items[0].done);
    EXPECT_EQ(before[0].second.items[0].id, milk.id);
    EXPECT_EQ(before[0].second.items[0].uid, milk.uid);
    EXPECT_EQ(before[1].first, D("2026-10-20"));
    EXPECT_TRUE(before[1].second.items.isEmpty());

    // The returned list names the days that were left alone, so empty means everything went back.
    EXPECT_TRUE(JournalTools::restore(store, before).isEmpty());
    EXPECT_EQ(day("2026-10-13").food, "Breakfast\ntoast");
    EXPECT_EQ(outline("2026-10-13"), QStringList{"Buy milk|0||"});
    EXPECT_EQ(day("2026-10-13").items[0].uid, milk.uid);
    EXPECT_TRUE(day("2026-10-20").items.isEmpty());

    // What undo put back reaches the database.
    store.save();
    // One live row: the old to-do was put back without being doubled, and the added one no longer
    // counts.
    EXPECT_EQ(store.db().query("SELECT count(*) AS n FROM items WHERE deleted = 0").first().value("n").toInt(), 1);
}

TEST_F(ToolsTest, ReadingTurnTakesNoSnapshot)
{
    ok("get_day", "{}");
    ok("search", R"({"query":"x"})");
    EXPECT_TRUE(tools.before().isEmpty());
    EXPECT_TRUE(tools.changes().isEmpty());
}

TEST_F(ToolsTest, BeginForgetsTheLastTurn)
{
    ok("add_todo", R"({"text":"a"})");
    tools.begin();
    EXPECT_TRUE(tools.before().isEmpty());
    EXPECT_TRUE(tools.changes().isEmpty());
}

TEST_F(ToolsTest, RestoreLeavesDaysThatChangedSinceTheTurn)
{
    ok("add_todo", R"({"text":"a"})");
    ok("add_todo", R"({"text":"b","date":"2026-10-14"})");
    const DaySnapshots before = tools.before();

    // After the turn the user edits one of the days (or sync brings an edit).
    day("2026-10-14").items.append(todo("typed by hand"));
    // The user's edit is in the same list of to-dos that the turn added "b" to, so undoing would
    // have to rewrite a text the user has touched. The whole day is kept, "b" included, while the
    // untouched day still goes back.
    store.changed(WeekId::of(D("2026-10-14")));
    store.save();

    EXPECT_EQ(JournalTools::restore(store, before), QList<QDate>{D("2026-10-14")});
    EXPECT_TRUE(day("2026-10-13").items.isEmpty());
    EXPECT_EQ(outline("2026-10-14"), (QStringList{"b|0||", "typed by hand|0||"}));
}

// Only the texts the turn changed go back; a day stays whole as it is when
// the user changed one of those texts since.
TEST_F(ToolsTest, RestorePutsBackOnlyWhatTheTurnChangedUnlessTheUserChangedThatToo)
{
    struct Case {
        const char* what;
        std::function<void(Day&)> byHand;
        bool putBack;
    };
    // The turn in each case runs log_food alone, so food is the one text it changed. Edits to
    // to-dos or training don't stand in its way, but an edit to the food does.
    const Case cases[] = {
        {"a to-do typed since", [](Day& d) { d.items.append(todo("typed by hand")); }, true},
        {"training typed since", [](Day& d) { d.training = QStringLiteral("Running 5km"); }, true},
        {"the food edited since", [](Day& d) { d.food += QStringLiteral("\ntoast"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one fixture, so the day is reset and begin() drops the snapshot of the
        // case before.
        setFood("2026-10-13", "Breakfast\ncoffee");
        setItems("2026-10-13", {});
        day("2026-10-13").training.clear();
        store.changed(WeekId::of(D("2026-10-13")));
        tools.begin();
        ok("log_food", R"({"meal":"lunch","items":[{"name":"rice"}]})");
        const DaySnapshots before = tools.before();
        c.byHand(day("2026-10-13"));
        store.changed(WeekId::of(D("2026-10-13")));
        // Read after the hand edit, so the checks compare with what the user left and not with the
        // state before the turn.
        const QString handFood = day("2026-10-13").food;
        const QString handTraining = day("2026-10-13").training;
        const qsizetype handItems = day("2026-10-13").items.size();

        // The optional third argument collects the days that were put back, the counterpart of the
        // returned list of kept days.
        QList<QDate> put;
        const QList<QDate> kept = JournalTools::restore(store, before, &put);
        const Day& now = day("2026-10-13");
        if (c.putBack) {
            EXPECT_TRUE(kept.isEmpty());
            EXPECT_EQ(put, QList<QDate>{D("2026-10-13")});
            EXPECT_EQ(now.food, "Breakfast\ncoffee");
            EXPECT_EQ(now.training, handTraining);
            EXPECT_EQ(now.items.size(), handItems);
        } else {
            EXPECT_EQ(kept, QList<QDate>{D("2026-10-13")});
            EXPECT_TRUE(put.isEmpty());
            EXPECT_EQ(now.food, handFood);
        }
    }
}

} // namespace
} // namespace kirro::testing
