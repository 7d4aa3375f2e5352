/*
 * Runs the to-do tools on a seeded day, with JSON arguments in and a sentence for the user out.
 * What a call did shows in three places: the answer, the rows left on the day and the record in
 * tools.changes(). A day is a flat list in which a row owns the deeper rows that follow it, so
 * order and depth together carry the tree. Calls inside one test work on the same journal, so
 * later expectations depend on the earlier calls.
 */
#include "tools_fixture.h"

namespace kirro::testing {
namespace {

TEST_F(ToolsTest, AddTodoAtTopLevelAndUnderATopic)
{
    setItems("2026-10-13", {todo("Work"), todo("mail Anna", 1), todo("slides", 2), todo("Home")});
    // The topic is found whatever its case, and the spaces around the text are dropped. Without a
    // date the row goes to the clock's day.
    EXPECT_EQ(ok("add_todo", R"({"text":" call Bo ","topic":"work"})"), "Added \"call Bo\" under Work on 2026-10-13.");
    EXPECT_EQ(ok("add_todo", R"({"text":"ideas","topic":"work stuff","note":true})"),
        "Added \"ideas\" under Work on 2026-10-13.");
    EXPECT_EQ(ok("add_todo", R"({"text":"bins"})"), "Added \"bins\" to 2026-10-13.");
    // New rows go after the topic's whole subtree, one level below it. "call Bo" lands after
    // "slides", which stays a child of "mail Anna", and before "Home"; "bins" has no topic and
    // goes last at depth 0.
    EXPECT_EQ(outline("2026-10-13"),
        (QStringList{"Work|0||", "mail Anna|1||", "slides|2||", "call Bo|1||", "ideas|1||n", "Home|0||", "bins|0||"}));
    // Stops the test here if the count is off, since the indexes below would run past the end.
    ASSERT_EQ(tools.changes().size(), 3);
    EXPECT_EQ(tools.changes()[0].kind, ChangeKind::todo);
    // The record is titled with the topic, not with the new row's text.
    EXPECT_EQ(tools.changes()[0].title, "Work");
    EXPECT_EQ(tools.changes()[1].kind, ChangeKind::note);
    EXPECT_EQ(tools.changes()[2].text(), "added todo 2026-10-13 bins");
}

TEST_F(ToolsTest, AddTodoTakesANewTopicsLatestSpelling)
{
    setItems("2026-09-01", {todo("garden")});
    setItems("2026-10-01", {todo("Garden")});
    setItems("2026-10-05", {todo("GARDEN", 1)});  // not a top-level row
    // The day has no such topic yet, so one is created, spelled as on the latest day that has it
    // at top level: "Garden" from 2026-10-01 wins over the older "garden".
    EXPECT_EQ(ok("add_todo", R"({"text":"weeds","topic":"gArden"})"), "Added \"weeds\" under Garden on 2026-10-13.");
    EXPECT_EQ(outline("2026-10-13"), (QStringList{"Garden|0||", "weeds|1||"}));

    // No earlier day has this topic, so it keeps the spelling of the call.
    ok("add_todo", R"({"text":"tickets","topic":"Trip","date":"2026-10-14"})");
    EXPECT_EQ(outline("2026-10-14"), (QStringList{"Trip|0||", "tickets|1||"}));
}

TEST_F(ToolsTest, CheckTodoBestMatch)
{
    setItems("2026-10-13", {todo("Buy milk", 0, true), todo("Milk the cows"), todo("Call the dentist"),
                               todo("a note", 0, false, true)});
    // Two rows contain "milk". The open one is taken, although the done one comes first.
    EXPECT_EQ(ok("check_todo", R"({"text":"milk"})"), "Checked off \"Milk the cows\" on 2026-10-13.");
    // Not every word has to match: "tomorrow" is not in the row, but "call" and "dentist" are.
    EXPECT_EQ(ok("check_todo", R"({"text":"call dentist tomorrow"})"), "Checked off \"Call the dentist\" on 2026-10-13.");
    EXPECT_EQ(ok("check_todo", R"({"text":"buy MILK","done":false})"), "Unchecked \"Buy milk\" on 2026-10-13.");
    EXPECT_EQ(tools.changes().last().verb, "unchecked");
    // Only false unchecks.
    EXPECT_EQ(ok("check_todo", R"({"text":"Buy milk","done":"no"})"), "Checked off \"Buy milk\" on 2026-10-13.");
    EXPECT_EQ(outline("2026-10-13"),
        (QStringList{"Buy milk|0|x|", "Milk the cows|0|x|", "Call the dentist|0|x|", "a note|0||n"}));

    // Reopens one row, so that the refusals below have an open to-do to list.
    ok("check_todo", R"({"text":"the cows","done":false})");
    // One shared word out of four is too little for a match.
    EXPECT_EQ(fails("check_todo", R"({"text":"dentist appointment at noon"})"),
        "No to-do on 2026-10-13 matches \"dentist appointment at noon\". Open ones:\n- Milk the cows");
    // A note can't be checked off, even when its text matches exactly, and it isn't listed either.
    EXPECT_EQ(fails("check_todo", R"({"text":"a note"})"),
        "No to-do on 2026-10-13 matches \"a note\". Open ones:\n- Milk the cows");
}

TEST_F(ToolsTest, EditTodoRefusals)
{
    setItems("2026-10-13", {todo("Project A"), todo("step", 1), todo("Project B")});
    struct Case {
        const char* args;
        const char* error;
    };
    // A tie between rows is refused, not guessed. Moving a row to the day it is already on counts
    // as no change, and the item is quoted back in lower case.
    const Case cases[] = {
        {R"({"item":"project","done":true})",
            "\"project\" matches more than one row on 2026-10-13; give more of its words:\n- Project A\n- Project B"},
        {R"({"item":"Lunch"})", "No to-do on 2026-10-13 matches \"lunch\". The day has:\n- Project A\n  - step\n- Project B"},
        {R"({"item":"project a"})", "Nothing to change: give text, done, note, move_to, or remove"},
        {R"({"item":"project a","move_to":"2026-10-13"})", "Nothing to change: give text, done, note, move_to, or remove"},
        {R"({"item":"project a","move_to":"soon"})", "move_to \"soon\" is not a date like 2026-10-13"},
        {R"({"item":"project a","text":""})", "text is needed"},
        {R"({"item":"project a","note":1})", "note must be true or false"},
    };
    for (const Case& c : cases) EXPECT_EQ(fails("edit_todo", c.args), QString::fromUtf8(c.error)) << c.args;
    // An empty day has nothing to list, so the answer ends after the first sentence.
    EXPECT_EQ(fails("edit_todo", R"({"item":"x","date":"2026-10-20"})"), "No to-do on 2026-10-20 matches \"x\".");
    // before() gains an entry for a day that is changed, so empty means no refusal touched the
    // journal.
    EXPECT_TRUE(tools.before().isEmpty());
}

TEST_F(ToolsTest, EditTodoChangesOneRow)
{
    setItems("2026-10-13", {todo("Pack", 0, true), todo("Read", 0)});
    // The row was done; turning it into a note clears that, as the last outline shows.
    EXPECT_EQ(ok("edit_todo", R"({"item":"pack","note":true})"), "Changed to \"Pack\" (note), on 2026-10-13.");
    Change c = tools.changes().last();
    EXPECT_EQ(c.kind, ChangeKind::note);
    EXPECT_EQ(c.verb, "changed");
    EXPECT_EQ(c.detail, "now a note");

    EXPECT_EQ(ok("edit_todo", R"({"item":"read","done":true})"), "Changed to \"Read\" (done), on 2026-10-13.");
    c = tools.changes().last();
    // When done is all that changes, the verb says so and no detail is given.
    EXPECT_EQ(c.verb, "checked");
    EXPECT_FALSE(c.detail);

    EXPECT_EQ(ok("edit_todo", R"({"item":"read","text":"Read a book","done":false})"),
        "Changed to \"Read a book\" (to do), on 2026-10-13.");
    c = tools.changes().last();
    // With a new text as well, the verb is the general one and before keeps the old text.
    EXPECT_EQ(c.verb, "changed");
    EXPECT_EQ(c.before, "Read");
    EXPECT_EQ(outline("2026-10-13"), (QStringList{"Pack|0||n", "Read a book|0||"}));
}

TEST_F(ToolsTest, EditTodoMovesAndRemovesSubtrees)
{
    setItems("2026-10-13", {todo("Trip"), todo("Bags", 1), todo("socks", 2), todo("shoes", 2), todo("Home", 1), todo("Gym")});
    setItems("2026-10-14", {todo("Old")});
    EXPECT_EQ(ok("edit_todo", R"({"item":"bags","move_to":" 2026-10-14"})"),
        "Changed to \"Bags\" (to do), moved and its 2 sub-items to 2026-10-14.");
    EXPECT_EQ(outline("2026-10-13"), (QStringList{"Trip|0||", "Home|1||", "Gym|0||"}));
    // The subtree moves as one and shifts up by its root's depth: 1, 2, 2 becomes 0, 1, 1. It goes
    // after the rows already there.
    EXPECT_EQ(outline("2026-10-14"), (QStringList{"Old|0||", "Bags|0||", "socks|1||", "shoes|1||"}));
    Change c = tools.changes().last();
    EXPECT_EQ(c.verb, "moved");
    EXPECT_EQ(c.date, D("2026-10-14"));
    EXPECT_EQ(c.detail, "from 2026-10-13");
    // A move changes both days, so both are kept.
    EXPECT_EQ(tools.before().size(), 2);

    // "Bags" has left, so "Home" is the only row still under "Trip".
    EXPECT_EQ(ok("edit_todo", R"({"item":"trip","remove":true})"), "Removed \"Trip\" and its 1 sub-item from 2026-10-13.");
    EXPECT_EQ(outline("2026-10-13"), QStringList{"Gym|0||"});
    c = tools.changes().last();
    EXPECT_EQ(c.verb, "removed");
    EXPECT_EQ(c.lines, (QStringList{"Trip", "Home"}));
}

} // namespace
} // namespace kirro::testing
