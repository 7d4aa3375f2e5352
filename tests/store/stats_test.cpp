// Day predicates, streaks with a driven today, topics and carry-over.
#include "base/clock.h"
#include "store/db.h"
#include "store/db_check.h"
#include "store/ids.h"
#include "store/stats.h"
#include "store/store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

using namespace kirro;

namespace {

Item item(const char* text, int depth, bool done = false, bool note = false)
{
    return Item(QString::fromUtf8(text), Item::Opts{.depth = depth, .done = done, .id = std::nullopt, .note = note, .uid = {}});
}

QStringList texts(const QList<Item>& items)
{
    QStringList out;
    for (const Item& i : items) out << i.text;
    return out;
}

// Saves the training of the days 1 to days back from today into a journal
// in dir; an empty text leaves the day out.
void seedDays(const QString& dir, QDate today, int days, const std::function<QString(int back)>& textOf)
{
    Store seed(dir);
    for (int back = 1; back <= days; ++back) {
        const QString text = textOf(back);
        if (text.isEmpty()) continue;
        seed.day(today.addDays(-back)).training = text;
        seed.changed(WeekId::of(today.addDays(-back)));
    }
    seed.save();
}

class Stats : public ::testing::Test {
protected:
    // Noon on a Wednesday, so "today" is 2024-03-06 in every zone.
    FakeClock clock{QDateTime(QDate(2024, 3, 6), QTime(12, 0)).toMSecsSinceEpoch()};
    Store store{QString()};

    void train(QDate d, const char* text)
    {
        store.day(d).training = QString::fromUtf8(text);
        store.changed(WeekId::of(d));
    }
    QDate today() const { return QDate(2024, 3, 6); }
};

} // namespace

TEST(DayPredicates, Table)
{
    struct Case {
        const char* training;
        bool rest, has, trained;
    } cases[] = {
        {"", false, false, false},
        {"  \n ", false, false, false},
        {"Rest", true, false, false},
        {"ruhetag", true, false, false},
        {"45m", false, true, true},
        {"Pull-ups 8 7 6", false, true, true},
        {"Pull-ups | 8 7 6\nSquat | 5x5", false, true, false},
        {"Pull-ups 8 | 7 6", false, true, true},
        {"Plank", false, true, true},
        {"Rest\nBench 60 8x3", false, true, true},
    };
    for (const Case& c : cases) {
        Day d;
        d.training = QString::fromUtf8(c.training);
        SCOPED_TRACE(c.training);
        EXPECT_EQ(isRest(d), c.rest);
        EXPECT_EQ(hasTraining(d), c.has);
        EXPECT_EQ(trainedOn(d), c.trained);
    }
}

TEST_F(Stats, NoDataGivesNothing)
{
    EXPECT_EQ(streak(store), (StreakRecord{0, 0}));
}

TEST_F(Stats, CurrentStreakStartsYesterdayUntilTodayCounts)
{
    train(today().addDays(-1), "Run 5k 30m");
    train(today().addDays(-2), "Rest");
    train(today().addDays(-3), "Pull-ups 8 7");
    train(today().addDays(-5), "45m");
    EXPECT_EQ(streak(store), (StreakRecord{3, 3}));
    train(today(), "Squat 5x5");
    EXPECT_EQ(streak(store), (StreakRecord{4, 4}));
}

TEST_F(Stats, TodayAndYesterdayEmptyEndTheCurrentRunButNotTheBest)
{
    for (int i = 2; i <= 6; ++i) train(today().addDays(-i), "Rest");
    EXPECT_EQ(streak(store), (StreakRecord{5, 0}));
}

TEST_F(Stats, BestCountsAcrossWeekAndMonthEnds)
{
    // 2024-02-26 (Mon) … 2024-03-03 (Sun) and on: a run over the month end
    // and the week end.
    for (QDate d(2024, 2, 27); d <= QDate(2024, 3, 3); d = d.addDays(1)) train(d, "45m");
    train(QDate(2024, 2, 20), "Rest");
    EXPECT_EQ(streak(store), (StreakRecord{6, 0}));
    train(QDate(2024, 3, 4), "Rest");
    train(QDate(2024, 3, 5), "Rest");
    EXPECT_EQ(streak(store), (StreakRecord{8, 8}));
}

TEST_F(Stats, StreakFollowsEditsAndTheCalendar)
{
    train(today().addDays(-1), "45m");
    EXPECT_EQ(streak(store).current, 1);
    EXPECT_EQ(streak(store).current, 1);
    store.day(today().addDays(-1)).training.clear();
    store.changed(WeekId::of(today()));
    EXPECT_EQ(streak(store).current, 0);
    train(today(), "45m");
    EXPECT_EQ(streak(store).current, 1);
    // The next day, today's training is yesterday's.
    clock.advance(24LL * 3600 * 1000);
    EXPECT_EQ(streak(store), (StreakRecord{1, 1}));
    clock.advance(24LL * 3600 * 1000);
    EXPECT_EQ(streak(store), (StreakRecord{1, 0}));
}

