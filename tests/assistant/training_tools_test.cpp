/*
 * Checks the tools that log, edit, move and rename training, which a day keeps as plain text with
 * one line per entry. A line can be the day's kind, an exercise, the day's time or "rest", and in
 * an exercise line "|" parts what is done from what is still planned. The tools read that text and
 * write it back, so many cases guard the wording: spacing, order, rounding and names that would be
 * read as something else. Most tests run a table of cases and print the arguments of a case that
 * fails.
 */
#include "tools_fixture.h"

namespace kirro::testing {
namespace {

TEST_F(ToolsTest, LogTrainingWritesExerciseLines)
{
    struct Case {
        const char* exercise;
        const char* line;
    };
    // Sets with the same weight share it, written once in front, and equal sets fold into reps x
    // count: three sets of 5 at 80 kg become "80kg 5x3". Planned sets go after the bar, and with
    // done false on the whole exercise everything does. Minutes are rounded to whole ones, 29.6 to
    // 30, while km keeps its fraction.
    const Case cases[] = {
        {R"({"name":"Pull-ups","sets":[{"reps":10},{"reps":8},{"reps":6},{"reps":5}]})", "Pull-ups 10 8 6 5"},
        {R"({"name":"Pull-ups","sets":[{"reps":10},{"reps":8},{"reps":6,"done":false},{"reps":5,"done":false}]})",
            "Pull-ups 10 8 | 6 5"},
        {R"({"name":"  Bench   press ","sets":[{"reps":5,"kg":80},{"reps":5,"kg":80},{"reps":5,"kg":80}]})",
            "Bench press 80kg 5x3"},
        {R"({"name":"Squat","done":false,"sets":[{"reps":5,"kg":100}]})", "Squat | 100kg 5"},
        {R"({"name":"walk","minutes":40,"done":false})", "walk | 40min"},
        {R"({"name":"walk","minutes":40,"done":true})", "walk 40min"},
        {R"({"name":"run","km":5.5,"minutes":29.6})", "run 30min 5.5km"},
    };
    for (const Case& c : cases) {
        // Empties the day, so the answer, which shows the whole day, holds just this case's line.
        setTraining("2026-10-13", "");
        const QByteArray args = "{\"exercises\":[" + QByteArray(c.exercise) + "]}";
        const ToolResult r = tools.run("log_training", parseJson(args));
        // Comparing whole results checks the error flag together with the text.
        EXPECT_EQ(r, (ToolResult{false, "Saved to training on 2026-10-13. The day's training:\n" + QString::fromUtf8(c.line)}))
            << c.exercise;
    }
}

TEST_F(ToolsTest, LogTrainingRefusals)
{
    // The exercise line is what makes the rest case at the end of the table fail.
    setTraining("2026-10-13", "Squat 5x5\n45m");
    struct Case {
        const char* args;
        const char* error;
    };
    // The message gives the path to the bad value, counted from 0, so sets[1] is the second set.
    // Names are refused when the written line would read back differently: as a number, a rest, a
    // kind or a time. One bad exercise refuses the whole call, even after a good one, as with "a"
    // followed by an entry without a name.
    const Case cases[] = {
        {R"({})", "Nothing to log: give exercises, kind, minutes or rest"},
        {R"({"exercises":{}})", "exercises must be a list"},
        {R"({"exercises":[5]})", "exercises[0] must be an exercise"},
        {R"({"exercises":[{"name":"a"},{"sets":[]}]})", "exercises[1]: a name is needed"},
        {R"({"exercises":[{"name":"a|b"}]})", "exercises[0]: a name is one line, without \"|\""},
        {R"({"exercises":[{"name":"3 sets squats"}]})",
            "exercises[0]: \"3\" in \"3 sets squats\" would be read as a number; write the name in words and the numbers "
            "in sets, minutes or km"},
        {R"({"exercises":[{"name":"rest"}]})", "exercises[0]: \"rest\" is read as a day's rest, not an exercise"},
        {R"({"exercises":[{"name":"leg day"}]})", "exercises[0]: \"leg day\" is read as a day's kind, not an exercise"},
        {R"({"exercises":[{"name":"45 min"}]})", "exercises[0]: \"45 min\" is read as a day's time, not an exercise"},
        {R"({"exercises":[{"name":"a","sets":5}]})", "exercises[0].sets must be a list"},
        {R"({"exercises":[{"name":"a","sets":[{"reps":2.5}]}]})", "exercises[0].sets[0].reps must be a whole number of reps"},
        {R"({"exercises":[{"name":"a","sets":[{"reps":5},{"reps":0}]}]})",
            "exercises[0].sets[1].reps must be a whole number of reps"},
        {R"({"exercises":[{"name":"a","sets":[{"reps":"5"}]}]})", "exercises[0].sets[0].reps must be a whole number of reps"},
        {R"({"exercises":[{"name":"a","sets":[{"reps":5,"kg":-2}]}]})", "exercises[0].sets[0].kg must be a number"},
        {R"({"exercises":[{"name":"a","sets":[{"reps":5,"done":false},{"reps":5}]}]})",
            "exercises[0]: the done sets come first, then the ones still to do"},
        {R"({"exercises":[{"name":"walk","done":false}]})", "exercises[0]: a plan with no sets needs minutes or km"},
        {R"({"exercises":[{"name":"walk","km":"far"}]})", "exercises[0].km must be a number"},
        {R"({"kind":"leg day"})",
            "kind must be one of: Leg day, Push day, Pull day, Upper body, Full body, Core, Cardio, Mobility"},
        {R"({"minutes":-5})", "minutes must be a number"},
        {R"({"rest":true,"exercises":[{"name":"a"}]})", "a rest day has no exercises"},
        {R"({"rest":true,"kind":"Core"})", "a rest day has no kind"},
        {R"({"rest":true})",
            "2026-10-13 has exercises, so it can't be a rest day: remove them with edit_training or move them with "
            "move_training first. The day has:\n- Squat 5x5"},
    };
    for (const Case& c : cases) EXPECT_EQ(fails("log_training", c.args), QString::fromUtf8(c.error)) << c.args;
    // The same text after all the cases: a refused call writes nothing, not even the part that was
    // valid.
    EXPECT_EQ(day("2026-10-13").training, "Squat 5x5\n45m");
    EXPECT_TRUE(tools.before().isEmpty());
}

TEST_F(ToolsTest, LogTrainingKindTimeAndRest)
{
    struct Case {
        const char* before;
        const char* args;
        const char* after;
    };
    // Kind and time are one line each and get replaced, not added: 60m becomes 45m. Rest drops the
    // kind but keeps the time, and logging an exercise drops the rest. The last case shows the
    // order: kind, old exercises, new exercises, time.
    const Case cases[] = {
        {"Push day\nBench 5x5", R"({"kind":"Leg day"})", "Leg day\nBench 5x5"},
        {"Squat 5x5\n60m", R"({"minutes":45})", "Squat 5x5\n45m"},
        {"Core\n30m", R"({"rest":true})", "30m\nrest"},
        {"rest", R"({"exercises":[{"name":"Plank","minutes":2}]})", "Plank 2min"},
        {"Squat 5x5", R"({"kind":"Leg day","minutes":50,"exercises":[{"name":"Lunges","sets":[{"reps":10}]}]})",
            "Leg day\nSquat 5x5\nLunges 10\n50m"},
    };
    for (const Case& c : cases) {
        // Puts in this case's text, so the cases don't build on each other.
        setTraining("2026-10-13", c.before);
        ok("log_training", c.args);
        EXPECT_EQ(day("2026-10-13").training, c.after) << c.args;
    }
    // Belongs to the last case of the table. The kind is the title, and lines holds what this call
    // wrote, so "Squat 5x5", which was there before, is missing.
    const Change& last = tools.changes().last();
    EXPECT_EQ(last.title, "Leg day");
    EXPECT_EQ(last.lines, (QStringList{"Lunges 10", "50m"}));
}

TEST_F(ToolsTest, EditTrainingRewritesOneLine)
{
    struct Case {
        const char* line;
        const char* args;
        const char* after;
    };
    // A field that isn't given keeps its value, and null removes it. Changing done alone just
    // moves the bar, while new values rewrite the line in the standard form, "30 min" as "30min".
    // Minutes round half up, 35.5 to 36. An empty sets list still leaves the walk its 40 minutes.
    const Case cases[] = {
        {"Squat 5x5 100kg", R"({"exercise":"squat","done":false})", "Squat | 5x5 100kg"},
        {"Squat | 5x5 100kg", R"({"exercise":"squat","done":true})", "Squat 5x5 100kg"},
        {"Run 5km 30min", R"({"exercise":"run","minutes":null})", "Run 5km"},
        {"Run 30 min", R"({"exercise":"run","km":5.25})", "Run 30min 5.25km"},
        {"Walk 40 MIN", R"({"exercise":"walk","minutes":35.5})", "Walk 36min"},
        {"pullups 10 8", R"({"exercise":"PULLUPS","name":"Pull-ups"})", "Pull-ups 10 8"},
        {"Bench 5x5", R"({"exercise":"bench","sets":[{"reps":8,"kg":60},{"reps":8,"kg":60,"done":false}]})",
            "Bench 60kg 8 | 8"},
        {"Walk 40min", R"({"exercise":"walk","sets":[],"done":false})", "Walk | 40min"},
    };
    for (const Case& c : cases) {
        // The kind and time lines around the exercise show that only the one line is rewritten.
        setTraining("2026-10-13", QByteArray("Leg day\n") + c.line + "\n45m");
        const ToolResult r = run("edit_training", c.args);
        EXPECT_EQ(r, (ToolResult{false, QStringLiteral("Changed to %1 on 2026-10-13.").arg(QString::fromUtf8(c.after))}))
            << c.args;
        EXPECT_EQ(day("2026-10-13").training, QStringLiteral("Leg day\n%1\n45m").arg(QString::fromUtf8(c.after))) << c.args;
    }
    // From the last case: before holds the old line and lines the new one.
    const Change& c = tools.changes().last();
    EXPECT_EQ(c.verb, "changed");
    EXPECT_EQ(c.before, "Walk 40min");
    EXPECT_EQ(c.lines, QStringList{"Walk | 40min"});

    // Nothing differs: answered, but not written or recorded.
    const qsizetype n = tools.changes().size();
    // The day still holds "Walk | 40min" from the last case, so done false asks for what is
    // already there.
    EXPECT_EQ(ok("edit_training", R"({"exercise":"walk","done":false})"), "Changed to Walk | 40min on 2026-10-13.");
    EXPECT_EQ(tools.changes().size(), n);
}

TEST_F(ToolsTest, EditTrainingFindsAndRemoves)
{
    // Two lines share the name "Squat" when case is ignored. "Squat jumps" is a different name,
    // because names are compared whole, not by their start.
    setTraining("2026-10-13", "Squat 5x5\nSquat jumps 3x10\nsquat | 3x3");
    // With two equal names the tool refuses, so a remove can't take the wrong line.
    EXPECT_EQ(fails("edit_training", R"({"exercise":"Squat","remove":true})"),
        "\"Squat\" is on 2026-10-13 more than once; it can't tell which. The day has:\n- Squat 5x5\n- Squat jumps 3x10\n"
        "- squat | 3x3");
    // The refusal lists the day's exercises, from which the caller can pick a name that exists.
    EXPECT_EQ(fails("edit_training", R"({"exercise":"Deadlift"})"),
        "No exercise called \"Deadlift\" on 2026-10-13. The day has:\n- Squat 5x5\n- Squat jumps 3x10\n- squat | 3x3");
    EXPECT_EQ(fails("edit_training", R"({"exercise":"Deadlift","date":"2026-10-12"})"),
        "No exercise called \"Deadlift\" on 2026-10-12. The day has no exercises.");
    // Finding the exercise is not enough; at least one field to change has to come with it.
    EXPECT_EQ(fails("edit_training", R"({"exercise":"squat jumps"})"),
        "Nothing to change: give name, sets, minutes, km, done, or remove");
    // A bar inside a name would split the line into done and planned, so a new name is held to the
    // same rule as in log_training.
    EXPECT_EQ(fails("edit_training", R"({"exercise":"squat jumps","name":"box | jumps"})"),
        "a name is one line, without \"|\"");
    EXPECT_EQ(fails("edit_training", R"({"exercise":"squat jumps","sets":[{"reps":0}]})"),
        "sets.sets[0].reps must be a whole number of reps");

    EXPECT_EQ(ok("edit_training", R"({"exercise":"squat jumps","remove":true})"),
        "Removed Squat jumps 3x10 from 2026-10-13.");
    // The other lines keep their order and their spelling, lower case included.
    EXPECT_EQ(day("2026-10-13").training, "Squat 5x5\nsquat | 3x3");
}

TEST_F(ToolsTest, MoveTraining)
{
    setTraining("2026-10-13", "Push day\nBench 5x5\n45m");
    // from is left out and falls back to the clock's day. The target is empty, so the kind and
    // time lines come along with the exercise.
    EXPECT_EQ(ok("move_training", R"({"to":"2026-10-14"})"),
        "Moved 2026-10-13's training to 2026-10-14. 2026-10-14's training:\nPush day\nBench 5x5\n45m");
    EXPECT_EQ(day("2026-10-13").training, "");
    const Change c = tools.changes().last();
    EXPECT_EQ(c.verb, "moved");
    // The record is dated on the target day; the source is named in detail.
    EXPECT_EQ(c.date, D("2026-10-14"));
    // Just the exercises are listed, without the kind and time that moved with them.
    EXPECT_EQ(c.lines, QStringList{"Bench 5x5"});
    EXPECT_EQ(c.detail, "from 2026-10-13");

    // The target's own kind and time lines stay.
    setTraining("2026-10-15", "Leg day\n30m\nrest");
    // The target has no exercise, so after isn't needed. Its rest line goes, since the day now has
    // one, and the moved kind and time are added below its own, which leaves two of each.
    ok("move_training", R"({"from":"2026-10-14","to":"2026-10-15"})");
    EXPECT_EQ(day("2026-10-15").training, "Leg day\n30m\nPush day\nBench 5x5\n45m");
}

TEST_F(ToolsTest, MoveTrainingRefusalsAndAfter)
{
    setTraining("2026-10-13", "Push day\nBench 5x5\n45m");
    // Has an exercise, so a move onto this day is refused unless after is given.
    setTraining("2026-10-14", "Rows 3x8\nrest");
    // Has a kind and a time but no exercise, which isn't enough to move.
    setTraining("2026-10-15", "Core\n20m");
    struct Case {
        const char* args;
        const char* error;
    };
    // A missing from means today, so moving to 2026-10-13 is a move onto the same day. to has no
    // default and must be an ISO date; "tomorrow" isn't worked out. The last two cases differ in
    // that the source with some text gets it listed.
    const Case cases[] = {
        {R"({"to":"2026-10-13"})", "from and to are the same day"},
        {R"({})", "to is needed"},
        {R"({"to":"tomorrow"})", "to \"tomorrow\" is not a date like 2026-10-13"},
        {R"({"from":7,"to":"2026-10-14"})", "from must be a date like 2026-10-13"},
        {R"({"to":"2026-10-14"})",
            "2026-10-14 already has exercises; nothing was moved. Give after: true to put these after them. 2026-10-14 "
            "has:\n- Rows 3x8"},
        {R"({"from":"2026-10-15","to":"2026-10-16"})", "2026-10-15 has no exercises to move. The day has:\n- Core\n- 20m"},
        {R"({"from":"2026-10-16","to":"2026-10-17"})", "2026-10-16 has no exercises to move."},
    };
    for (const Case& c : cases) EXPECT_EQ(fails("move_training", c.args), QString::fromUtf8(c.error)) << c.args;

    ok("move_training", R"({"to":"2026-10-14","after":true})");
    // Onto a day with exercises just the exercises are taken over. "Push day" and "45m" don't come
    // along, and the target loses its rest line.
    EXPECT_EQ(day("2026-10-14").training, "Rows 3x8\nBench 5x5");
    // The source is emptied whole, so the kind and time that weren't taken over are gone from both
    // days.
    EXPECT_EQ(day("2026-10-13").training, "");
}

TEST_F(ToolsTest, RenameExercise)
{
    // The first two lines match when case is ignored; the third has a longer name and must stay.
    setTraining("2026-10-12", "PullUps 10 8\npullups | 6 5\nPullups negatives 3x5");
    setTraining("2026-10-14", "  pullups 12\nRun 5km");
    // Inside the range, but the hyphen makes it another name, so this day isn't touched.
    setTraining("2026-10-18", "Pull-ups 5");
    // Just the name is replaced; sets and the bar stay as written. The answer counts lines, three
    // here, and shows each with its date.
    EXPECT_EQ(ok("rename_exercise", R"({"from":"2026-10-12","to":"2026-10-18","name":"pullups","new_name":"Pull-ups"})"),
        "Renamed 3 lines:\n- 2026-10-12: Pull-ups 10 8\n- 2026-10-12: Pull-ups | 6 5\n- 2026-10-14: Pull-ups 12");
    EXPECT_EQ(day("2026-10-12").training, "Pull-ups 10 8\nPull-ups | 6 5\nPullups negatives 3x5");
    // The leading spaces of the old line are gone after the rewrite.
    EXPECT_EQ(day("2026-10-14").training, "Pull-ups 12\nRun 5km");
    const Change c = tools.changes().last();
    // One record covers the whole call and counts days, not lines: three lines on two days.
    EXPECT_EQ(c.text(), "renamed training pullups \u2192 Pull-ups on 2 days");
    // One entry for each day that was changed; 2026-10-18 was searched but has none.
    EXPECT_EQ(tools.before().size(), 2);

    // Finding nothing is an answer here, not an error, unlike in edit_training.
    EXPECT_EQ(ok("rename_exercise", R"({"from":"2026-10-12","to":"2026-10-18","name":"dips","new_name":"Dips"})"),
        "No exercise called \"dips\" from 2026-10-12 to 2026-10-18.");
    // Both ends belong to the range, so from and to may be the same day. A full stop inside a name
    // is allowed.
    EXPECT_EQ(ok("rename_exercise", R"({"from":"2026-10-18","to":"2026-10-18","name":"pull-ups","new_name":"Chin.ups"})"),
        "Renamed 1 line:\n- 2026-10-18: Chin.ups 5");
    EXPECT_EQ(tools.changes().last().detail, "on 1 day");
}

TEST_F(ToolsTest, RenameExerciseRefusals)
{
    setTraining("2026-10-13", "Squat 5x5");
    struct Case {
        const char* args;
        const char* error;
    };
    // The second range spans 400 days, from 2025-10-13 to 2026-11-17, and is over the limit. New
    // names follow the rules of log_training, with new_name in front of the message. In the
    // newline case the doubled backslash leaves an escape for the JSON parser, which turns it into
    // a real line break that would make two lines out of one.
    const Case cases[] = {
        {R"({"from":"2026-10-14","to":"2026-10-13","name":"squat","new_name":"Squats"})",
            "from and to must be dates, from first"},
        {R"({"from":"2025-10-13","to":"2026-11-17","name":"squat","new_name":"Squats"})", "at most a year at a time"},
        {R"({"from":"2026-10-13","to":"2026-10-13","name":"squat"})", "new_name is needed"},
        {R"({"from":"2026-10-13","to":"2026-10-13","name":"squat","new_name":"Squat | box"})",
            "new_name: a name is one line, without \"|\""},
        {"{\"from\":\"2026-10-13\",\"to\":\"2026-10-13\",\"name\":\"squat\",\"new_name\":\"Squat\\nDeadlift\"}",
            "new_name: a name is one line, without \"|\""},
        {R"({"from":"2026-10-13","to":"2026-10-13","name":"squat","new_name":"5 squats"})",
            "new_name: \"5\" in \"5 squats\" would be read as a number; write the name in words and the numbers in sets, "
            "minutes or km"},
    };
    for (const Case& c : cases) EXPECT_EQ(fails("rename_exercise", c.args), QString::fromUtf8(c.error)) << c.args;
    // Checked before the call that succeeds below, which does change this line.
    EXPECT_EQ(day("2026-10-13").training, "Squat 5x5");
    // 366 days after is still one year.
    ok("rename_exercise", R"({"from":"2025-10-12","to":"2026-10-13","name":"squat","new_name":"Back squat"})");
    // The end day of the longest range is still searched, and "5x5" stays behind the new name.
    EXPECT_EQ(day("2026-10-13").training, "Back squat 5x5");
}

} // namespace
} // namespace kirro::testing
