// Week numbering, calendar stepping and the outline operations of a day.
#include "base/clock.h"
#include "store/journal.h"

#include <QHash>
#include <gtest/gtest.h>

using namespace kirro;

namespace {
// These tests fix the rules for weeks, dates and the outline of a day. The calendar part converts
// dates to week ids and back, including across year ends and clock changes. The outline part
// builds a small day with dayOf, edits it by row index and compares the result through texts as
// lines of text and depth. The edits report whether they changed anything, and a refused one has
// to leave the rows as they were.
QDate d(const char* iso)
{
    return QDate::fromString(QString::fromLatin1(iso), Qt::ISODate);
}

// Takes the first day of a fixed week and adds the rows with their depths unchanged, so a test can
// start from an outline that breaks the nesting rules.
Day dayOf(std::initializer_list<std::pair<const char*, int>> rows)
{
    Week w(WeekId{2024, 2});
    Day day = w.days[0];
    for (const auto& [text, depth] : rows) day.items.append(Item(QString::fromUtf8(text), {.depth = depth}));
    return day;
}

// Shows text and depth together, so one comparison covers both order and nesting.
QStringList texts(const Day& day)
{
    QStringList out;
    for (const Item& it : day.items) out << QStringLiteral("%1:%2").arg(it.text).arg(it.depth);
    return out;
}
} // namespace

TEST(Calendar, WeekOfDate)
{
    // Week 1 starts on the first Monday of the year, and the days before it belong to the last
    // week of the year before. The first Monday of 2025 is January 6, so January 1 falls in
    // 2024-W53, where ISO numbering would say 2025-W01.
    struct Case {
        const char* date;
        int year;
        int week;
    };
    const Case cases[] = {
        {"2024-01-01", 2024, 1},  {"2024-01-07", 2024, 1},  {"2024-01-08", 2024, 2},
        {"2025-01-01", 2024, 53}, {"2024-12-30", 2024, 53}, {"2019-01-06", 2018, 53},
        {"2019-01-07", 2019, 1},  {"2026-01-04", 2025, 52}, {"2026-01-05", 2026, 1},
        {"2018-11-04", 2018, 44}, {"2024-03-31", 2024, 13}, {"2024-10-27", 2024, 43},
    };
    for (const Case& c : cases) {
        const WeekId w = WeekId::of(d(c.date));
        EXPECT_EQ(w, (WeekId{c.year, c.week})) << c.date << " gave " << w.toString().toStdString();
    }
}

TEST(Calendar, YearLengthsAndFirstMondays)
{
    EXPECT_EQ(firstMonday(2024), d("2024-01-01"));
    EXPECT_EQ(firstMonday(2019), d("2019-01-07"));
    EXPECT_EQ(firstMonday(2018), d("2018-01-01"));
    // A year has as many weeks as Mondays. 2024 has one on January 1 and its 53rd on December 30,
    // while 2020 starts counting on January 6 and gets 52.
    const std::pair<int, int> lengths[] = {{2018, 53}, {2019, 52}, {2024, 53}, {2025, 52}, {2020, 52}, {2012, 53}};
    for (auto [year, weeks] : lengths) EXPECT_EQ(WeekId::weeksIn(year), weeks) << year;
    // Every week of a span of years maps back to itself through its Monday.
    for (int year = 2010; year <= 2030; ++year) {
        for (int week = 1; week <= WeekId::weeksIn(year); ++week) {
            const WeekId id{year, week};
            ASSERT_EQ(id.monday().dayOfWeek(), 1);
            ASSERT_EQ(WeekId::of(id.monday()), id);
            // The Sunday is checked too, since an error at a week's end would not show on its
            // Monday.
            ASSERT_EQ(WeekId::of(addDays(id.monday(), 6)), id);
        }
    }
}

TEST(Calendar, AddWeeksCrossesYears)
{
    // The step depends on the length of the year being left: 2024 ends after week 53, 2025 after
    // week 52.
    EXPECT_EQ((WeekId{2024, 53}).add(1), (WeekId{2025, 1}));
    EXPECT_EQ((WeekId{2025, 52}).add(1), (WeekId{2026, 1}));
    EXPECT_EQ((WeekId{2025, 1}).add(-1), (WeekId{2024, 53}));
    EXPECT_EQ((WeekId{2024, 10}).add(0), (WeekId{2024, 10}));
}

