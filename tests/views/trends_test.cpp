// The trends page's twelve weeks and top topics, over a store in memory.
#include "base/clock.h"
#include "store/store.h"
#include "views/trends.h"

#include <gtest/gtest.h>
#include <tuple>

using namespace kirro;

namespace {

Item item(const char* text, int depth = 0, bool done = false, bool note = false)
{
    return Item(QString::fromUtf8(text), Item::Opts{.depth = depth, .done = done, .id = std::nullopt, .note = note, .uid = {}});
}

class Trends : public ::testing::Test {
protected:
    FakeClock clock{QDateTime(QDate(2024, 3, 6), QTime(12, 0)).toMSecsSinceEpoch()};
    Store store{QString()};
    // A Monday; the trends end with its week.
    const QDate monday{2024, 3, 4};

    Day& day(int offset) { return store.day(monday.addDays(offset)); }
    TrendWeek last() { return trendWeeks(store, monday).last(); }
};

} // namespace

TEST_F(Trends, TwelveWeeksOldestFirstEndingWithTheDatesWeek)
{
    for (QDate d : {monday, monday.addDays(6), monday.addDays(3)}) {
        const QList<TrendWeek> weeks = trendWeeks(store, d);
        ASSERT_EQ(weeks.size(), 12);
        EXPECT_EQ(weeks.last().monday, monday);
        EXPECT_EQ(weeks.first().monday, monday.addDays(-77));
        for (int i = 1; i < 12; ++i) EXPECT_EQ(weeks[i - 1].monday.daysTo(weeks[i].monday), 7);
    }
}

TEST_F(Trends, AnEmptyJournalGivesZeros)
{
    for (const TrendWeek& w : trendWeeks(store, monday)) {
        EXPECT_EQ(w.done + w.total + w.trainedDays + w.kcalDays + w.proteinDays + w.kcalSum + w.trainedMinutes, 0);
        EXPECT_TRUE(w.lastFoodDay.isNull());
        EXPECT_TRUE(w.dailyKcal.isEmpty());
        EXPECT_TRUE(w.topicDays.isEmpty());
        for (TrainDay t : w.trainDays) EXPECT_EQ(t, TrainDay::none);
        EXPECT_EQ(w.kcalADay(), 0);
    }
    EXPECT_TRUE(topTopics(trendWeeks(store, monday)).isEmpty());
}

TEST_F(Trends, ToDosCountAtEveryDepthButNotNotesOrBlanks)
{
    day(0).items = {item("Call Anna", 0, true), item("sub", 1, false), item("a note", 0, false, true), item("  ")};
    day(2).items = {item("Pay rent", 0, true)};
    const TrendWeek w = last();
    EXPECT_EQ(w.done, 2);
    EXPECT_EQ(w.total, 3);
}