// A reopened journal answers the streak from its saved rows, weeks it never
// loads included, and an unsaved edit to a loaded day wins over its rows.
TEST(StreakOnDisk, SavedDaysCountWithoutLoadingTheirWeeks)
{
    const QDate today(2024, 3, 6);
    FakeClock clock{QDateTime(today, QTime(12, 0)).toMSecsSinceEpoch()};
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // 60 days up to yesterday; 40 days back a planned day breaks the run,
    // and a rest day and a day of two lines count in it.
    seedDays(dir.path(), today, 60, [](int back) {
        return back == 40 ? QStringLiteral("Pull-ups | 8 7 6")
             : back == 10 ? QStringLiteral("Rest")
             : back == 11 ? QStringLiteral("Pull-ups | 8 7 6\n45m")
                          : QStringLiteral("Plank");
    });
    Store store(dir.path());
    EXPECT_EQ(streak(store), (StreakRecord{39, 39}));
    for (int back = 0; back <= 63; back += 7) EXPECT_EQ(store.loaded(WeekId::of(today.addDays(-back))), nullptr) << back;

    store.day(today.addDays(-5)).training = QStringLiteral("Pull-ups | 8 7 6");
    store.changed(WeekId::of(today.addDays(-5)));
    EXPECT_EQ(streak(store), (StreakRecord{34, 4}));
}

namespace {

// The streak of a journal read whole, from a fresh store: its stored summary
// of the early days is set aside and put back as it was.
StreakRecord fullStreak(const QString& dir)
{
    Store s(dir);
    const std::optional<QString> kept = s.db().meta(QStringLiteral("streak"));
    s.db().setMeta(QStringLiteral("streak"), QStringLiteral("none"));
    const StreakRecord r = streak(s);
    s.db().setMeta(QStringLiteral("streak"), kept.value_or(QStringLiteral("none")));
    return r;
}

// 200 trained or rest days up to yesterday after a gap day, and 29 days
// before it.
void seedRunAfterGap(const QString& dir, QDate today)
{
    seedDays(dir, today, 230, [](int back) {
        return back == 201 ? QString() : back % 3 ? QStringLiteral("Plank") : QStringLiteral("Rest");
    });
}

std::optional<QString> summaryOf(const QString& dir)
{
    Store s(dir);
    const std::optional<QString> v = s.db().meta(QStringLiteral("streak"));
    return v && *v != QLatin1String("none") ? v : std::nullopt;
}

} // namespace

