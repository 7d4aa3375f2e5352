// One turn of tool calls against a journal database on disk, then undo.

#include "tools_fixture.h"

#include <QTemporaryDir>

namespace kirro::testing {
namespace {

// Returns the query's rows in order, taken from a column that has to be named v. It adds no
// filter, so each query excludes deleted rows itself.
QStringList live(Store& store, const char* sql)
{
    QStringList out;
    for (const Row& r : store.db().query(QString::fromLatin1(sql))) out << r.value("v").toString();
    return out;
}

TEST(ToolSequence, ATurnOfToolCallsAndItsUndo)
{
    // Locals are destroyed in reverse order: the tools go before the store they refer to, and the
    // store goes before the folder with its database is removed.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    FakeClock clock;
    // Fixes today as 13 October, the day on which calls without a date land.
    clock.setLocal(QDateTime(QDate(2026, 10, 13), QTime(12, 0)));
    Store store(dir.path());
    Settings settings{QString()};
    JournalTools tools(store, settings);

    store.day(D("2026-10-13")).items = {Item("Buy milk"), Item("Call Bo")};
    store.changed(WeekId::of(D("2026-10-13")));
    // Saved before the turn begins, so the two to-dos belong to the state that undo has to return
    // to.
    store.save();

    tools.begin();
    // A failed call is reported with its name and the turn carries on, because EXPECT doesn't stop
    // the test.
    auto call = [&](const char* name, const char* args) {
        const ToolResult r = tools.run(QString::fromLatin1(name), J(args));
        EXPECT_FALSE(r.error) << name << ": " << r.text.toStdString();
        return r.text;
    };
    // The calls build on each other: edit_training needs the squat that log_training wrote, and
    // move_training takes the edited text along. Three equal sets are written as "100kg 5x3",
    // while the edited pair, one of them not done, becomes "105kg 5 | 5".
    call("log_food", R"({"meal":"breakfast","items":[{"name":"oats","amount":60,"unit":"g","kcal":230,"protein":8,"carbs":40,"fat":4}]})");
    call("check_todo", R"({"text":"milk"})");
    call("log_training", R"({"kind":"Leg day","exercises":[{"name":"Squat","sets":[{"reps":5,"kg":100},{"reps":5,"kg":100},{"reps":5,"kg":100}]}]})");
    call("edit_training", R"({"exercise":"squat","sets":[{"reps":5,"kg":105},{"reps":5,"kg":105,"done":false}]})");
    call("move_training", R"({"to":"2026-10-14"})");
    EXPECT_EQ(call("search", R"({"query":"squat"})"), QString::fromUtf8("2026-10-14 \u00b7 training \u00b7 Squat 105kg 5 | 5"));

    // search saved the turn, so the rows are in the database.
    EXPECT_EQ(live(store, "SELECT date || ' ' || meal || ' ' || qty || ' ' || name || ' ' || kcal AS v FROM food WHERE deleted = 0"),
        QStringList{"2026-10-13 Breakfast 60g oats 230"});
    EXPECT_EQ(live(store, "SELECT text || ' ' || done AS v FROM items WHERE deleted = 0 ORDER BY sort"),
        (QStringList{"Buy milk 1", "Call Bo 0"}));
    // Training is stored as one row per line, so the move shows as both rows carrying the new
    // date.
    EXPECT_EQ(live(store, "SELECT date || ' ' || text AS v FROM training WHERE deleted = 0 ORDER BY date, sort"),
        (QStringList{"2026-10-14 Leg day", "2026-10-14 Squat 105kg 5 | 5"}));

    QStringList cards;
    for (const Change& c : tools.changes()) cards << c.text();
    // There is one card for each writing call and none for search. A card keeps what was true at
    // its call: the third still says 100kg after the edit, and the last has the new day as its
    // date and the old one in its detail.
    EXPECT_EQ(cards, (QStringList{
                         "added Breakfast 2026-10-13 60g oats 230kcal P8 C40 F4",
                         "checked todo 2026-10-13 Buy milk",
                         "added Leg day 2026-10-13 Squat 100kg 5x3",
                         QString::fromUtf8("changed training 2026-10-13 Squat 100kg 5x3 \u2192 Squat 105kg 5 | 5"),
                         "moved training 2026-10-14 Squat 105kg 5 | 5 from 2026-10-13",
                     }));

    const DaySnapshots before = tools.before();
    // The move wrote to the 14th too, so that day has its own snapshot, an empty one.
    ASSERT_EQ(before.size(), 2);
    EXPECT_TRUE(JournalTools::restore(store, before).isEmpty());
    // restore() works on the days held by the store; the queries below read the database and need
    // this save first.
    store.save();
    EXPECT_TRUE(live(store, "SELECT name AS v FROM food WHERE deleted = 0").isEmpty());
    EXPECT_EQ(live(store, "SELECT text || ' ' || done AS v FROM items WHERE deleted = 0 ORDER BY sort"),
        (QStringList{"Buy milk 0", "Call Bo 0"}));
    // Training is gone from both days: the 13th had none before the turn, and the 14th was empty.
    EXPECT_TRUE(live(store, "SELECT text AS v FROM training WHERE deleted = 0").isEmpty());
}

} // namespace
} // namespace kirro::testing