TEST_F(Trends, TrainingStatesAndMinutes)
{
    struct Case {
        const char* text;
        TrainDay state;
        int minutes;
    } cases[] = {
        {"45m", TrainDay::trained, 45},
        {"Pull-ups | 8 7 6\nSquat | 5x5", TrainDay::none, 0}, // nothing done yet
        {"Pull-ups 8 | 7 6", TrainDay::trained, 0},           // one set done
        {"Plank", TrainDay::trained, 0},                      // a name alone
        {"Rest", TrainDay::rest, 0},
        {"Rest\n45m", TrainDay::rest, 0},                     // a time line keeps a rest day resting
        {"Leg day", TrainDay::none, 0},                       // a kind line alone
        {"Run 20m\nBike 25m", TrainDay::trained, 45},        // the exercises' minutes add up
        {"", TrainDay::none, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        day(1).training = QString::fromUtf8(c.text);
        const TrendWeek w = last();
        EXPECT_EQ(w.trainDays[1], c.state);
        EXPECT_EQ(w.trainedDays, c.state == TrainDay::trained ? 1 : 0);
        EXPECT_EQ(w.trainedMinutes, c.minutes);
        EXPECT_EQ(w.trainDays[0], TrainDay::none);
    }
    EXPECT_LT(TrainDay::none, TrainDay::rest);
    EXPECT_LT(TrainDay::rest, TrainDay::trained);
}

TEST_F(Trends, FoodCountsCaloriesAndProteinApart)
{
    day(0).food = QStringLiteral("toast 1000kcal");
    day(1).food = QStringLiteral("eggs 1001kcal P12 C1 F10");
    day(3).food = QStringLiteral("Breakfast\ntea"); // a meal without calories
    const TrendWeek w = last();
    EXPECT_EQ(w.kcalDays, 2);
    EXPECT_EQ(w.kcalSum, 2001);
    EXPECT_EQ(w.dailyKcal, (QList<int>{1000, 1001}));
    EXPECT_EQ(w.kcalADay(), 1001); // 1000.5 rounds up
    EXPECT_EQ(w.proteinDays, 1);
    EXPECT_DOUBLE_EQ(w.proteinSum, 12);
    EXPECT_EQ(w.lastFoodDay, monday.addDays(3));
}

TEST_F(Trends, TopicsCountOncePerDayAndKeepTheLastWrittenLabel)
{
    day(0).items = {item("Gym"), item(" gym"), item("GYM"), item("nested", 1), item("Reading", 0, false, true)};
    day(1).items = {item("gym")};
    day(2).items = {item("GYM")};
    day(-7).items = {item("reading")};
    const QList<TrendWeek> weeks = trendWeeks(store, monday);
    const TrendWeek& w = weeks.last();
    ASSERT_EQ(w.topicDays.size(), 2);
    EXPECT_EQ(w.topicDays[0], (std::pair<QString, int>{"gym", 3}));
    EXPECT_EQ(w.topicDays[1], (std::pair<QString, int>{"reading", 1}));

    const QList<TopicEntry> top = topTopics(weeks);
    ASSERT_EQ(top.size(), 2);
    EXPECT_EQ(top[0], (TopicEntry{"gym", "GYM"}));
    EXPECT_EQ(top[1], (TopicEntry{"reading", "Reading"})); // a top-level note is a topic
}

// ASCII topics find their key a quicker way; in any script the key is the
// topic's toLower().
TEST_F(Trends, ATopicsKeyIsItsLowerCaseInAnyScript)
{
    const QStringList texts = {QStringLiteral("Gym"), QStringLiteral("read 20 PAGES"), QStringLiteral("CAF\u00c9"),
        QStringLiteral("Caf\u00e9"), QStringLiteral("\u00dcBEN"), QStringLiteral("\u0130stanbul"),
        QStringLiteral("\u03a3\u039f\u03a6\u0399\u0391"), QStringLiteral("[x] @home #2"), QStringLiteral("\u65e5\u672c\u8a9e")};
    QStringList want;
    for (const QString& t : texts) {
        day(0).items.append(Item(t));
        if (!want.contains(t.toLower())) want << t.toLower();
    }
    const QList<TrendWeek> weeks = trendWeeks(store, monday);
    QStringList keys;
    for (const auto& [key, days] : weeks.last().topicDays) keys << key;
    EXPECT_EQ(keys, want);
}

TEST_F(Trends, AtMostEightTopicsTiesKeepFirstOccurrence)
{
    const char* names[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
    for (int i = 0; i < 10; ++i) day(-70 + i).items = {item(names[i])};
    day(0).items = {item("j")};
    const QList<TopicEntry> top = topTopics(trendWeeks(store, monday));
    ASSERT_EQ(top.size(), 8);
    EXPECT_EQ(top[0].key, "j");
    for (int i = 1; i < 8; ++i) EXPECT_EQ(top[i].key, QString::fromUtf8(names[i - 1]));
}

namespace {

// Every figure of a week, to compare weeks whole.
auto figures(const TrendWeek& w)
{
    return std::tuple(w.monday, w.done, w.total, w.trainedDays, w.kcalDays, w.proteinDays, w.kcalSum, w.proteinSum,
                      w.lastFoodDay, w.dailyKcal, w.trainDays, w.trainedMinutes, w.topicDays, w.topicLabels);
}

} // namespace

// A refresh takes from its memo the weeks whose journal week was not edited
// since, and computes again each week an edit was marked on: what it gives
// is what computing all twelve gives. An edit not marked (one the journal
// would not save either) is not seen until it is; the memo keeps only the
// twelve weeks last asked for.
TEST_F(Trends, AMemoComputesAgainOnlyTheWeeksEditedSince)
{
    day(0).items = {item("Gym", 0, true), item("Read")};
    day(-7).items = {item("gym")};
    day(-14).food = QStringLiteral("Lunch\n2 eggs 140kcal P12");
    day(-30).training = QStringLiteral("run 30 min");
    TrendMemo memo;
    const auto same = [this](const QList<TrendWeek>& got) {
        const QList<TrendWeek> all = trendWeeks(store, monday);
        if (got.size() != all.size()) return false;
        for (qsizetype i = 0; i < got.size(); ++i)
            if (figures(got[i]) != figures(all[i])) return false;
        return topTopics(got) == topTopics(all);
    };
    const QList<TrendWeek> before = trendWeeks(store, monday, &memo);
    EXPECT_TRUE(same(before));
    EXPECT_EQ(memo.size(), 12);

    day(-7).items << item("GYM", 0, true);
    day(-14).food += QStringLiteral("\n1 apple 95kcal");
    store.changed(WeekId::of(monday.addDays(-7)));
    store.typed(WeekId::of(monday.addDays(-14)));
    const QList<TrendWeek> after = trendWeeks(store, monday, &memo);
    EXPECT_TRUE(same(after));
    EXPECT_EQ(after[10].done, before[10].done + 1);
    EXPECT_EQ(after[9].kcalSum, before[9].kcalSum + 95);
    EXPECT_EQ(topTopics(after).first(), (TopicEntry{"gym", "Gym"}));

    day(1).items << item("unmarked", 0, true);
    EXPECT_EQ(trendWeeks(store, monday, &memo).last().total, 2);
    store.changed(WeekId::of(monday));
    EXPECT_EQ(trendWeeks(store, monday, &memo).last().total, 3);

    EXPECT_TRUE(same(trendWeeks(store, monday, &memo)));
    trendWeeks(store, monday.addDays(70), &memo);
    EXPECT_EQ(memo.size(), 12);
    EXPECT_FALSE(memo.contains(monday.addDays(-77)));
}
