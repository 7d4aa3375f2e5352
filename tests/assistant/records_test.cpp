/*
 * Checks the plain records that describe a turn: Change, the card shown for one edit, and
 * DayRecord, the copy of a day that undo relies on. A card is read from JSON with
 * Change::fromJson, which refuses it outright when its kind or verb is unusable and otherwise
 * drops just the fields it can't read. Change::text() then turns a card into one line.
 * DayRecord::of() copies a day, and sameAs() tells whether the day still has the same content.
 */
#include "assistant/ai.h"

#include <gtest/gtest.h>

namespace kirro {
namespace {

std::optional<Change> card(const char* json)
{
    return Change::fromJson(OJson::parse(json));
}

TEST(ChangeFromJson, DropsCardsThatCannotBeOne)
{
    // A card needs to be an object with a known kind and a string as its verb. Kinds are
    // case-sensitive, so "Food" is refused.
    for (const char* json : {R"([])", R"("food")", R"({"kind":"Food","verb":"added"})", R"({"verb":"added"})",
             R"({"kind":"food","verb":3})", R"({"kind":"food"})", R"({"kind":null,"verb":"x"})"}) {
        EXPECT_FALSE(card(json)) << json;
    }
}

TEST(ChangeFromJson, ReadsEveryField)
{
    const auto c = card(R"({"kind":"training","verb":"changed","title":"Leg day","date":"2026-10-13",
        "lines":["Squats 5x3"],"before":"Squats 5x5","detail":"moved"})");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->kind, ChangeKind::training);
    EXPECT_EQ(c->verb, "changed");
    EXPECT_EQ(c->title, "Leg day");
    EXPECT_EQ(c->date, QDate(2026, 10, 13));
    EXPECT_EQ(c->lines, QStringList{"Squats 5x3"});
    EXPECT_EQ(c->before, "Squats 5x5");
    EXPECT_EQ(c->detail, "moved");
}

TEST(ChangeFromJson, LenientFields)
{
    const auto c = card(R"({"kind":"todo","verb":"","title":null,"date":"soon","lines":[1,"x",null],
        "before":"","detail":""})");
    ASSERT_TRUE(c);
    // An empty verb is accepted; what matters is that it is a string.
    EXPECT_EQ(c->verb, "");
    EXPECT_EQ(c->title, "");
    EXPECT_FALSE(c->date);
    // Entries that aren't strings are kept as their JSON text, so a null becomes the word "null".
    // Empty before and detail count as absent.
    EXPECT_EQ(c->lines, (QStringList{"1", "x", "null"}));
    EXPECT_FALSE(c->before);
    EXPECT_FALSE(c->detail);

    // Unlike the entries of lines, a numeric title isn't converted but becomes empty, and lines
    // given as a plain string yields no lines.
    for (const char* json : {R"({"kind":"note","verb":"added","title":5,"lines":"a"})",
             R"({"kind":"note","verb":"added","title":""})"}) {
        const auto d = card(json);
        ASSERT_TRUE(d) << json;
        EXPECT_EQ(d->title, "") << json;
        EXPECT_TRUE(d->lines.isEmpty()) << json;
    }
}

TEST(ChangeFromJson, DateTimesGiveTheirDay)
{
    EXPECT_EQ(card(R"({"kind":"food","verb":"a","date":"2026-10-13T08:30:00"})")->date, QDate(2026, 10, 13));
    // The day is taken as written, without converting from UTC, so it doesn't depend on the
    // machine's time zone.
    EXPECT_EQ(card(R"({"kind":"food","verb":"a","date":"2026-10-13T23:30:00Z"})")->date, QDate(2026, 10, 13));
    EXPECT_FALSE(card(R"({"kind":"food","verb":"a","date":"2026-02-30"})")->date);
}

TEST(ChangeText, JoinsItsParts)
{
    // With an empty title the kind's name takes its place. The old text stands before the arrow
    // and the new lines after it.
    Change c{ChangeKind::training, "changed", "", QDate(2026, 10, 13), {"Squats 5x3"}, "Squats 5x5", std::nullopt};
    EXPECT_EQ(c.text(), QString::fromUtf8("changed training 2026-10-13 Squats 5x5 \u2192 Squats 5x3"));

    // Absent parts leave no stray spaces behind.
    Change bare{ChangeKind::note, "added", "", std::nullopt, {}, std::nullopt, std::nullopt};
    EXPECT_EQ(bare.text(), "added note");

    Change titled{ChangeKind::food, "added", "Lunch", QDate(2026, 1, 2), {"2 eggs", "toast"}, std::nullopt, "moved to food"};
    EXPECT_EQ(titled.text(), "added Lunch 2026-01-02 2 eggs toast moved to food");
}

TEST(ChangeKindNames, RoundTrip)
{
    // Names have to survive the way out and back, since cards are read by name.
    for (ChangeKind k : {ChangeKind::food, ChangeKind::todo, ChangeKind::note, ChangeKind::training}) {
        EXPECT_EQ(changeKindFromName(changeKindName(k)), k);
    }
    EXPECT_EQ(toString(ChangeKind::todo), "ChangeKind.todo");
}

TEST(DayRecord, CopiesAreDetachedAndCompareByContent)
{
    Day day;
    day.date = QDate(2026, 10, 13);
    day.items = {Item("Buy milk", {.depth = 0, .done = false, .id = std::nullopt, .note = false, .uid = "U1"})};
    day.food = "Lunch\nrice";
    day.training = "Squat 5x5";
    const DayRecord r = DayRecord::of(day);
    EXPECT_EQ(r.items[0].id, day.items[0].id);
    EXPECT_EQ(r.items[0].uid, "U1");

    // Changing the day must not reach into the record, or undo would have nothing older to return
    // to.
    day.items[0].text = "Buy bread";
    EXPECT_EQ(r.items[0].text, "Buy milk");
    EXPECT_FALSE(r.sameAs(day));
    day.items[0].text = "Buy milk";
    day.items[0].uid = "other";  // ids come and go with saves and reloads
    // Trailing spaces and empty lines in the training text don't count as a change, but a to-do's
    // done flag does.
    day.training = "Squat 5x5  \n\n";
    EXPECT_TRUE(r.sameAs(day));
    day.items[0].done = true;
    EXPECT_FALSE(r.sameAs(day));
}

} // namespace
} // namespace kirro