// A start reads only the days after the stored summary; every change to a
// day it covers, by any path, drops it, so the streak always equals the one
// read from every day.
TEST(StreakSummary, EveryChangeToAnOldDayMatchesTheFullReading)
{
    const QDate today(2024, 3, 6);
    FakeClock clock{QDateTime(today, QTime(12, 0)).toMSecsSinceEpoch()};
    const QDate old = today.addDays(-120); // well before the summary's day
    struct Case {
        const char* name;
        std::function<void(Store&)> change;
        StreakRecord expected;
    };
    const auto edit = [](QDate d, const char* text) {
        return [d, text](Store& s) {
            s.day(d).training = QString::fromUtf8(text);
            s.changed(WeekId::of(d));
            s.save();
        };
    };
    const auto rowIdOf = [](Store& s, QDate d) {
        return s.db().query(QStringLiteral("SELECT id FROM training WHERE date = ? AND deleted = 0"), {isoDate(d)})
            .first().value(QStringLiteral("id")).toString();
    };
    const std::vector<Case> cases = {
        {"nothing changes", [](Store&) {}, {200, 200}},
        {"an old day planned only", edit(old, "Pull-ups | 8 7 6"), {119, 119}},
        {"an old day emptied", edit(old, ""), {119, 119}},
        {"an old day edited and back", [&](Store& s) { edit(old, "Pull-ups | 8 7 6")(s); edit(old, "Plank")(s); }, {200, 200}},
        {"an old row removed", [&](Store& s) { s.db().remove(QStringLiteral("training"), rowIdOf(s, old)); }, {119, 119}},
        {"an old row put directly",
         [&](Store& s) {
             s.db().put(QStringLiteral("training"), {{"id", rowIdOf(s, old)}, {"date", isoDate(old)}, {"sort", "V"}, {"text", "Squats | 5 5"}});
         },
         {119, 119}},
        {"an old row moved to an empty day",
         [&](Store& s) {
             s.db().put(QStringLiteral("training"), {{"id", rowIdOf(s, old)}, {"date", isoDate(today.addDays(-250))}, {"sort", "V"}, {"text", "Plank"}});
         },
         {119, 119}},
        {"an old day pulled from a peer",
         [&](Store& s) {
             s.db().pull({WireRow{{"table", "training"}, {"id", toStd(rowIdOf(s, old))}, {"date", toStd(isoDate(old))}, {"sort", "V"},
                 {"text", "Pull-ups | 8 7 6"}, {"hlc", toStd(Hlc::format(clock.nowMs() + 1000, 0, QStringLiteral("otherdevic")))}, {"deleted", 0}}});
         },
         {119, 119}},
        {"a missing old day pulled from a peer",
         [&](Store& s) {
             s.db().pull({WireRow{{"table", "training"}, {"id", "peer-gap-day"}, {"date", toStd(isoDate(today.addDays(-201)))}, {"sort", "V"},
                 {"text", "Rest"}, {"hlc", toStd(Hlc::format(clock.nowMs() + 1000, 0, QStringLiteral("otherdevic")))}, {"deleted", 0}}});
         },
         {230, 230}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        seedRunAfterGap(dir.path(), today);
        {
            // A start with no week in memory stores the summary.
            Store s(dir.path());
            EXPECT_EQ(streak(s), (StreakRecord{200, 200}));
        }
        ASSERT_TRUE(summaryOf(dir.path()).has_value());
        {
            Store s(dir.path());
            c.change(s);
        }
        Store reopened(dir.path());
        const StreakRecord seen = streak(reopened);
        EXPECT_EQ(seen, c.expected);
        EXPECT_EQ(seen, fullStreak(dir.path()));
    }
}

// A start leaves the check of the journal file for after its first frame,
// and a commit waits for that check: the summary a start takes goes in once
// the check is in, without starting it, and only when nothing was written
// meanwhile (the rows it was taken from may have changed).
TEST(StreakSummary, TakenBeforeTheFilesCheckGoesInOnceTheCheckIsIn)
{
    const QDate today(2024, 3, 6);
    FakeClock clock{QDateTime(today, QTime(12, 0)).toMSecsSinceEpoch()};
    const QDate old = today.addDays(-120);
    struct Case {
        const char* name;
        std::function<void(Store&)> meanwhile;
        bool stored;
        StreakRecord expected;
    };
    const std::vector<Case> cases = {
        {"nothing written meanwhile", [](Store&) {}, true, {200, 200}},
        {"an old day written meanwhile",
         [&](Store& s) {
             s.day(old).training = QStringLiteral("Pull-ups | 8 7 6");
             s.changed(WeekId::of(old));
             s.save();
         },
         false, {119, 119}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        seedRunAfterGap(dir.path(), today);
        {
            Store s(dir.path(), std::nullopt, nullptr, Db::CheckStart::whenAsked);
            EXPECT_EQ(streak(s), (StreakRecord{200, 200}));
            EXPECT_TRUE(journalCheckUnstarted(s.db())) << "the streak started the check";
            EXPECT_FALSE(s.db().meta(QStringLiteral("streak")));
            c.meanwhile(s);
            startJournalCheck(s.db());
            // Told after the streak's own waiter, through the same loop.
            bool checked = false;
            QObject context;
            whenJournalChecked(s.db(), &context, [&](const std::optional<std::string>& damage) {
                EXPECT_FALSE(damage);
                checked = true;
            });
            QElapsedTimer waited;
            waited.start();
            while (!checked && waited.elapsed() < 120000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            ASSERT_TRUE(checked);
            EXPECT_EQ(s.db().meta(QStringLiteral("streak")).has_value(), c.stored);
        }
        EXPECT_EQ(summaryOf(dir.path()).has_value(), c.stored);
        Store reopened(dir.path());
        const StreakRecord seen = streak(reopened);
        EXPECT_EQ(seen, c.expected);
        EXPECT_EQ(seen, fullStreak(dir.path()));
    }
}

// A summary is what a start goes by (a made-up one shows), held only while
// no loaded week reaches its day, and moved on with the calendar.
TEST(StreakSummary, UsedAtStartSetAsideForLoadedWeeksAndMovedOnWithTheDays)
{
    const QDate today(2024, 3, 6);
    FakeClock clock{QDateTime(today, QTime(12, 0)).toMSecsSinceEpoch()};
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    seedDays(dir.path(), today, 100, [](int) { return QStringLiteral("Plank"); });
    {
        Store s(dir.path());
        EXPECT_EQ(streak(s), (StreakRecord{100, 100}));
    }
    const std::optional<QString> summary = summaryOf(dir.path());
    ASSERT_TRUE(summary.has_value());
    const QString day = summary->left(10);
    {
        Store s(dir.path());
        s.db().setMeta(QStringLiteral("streak"), day + QStringLiteral(" 500 400 1"));
    }
    {
        Store s(dir.path());
        EXPECT_EQ(streak(s).best, 500) << "the start read the days before the summary";
        // An unsaved edit in a loaded week before the summary's day wins.
        const QDate early = QDate::fromString(day, Qt::ISODate).addDays(-3);
        s.day(early).training = QStringLiteral("Pull-ups | 8 7 6");
        s.changed(WeekId::of(early));
        const int after = int(early.daysTo(today)) - 1;
        EXPECT_EQ(streak(s), (StreakRecord{std::max(after, 100 - after - 1), after}));
        s.db().setMeta(QStringLiteral("streak"), summary.value());
    }
    // The days move on: yesterday and today of a later week count too.
    for (int step : {0, 1, 6, 7, 30, 200}) {
        SCOPED_TRACE(step);
        clock.setLocal(QDateTime(today.addDays(step), QTime(12, 0)));
        Store s(dir.path());
        const StreakRecord seen = streak(s);
        EXPECT_EQ(seen, fullStreak(dir.path()));
        EXPECT_EQ(seen.best, 100);
        EXPECT_EQ(seen.current, step == 0 ? 100 : 0);
    }
}

TEST(Topics, TopLevelItemsWithText)
{
    Day d;
    d.items = {item(" Work ", 0), item("a", 1), item("  ", 0), item("Home", 0, true, true)};
    EXPECT_EQ(topics(d), (QStringList{"Work", "Home"}));
}

TEST_F(Stats, CarryOverTakesOpenToDosWithTheirAncestors)
{
    const QDate y = today().addDays(-1);
    // "Home" is ticked here: an open top-level to-do would be carried itself.
    store.day(y).items = {item("Work", 0), item("a", 1), item("b", 1, true), item("Home", 0, true), item("c", 1, true)};
    auto c = carryOverFrom(store, today());
    ASSERT_TRUE(c);
    EXPECT_EQ(c->day, y);
    EXPECT_EQ(texts(c->source), (QStringList{"Work", "a"}));
    EXPECT_EQ(texts(c->items), (QStringList{"Work", "a"}));
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(c->items[i].done);
        EXPECT_NE(c->items[i].id, c->source[i].id);
        EXPECT_TRUE(c->items[i].uid.isEmpty());
        EXPECT_EQ(c->items[i].depth, c->source[i].depth);
    }

    // takeOff keeps "Work", whose done child stays under it.
    int notified = 0;
    QObject::connect(&store, &Store::notified, [&] { ++notified; });
    const QList<Item> removed = takeCarried(store, *c);
    EXPECT_EQ(texts(removed), QStringList{"a"});
    EXPECT_EQ(texts(store.day(y).items), (QStringList{"Work", "b", "Home", "c"}));
    EXPECT_EQ(notified, 1);
}

TEST_F(Stats, CarryOverEdgeCases)
{
    struct Case {
        QList<Item> items;
        QStringList source; // empty: no offer
    } cases[] = {
        {{item("Work", 0, false, true), item("a", 1)}, {"Work", "a"}},
        {{item("x", 0, true), item("note", 0, false, true)}, {}},
        {{item("   ", 0)}, {}},
        {{item("A", 0, true), item("B", 1, false, true), item("c", 2), item("d", 1)}, {"A", "B", "c", "d"}},
        {{item("A", 0), item("B", 1, true), item("c", 2, true), item("d", 3)}, {"A", "B", "c", "d"}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        store.day(today().addDays(-1)).items = c.items;
        auto offer = carryOverFrom(store, today());
        SCOPED_TRACE(texts(c.items).join(',').toStdString());
        if (c.source.isEmpty()) {
            EXPECT_FALSE(offer);
        } else {
            ASSERT_TRUE(offer);
            EXPECT_EQ(texts(offer->source), c.source);
        }
    }
}

TEST(TakeOff, ByIdentityLastFirstAndAParentFollowsItsChildren)
{
    QList<Item> list{item("Work", 0), item("a", 1), item("b", 1), item("Home", 0), item("c", 1, true)};
    const Item equalText = item("Home", 0);
    // Work and both children carried: all three go, the parent last.
    const QList<Item> removed = takeOff(list, {list[0], list[1], list[2], equalText, list[4]});
    EXPECT_EQ(texts(removed), (QStringList{"b", "a", "Work"}));
    EXPECT_EQ(texts(list), (QStringList{"Home", "c"}));
}