TEST(Calendar, TextFormAndParsing)
{
    EXPECT_EQ((WeekId{2024, 3}).toString(), "2024-W03");
    EXPECT_EQ((WeekId{2024, 53}).toString(), "2024-W53");
    struct Case {
        const char* text;
        std::optional<WeekId> want;
    };
    // The year needs four digits, the week one or two, and the W must be a capital. Week 0 is
    // accepted, so parsing does not check that the week exists. The trailing newline matters
    // because a pattern ending in a plain $ would let it through.
    const Case cases[] = {
        {"2024-W5", WeekId{2024, 5}}, {"2024-W05", WeekId{2024, 5}}, {"2024-W0", WeekId{2024, 0}},
        {"24-W05", std::nullopt},     {"2024-W123", std::nullopt},   {"2024W05", std::nullopt},
        {"2024-W05\n", std::nullopt}, {"2024-w05", std::nullopt},    {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(WeekId::tryParse(QString::fromLatin1(c.text)), c.want) << c.text;
}

TEST(Calendar, EqualIdsAreEqualKeys)
{
    QHash<WeekId, int> h;
    h[WeekId{2024, 3}] = 1;
    // January 17 lies in week 3, so this must find the entry made above and raise it to 2 instead
    // of adding a second one.
    h[WeekId::of(d("2024-01-17"))] += 1;
    EXPECT_EQ(h.size(), 1);
    EXPECT_EQ(h.value(WeekId{2024, 3}), 2);
    // The year is compared first, so week 52 of 2023 comes before week 1 of 2024.
    EXPECT_LT((WeekId{2023, 52}), (WeekId{2024, 1}));
}

TEST(Calendar, IsoDateAndDateReading)
{
    EXPECT_EQ(isoDate(d("2024-01-05")), "2024-01-05");
    EXPECT_EQ(isoDate(QDate(999, 3, 9)), "0999-03-09");
    EXPECT_EQ(dateFromIso("2024-02-29"), QDate(2024, 2, 29));
    // Reading is strict: dates that do not exist, unpadded parts and a trailing time all give an
    // invalid date instead of being adjusted.
    for (const char* bad : {"2023-02-29", "2024-1-05", "2024-01-05T00:00", "", "garbage", "2024-13-01"})
        EXPECT_FALSE(dateFromIso(QString::fromLatin1(bad)).isValid()) << bad;
}

TEST(Calendar, WeekDaysAreConsecutiveLocalDatesAcrossClockChanges)
{
    // Weeks holding the change to and from summer time in Berlin and Sao
    // Paulo (where 2018-11-04 had no midnight); run under those zones too.
    for (const char* iso : {"2024-03-31", "2024-10-27", "2018-11-04", "2019-02-16"}) {
        const Week w(WeekId::of(d(iso)));
        for (int i = 0; i < 7; ++i) {
            const QDate date = w.days[size_t(i)].date;
            EXPECT_EQ(date.dayOfWeek(), i + 1) << iso;
            EXPECT_EQ(date, addDays(w.id.monday(), i)) << iso;
            const QDateTime m = QDateTime::fromMSecsSinceEpoch(localMidnightMs(date));
            // Only the date is compared, because on a day without a midnight the first moment
            // comes later than 00:00.
            EXPECT_EQ(m.date(), date) << iso;
        }
    }
    const QDateTime evening(d("2018-11-03"), QTime(23, 30));
    EXPECT_EQ(midnight(evening).date(), d("2018-11-03"));
    EXPECT_EQ(midnight(evening).time(), QTime(0, 0));
}

TEST(Calendar, WeekStep)
{
    // The step lands in another week and then picks a day there. Today wins when that week holds
    // it, in either direction; otherwise it is Monday going forward and Sunday going back.
    struct Case {
        const char* from;
        int n;
        const char* today;
        const char* want;
    };
    const Case cases[] = {
        {"2024-01-10", 1, "2024-01-17", "2024-01-17"},  // into today's week: today
        {"2024-01-17", -1, "2024-01-17", "2024-01-14"}, // back: that week's Sunday
        {"2024-01-03", 1, "2024-03-01", "2024-01-08"},  // forward: that week's Monday
        {"2024-01-24", -1, "2024-01-17", "2024-01-17"},
        {"2018-10-29", 1, "2024-01-01", "2018-11-05"},
    };
    for (const Case& c : cases) EXPECT_EQ(weekStep(d(c.from), c.n, d(c.today)), d(c.want)) << c.from << " " << c.n;
}

TEST(Items, IdsComeFromOneCounter)
{
    const Item a(QStringLiteral("a"));
    const Item b(QStringLiteral("b"), {.depth = 1});
    // An id that is passed in is kept, so a copy can stand for the same item.
    const Item copy(QStringLiteral("a"), {.id = a.id, .uid = QStringLiteral("X")});
    EXPECT_GT(b.id, a.id);
    EXPECT_EQ(copy.id, a.id);
    EXPECT_GT(nextItemId(), b.id);
    EXPECT_TRUE(a.uid.isEmpty());
    EXPECT_FALSE(a.done || a.note);
}

TEST(Outline, Normalize)
{
    // Each depth is held between 0 and one more than the corrected depth of the row above. So b
    // drops from 5 to 1, and e goes from 3 to 1 because d has already become 0.
    Day day = dayOf({{"a", 2}, {"b", 5}, {"c", 1}, {"d", -1}, {"e", 3}});
    day.normalize();
    EXPECT_EQ(texts(day), (QStringList{"a:0", "b:1", "c:1", "d:0", "e:1"}));
}

TEST(Outline, IndentAndOutdent)
{
    Day day = dayOf({{"a", 0}, {"b", 0}, {"b1", 1}, {"c", 0}});
    // The first row has no row above it that could become its parent.
    EXPECT_FALSE(day.indent(0));
    EXPECT_TRUE(day.indent(1));  // b and its child
    EXPECT_EQ(texts(day), (QStringList{"a:0", "b:1", "b1:2", "c:0"}));
    EXPECT_FALSE(day.indent(1)); // already a child of a
    EXPECT_FALSE(day.indent(2));
    EXPECT_FALSE(day.outdent(0));
    EXPECT_TRUE(day.outdent(1));
    EXPECT_EQ(texts(day), (QStringList{"a:0", "b:0", "b1:1", "c:0"}));

    // Later siblings are not moved and become children.
    Day flat = dayOf({{"p", 0}, {"x", 1}, {"y", 1}});
    // Only x moves. The row y keeps depth 1, and since x now sits at depth 0 above it, y becomes
    // its child.
    EXPECT_TRUE(flat.outdent(1));
    EXPECT_EQ(texts(flat), (QStringList{"p:0", "x:0", "y:1"}));
}

TEST(Outline, NoRowGoesDeeperThanTheDeepestLevel)
{
    auto at = [](int depth) {
        Item it(QStringLiteral("r"));
        it.depth = depth;
        return it;
    };
    Day day;
    // Each row is one deeper than the last, so until the limit the row index equals its depth, and
    // the final three rows are cut back to it.
    for (int d = 0; d <= kMaxDepth + 3; ++d) day.items.append(at(d));
    day.normalize();
    EXPECT_EQ(day.items.last().depth, kMaxDepth);
    EXPECT_EQ(day.items[kMaxDepth].depth, kMaxDepth);
    // A sibling at the deepest level cannot be indented below it, nor can a
    // subtree whose deepest row is there.
    EXPECT_FALSE(day.indent(int(day.items.size()) - 1));
    day.items.append(at(kMaxDepth - 1));
    day.items.append(at(kMaxDepth));
    // The row itself has one level left, but its child is already at the deepest one, so the whole
    // subtree is refused.
    EXPECT_FALSE(day.indent(int(day.items.size()) - 2));
}

TEST(Outline, MoveCarriesSubtreesAndStaysAmongSiblings)
{
    Day day = dayOf({{"a", 0}, {"a1", 1}, {"a2", 1}, {"b", 0}, {"b1", 1}, {"c", 0}});
    const QStringList before = texts(day);
    EXPECT_FALSE(day.move(0, -1));
    EXPECT_FALSE(day.move(5, 1));
    EXPECT_FALSE(day.move(1, -1)); // first child cannot leave its parent
    EXPECT_FALSE(day.move(2, 1));  // last child neither
    // None of the refused moves may have shifted a row.
    EXPECT_EQ(texts(day), before);

    // The block of a has three rows and trades places with the two of b, so a is then at index 2.
    EXPECT_TRUE(day.move(0, 1));
    EXPECT_EQ(texts(day), (QStringList{"b:0", "b1:1", "a:0", "a1:1", "a2:1", "c:0"}));
    // From index 5, c jumps over the whole block of a, not just over the row above it.
    EXPECT_TRUE(day.move(5, -1));
    EXPECT_EQ(texts(day), (QStringList{"b:0", "b1:1", "c:0", "a:0", "a1:1", "a2:1"}));
    EXPECT_TRUE(day.move(4, 1));
    EXPECT_EQ(texts(day), (QStringList{"b:0", "b1:1", "c:0", "a:0", "a2:1", "a1:1"}));
}

TEST(Outline, CountsSkipNotesAndBlankRows)
{
    Day day = dayOf({{"note", 0}, {"  ", 0}, {"", 0}});
    day.items[0].note = true;
    // The pair is done first, then total. Blank includes text made only of spaces.
    EXPECT_EQ(day.counts(), std::make_pair(0, 0));
    day.items.append(Item(QStringLiteral("todo"), {.done = true}));
    day.items.append(Item(QStringLiteral("open")));
    day.items.append(Item(QStringLiteral("done note"), {.done = true, .note = true}));
    // The finished note adds to neither number, which leaves one done out of two.
    EXPECT_EQ(day.counts(), std::make_pair(1, 2));
}

TEST(Outline, RestDay)
{
    Day day = dayOf({});
    EXPECT_FALSE(day.rest());
    day.training = QStringLiteral(" Rest day ");
    EXPECT_TRUE(day.rest());
    // Starting with the word is not enough: a further line of training makes it a training day.
    day.training = QStringLiteral("rest\nsquat 3x5");
    EXPECT_FALSE(day.rest());
}
