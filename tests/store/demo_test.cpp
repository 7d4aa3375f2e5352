// Sample weeks against an in-memory store on a fixed today (Wednesday
// 2024-03-06): what is written, that it is the same for the same date, and
// that removing finds every sample row again.
#include "food/food.h"
#include "l10n/app_localizations.h"
#include "base/clock.h"
#include "store/demo.h"
#include "store/i18n.h"
#include "store/stats.h"
#include "store/store.h"

#include <gtest/gtest.h>

using namespace kirro;

namespace {

// Every offset i in these tests counts days from this Wednesday. The sample window runs from i =
// -21, which is Wednesday 2024-02-14, to i = 2, which is Friday 2024-03-08. Moving the date would
// shift the weekdays and the ISO week, and with them nearly every expected value here.
const QDate kToday(2024, 3, 6);

class DemoTest : public ::testing::Test {
protected:
    // The language is shared beyond one fixture, and some tests switch it. Setting it on both
    // sides keeps the English texts expected here independent of the order in which tests run.
    void SetUp() override { useLanguage(englishLanguage()); }
    void TearDown() override { useLanguage(englishLanguage()); }

    // Noon keeps the clock well away from either end of the day. Members are built in declaration
    // order, so the fixed time exists before the store and outlives it.
    FakeClock clock{QDateTime(kToday, QTime(12, 0)).toMSecsSinceEpoch()};
    Store store{QString()};

    // Reads the list of sample rows from the settings row "demo", a JSON array of "table/id"
    // strings such as "notes/2024-W10". A missing row gives an empty list. The row's own deleted
    // flag is not looked at.
    QStringList listed()
    {
        const auto row = store.db().row("settings", "demo");
        QStringList out;
        if (!row) return out;
        for (const auto& e : parseJson(row->value("value").toString().toUtf8())) out << fromStd(e.get<std::string>());
        return out;
    }
    // Removal in this store is a flag, so rows are filtered on it. The table name is pasted into
    // the SQL because a name cannot be a bound value; pass literals only. The full sort order
    // makes two results comparable as lists.
    QList<Row> live(const char* table)
    {
        return store.db().query(QStringLiteral("SELECT * FROM %1 WHERE deleted = 0 ORDER BY date, sort, id").arg(table));
    }
    // Gives strings of the form "2024-03-06 Work", so a comparison also catches a text that landed
    // on the wrong day.
    QStringList liveTexts(const char* table, const char* column)
    {
        QStringList out;
        for (const Row& r : live(table)) out << r.value("date").toString() + ' ' + r.value(column).toString();
        return out;
    }
    // Every listed row that is still live.
    QStringList liveSampleRows()
    {
        QStringList out;
        for (const QString& e : listed()) {
            const auto parts = e.split('/');
            const auto row = store.db().row(parts[0], parts[1]);
            if (row && row->value("deleted").toInt() == 0) out << e;
        }
        return out;
    }
    // The int sits between bools that convert to and from it silently, so a misplaced argument
    // still compiles. The default of 2200 is a goal at which the meals always include a snack.
    void add(bool food = true, int kcal = 2200, bool training = true, bool todos = true)
    {
        Demo::add(store, food, kcal, training, todos);
    }
};

} // namespace

TEST(DemoRandom, SameSeedSameDrawsAndSeedsAreDayNumbers)
{
    // Two equal seeds and the one for the following day. Each draw moves the generator on, so a
    // and b must make the same calls in the same order to stay comparable.
    DemoRandom a(19788), b(19788), c(19789);
    QList<int> la{1, 2, 3, 4, 5, 6, 7, 8}, lb = la;
    a.shuffle(la);
    b.shuffle(lb);
    EXPECT_EQ(la, lb);
    EXPECT_EQ(a.below(10), b.below(10));
    EXPECT_EQ(a.fraction(), b.fraction());
    EXPECT_NE(a.next(), c.next());
    for (int i = 0; i < 1000; ++i) {
        const double f = a.fraction();
        ASSERT_GE(f, 0.0);
        ASSERT_LT(f, 1.0);
        ASSERT_LT(a.below(3), 3);
    }
    // The seed is the local midnight in milliseconds divided by the length of a day, so it changes
    // once per date. In UTC this date gives 19788, the seed used above.
    EXPECT_EQ(DemoRandom::seedOf(kToday), localMidnightMs(kToday) / 86'400'000);
}

// The session depends only on the date and the offset, with no random draws, so exact lines can be
// expected. Weekdays pick the session and the offset sets the progress: Wednesday's bench goes 55,
// 57.5, 60 at -21, -14 and -7, then stays at 60 today.
TEST(DemoParts, SessionTable)
{
    struct Case {
        QDate date;
        int i;
        QStringList lines;
    } cases[] = {
        {QDate(2024, 2, 19), -16, {"Pull-ups 8 7 6 5", "Rows 40 10x3", "45m"}},
        {QDate(2024, 3, 4), -2, {"Pull-ups 10 9 8 7", "Rows 40 10x3", "45m"}},
        {QDate(2024, 3, 5), -1, {"Run 5k 30m"}},
        {QDate(2024, 2, 14), -21, {"Bench 55 8x3", "Dips 10 10 8", "40m"}},
        {QDate(2024, 2, 21), -14, {"Bench 57.5 8x3", "Dips 10 10 8", "40m"}},
        {QDate(2024, 2, 28), -7, {"Bench 60 8x3", "Dips 10 10 8", "40m"}},
        {QDate(2024, 3, 6), 0, {"Bench 60 8x3", "Dips 10 10 8", "40m"}},
        {QDate(2024, 2, 29), -6, {"Rest"}},
        {QDate(2024, 3, 1), -5, {"Squat 80 6x4", "Lunges 12x3", "50m"}},
        {QDate(2024, 3, 2), -4, {"Run 8k 44m"}},
        {QDate(2024, 3, 3), -3, {"Rest"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Demo::session(c.date, c.i), c.lines) << c.date.toString(Qt::ISODate).toStdString();
    }
}

TEST(DemoParts, SnacksFollowTheGoal)
{
    int days = 0, snacks1900 = 0;
    for (std::int64_t seed = 19000; seed < 19400; ++seed) {
        // Three generators with one seed, so each goal sees the same draws and differences come
        // from the goal alone.
        DemoRandom a(seed), b(seed), c(seed);
        const auto m2200 = Demo::meals(a, 2200);
        const auto m1500 = Demo::meals(b, 1500);
        const auto m1900 = Demo::meals(c, 1900);
        ASSERT_EQ(m2200.size(), 4);
        EXPECT_EQ(m2200[3].meal, "Snack");
        ASSERT_EQ(m1500.size(), 3);
        const int three = m1900[0].kcal + m1900[1].kcal + m1900[2].kcal;
        // At 1900 the snack appears exactly when the three main meals leave at least 250 kcal: a
        // sum of 1650 gets a fourth meal, 1651 does not.
        EXPECT_EQ(m1900.size() == 4, three <= 1650) << three;
        EXPECT_EQ(m1900[0].name, m2200[0].name);
        ++days;
        snacks1900 += m1900.size() == 4;
    }
    // Both outcomes must occur among the 400 seeds; otherwise the check above would have tested
    // only one side of the limit.
    EXPECT_GT(snacks1900, 0);
    EXPECT_LT(snacks1900, days);
}

TEST(DemoParts, ToDoShapes)
{
    int emptyWeekends = 0;
    for (int i = -21; i <= 2; ++i) {
        const QDate d = kToday.addDays(i);
        DemoRandom r(DemoRandom::seedOf(d));
        const auto rows = Demo::todos(d, i, r);
        const bool weekend = d.dayOfWeek() >= 6;
        if (rows.isEmpty()) {
            // Only a weekend day in the past may have no to-dos. Today and the two days after it
            // are weekdays and must have some.
            EXPECT_TRUE(weekend && i < 0);
            ++emptyWeekends;
            continue;
        }
        QStringList titles;
        for (const auto& t : rows) {
            if (t.depth == 0) titles << t.text;
            if (i >= 0) {
                EXPECT_FALSE(t.done);
            }
        }
        EXPECT_EQ(titles, weekend ? QStringList{"Home"} : (QStringList{"Work", "Home"}));
        // Finds the index of the last topic by searching backwards for depth 0. With Work, two
        // items, Home and one item there are 5 rows; the reverse distance is 1, so home is 5 - 1 -
        // 1 = 3 and homeItems is 5 - 3 - 1 = 1.
        const qsizetype home = rows.size() - 1 - std::distance(rows.rbegin(), std::find_if(rows.rbegin(), rows.rend(), [](const Demo::Todo& t) { return t.depth == 0; }));
        const qsizetype homeItems = rows.size() - home - 1;
        if (weekend) {
            EXPECT_EQ(homeItems, 2);
        } else {
            EXPECT_TRUE(homeItems == 1 || homeItems == 2);
            // Work is at index 0 on weekdays, so home - 1 is the number of its items.
            EXPECT_TRUE(home - 1 == 2 || home - 1 == 3) << i;
            if (i > 0) {
                EXPECT_EQ(home - 1, 2);
            }
        }
        // A topic is done only when all its items are.
        bool all = true;
        for (qsizetype k = home + 1; k < rows.size(); ++k) all = all && rows[k].done;
        // Equality checks both directions: an open item keeps the topic open, and a topic whose
        // items are all done must be done too.
        EXPECT_EQ(rows[home].done, all);
    }
    // The window holds three weekends, all in the past, which makes six days that may be empty.
    EXPECT_LE(emptyWeekends, 6);
}

TEST_F(DemoTest, AddWritesTheWindowAndListsEveryRow)
{
    int notified = 0;
    QObject::connect(&store, &Store::notified, [&] { ++notified; });
    EXPECT_FALSE(Demo::present(store));
    add();
    EXPECT_TRUE(Demo::present(store));
    // One signal covers the whole batch, however many rows were written.
    EXPECT_EQ(notified, 1);

    const QStringList entries = listed();
    // The store started empty, so every live row is a sample row. The extra one is the week note,
    // which is listed last.
    EXPECT_EQ(entries.size(), live("items").size() + live("food").size() + live("training").size() + 1);
    EXPECT_EQ(entries.last(), "notes/2024-W10");
    EXPECT_EQ(store.week(WeekId::of(kToday)).notes, Demo::note());

    QSet<QString> itemDates, foodDates, trainingDates;
    for (const Row& r : live("items")) itemDates << r.value("date").toString();
    for (const Row& r : live("food")) foodDates << r.value("date").toString();
    for (const Row& r : live("training")) trainingDates << r.value("date").toString();
    // To-dos reach two days ahead, while food and training stop at today.
    EXPECT_TRUE(itemDates.contains("2024-03-08"));
    EXPECT_FALSE(itemDates.contains("2024-03-09"));
    EXPECT_TRUE(foodDates.contains("2024-02-14"));
    EXPECT_FALSE(foodDates.contains("2024-02-13"));
    EXPECT_FALSE(foodDates.contains("2024-03-07"));
    EXPECT_FALSE(trainingDates.contains("2024-03-07"));
    // Offsets -21 to 0 make 22 days. Rest days have a training row as well, which is why the
    // streak below is also 22.
    EXPECT_EQ(trainingDates.size(), 22);

    // Today: breakfast only; every past day has a snack at 2200 kcal.
    const FoodDay today = parseFood(store.day(kToday).food);
    ASSERT_EQ(today.meals.size(), 1);
    EXPECT_EQ(today.meals[0].label, "Breakfast");
    for (int i = -21; i < 0; ++i) {
        const QString text = store.day(kToday.addDays(i)).food;
        EXPECT_TRUE(text.contains("\nSnack\n")) << text.toStdString();
    }
    for (const QDate d : {QDate(2024, 2, 15), QDate(2024, 3, 3)}) {
        EXPECT_TRUE(isRest(store.day(d))) << d.toString(Qt::ISODate).toStdString();
    }
    EXPECT_EQ(store.day(kToday).training, "Bench 60 8x3\nDips 10 10 8\n40m");
    EXPECT_EQ(streak(store).current, 22);
}

TEST_F(DemoTest, EveryAreaOffStillWritesTheNoteAndTheList)
{
    add(false, 2200, false, false);
    EXPECT_EQ(listed(), QStringList{"notes/2024-W10"});
    EXPECT_TRUE(Demo::present(store));
    // Samples are already present, so this second call leaves the list as it was, even though
    // every area is now switched on.
    add();
    EXPECT_EQ(listed(), QStringList{"notes/2024-W10"});
}

TEST_F(DemoTest, AnExistingWeekNoteStaysAndIsNotListed)
{
    // A note that exists before the samples must be neither replaced nor listed. Removal follows
    // the list, so the note then survives it.
    store.week(WeekId::of(kToday)).notes = QStringLiteral("My own week");
    store.changed(WeekId::of(kToday));
    add(false, 2200, true, false);
    EXPECT_FALSE(listed().contains("notes/2024-W10"));
    Demo::remove(store);
    EXPECT_EQ(store.week(WeekId::of(kToday)).notes, "My own week");
    EXPECT_TRUE(live("training").isEmpty());
    EXPECT_FALSE(Demo::present(store));
}

TEST_F(DemoTest, SameDateSameChoicesAfterARemoval)
{
    // At 1900 the snack depends on the meals drawn, so the repeat also has to reproduce which days
    // have one.
    add(true, 1900);
    const QStringList items = liveTexts("items", "text"), food = liveTexts("food", "name");
    QStringList done;
    for (const Row& r : live("items")) done << r.value("done").toString();
    Demo::remove(store);
    EXPECT_TRUE(live("items").isEmpty());
    EXPECT_TRUE(live("food").isEmpty());
    add(true, 1900);
    EXPECT_EQ(liveTexts("items", "text"), items);
    EXPECT_EQ(liveTexts("food", "name"), food);
    QStringList again;
    for (const Row& r : live("items")) again << r.value("done").toString();
    EXPECT_EQ(again, done);
}

TEST_F(DemoTest, RemoveTakesEditedSamplesAndLeavesTheUsersOwnRows)
{
    // In every language: the French dinner splits at its comma, the Italian
    // "Bowl" is a unit word, "1plate" is not; a save must keep every id.
    for (const Language& lang : languages()) {
        SCOPED_TRACE(lang.code.toStdString());
        useLanguage(lang);
        add();
        const qsizetype before = liveSampleRows().size();

        // The user ticks a sample to-do, edits one, adds own rows, and the
        // edited weeks are saved.
        for (int i = -21; i <= 2; i += 7) {
            Day& d = store.day(kToday.addDays(i));
            if (!d.items.isEmpty()) {
                d.items.last().done = !d.items.last().done;
                d.items.first().text += QStringLiteral(" (moved)");
            }
            d.items.append(Item(QStringLiteral("mine")));
            d.food = d.food + QStringLiteral("\nmy apple 80kcal");
            d.training += QStringLiteral("\nmy walk 20m");
            store.changed(WeekId::of(d.date));
        }
        store.save();
        // Saving edited text must keep the row ids. If a sample row were replaced by one with a
        // new id, its list entry would no longer lead to a live row and the count would drop.
        EXPECT_EQ(liveSampleRows().size(), before);

        Demo::remove(store);
        EXPECT_TRUE(liveSampleRows().isEmpty());
        EXPECT_EQ(liveTexts("items", "text").size(), 4);
        for (const QString& t : liveTexts("items", "text")) EXPECT_TRUE(t.endsWith(" mine")) << t.toStdString();
        for (const QString& t : liveTexts("food", "name")) EXPECT_TRUE(t.endsWith(" my apple")) << t.toStdString();
        for (const QString& t : liveTexts("training", "text")) EXPECT_TRUE(t.endsWith(" my walk 20m")) << t.toStdString();
        EXPECT_EQ(store.week(WeekId::of(kToday)).notes, "");

        // Clean slate for the next language.
        store.db().execute("UPDATE items SET deleted = 1");
        store.db().execute("UPDATE food SET deleted = 1");
        store.db().execute("UPDATE training SET deleted = 1");
        // The updates above go straight to the database, so the store has to be told which days
        // they touched.
        store.wrote({isoDate(kToday.addDays(-21)), isoDate(kToday.addDays(-14)), isoDate(kToday.addDays(-7)),
                     isoDate(kToday), isoDate(kToday.addDays(2))});
    }
}

TEST_F(DemoTest, TheNoteIsRecognisedInAnotherLanguageButNotOnceChanged)
{
    // The note is written in English and removed under German, so recognising it cannot depend on
    // the current language. Added text makes it the user's own, and it stays.
    add(false, 2200, false, false);
    useLanguage(resolveLanguage("de", {}));
    Demo::remove(store);
    EXPECT_EQ(store.week(WeekId::of(kToday)).notes, "");

    useLanguage(englishLanguage());
    add(false, 2200, false, false);
    store.week(WeekId::of(kToday)).notes += QStringLiteral(" And my plans.");
    store.changed(WeekId::of(kToday));
    Demo::remove(store);
    EXPECT_TRUE(store.week(WeekId::of(kToday)).notes.endsWith("And my plans."));
}

TEST_F(DemoTest, AListFromAnotherDeviceCannotReachOtherTables)
{
    add(false, 2200, false, true);
    const qsizetype items = live("items").size();
    Db& db = store.db();
    db.setMeta("cursor", "42");
    QStringList entries = listed();
    // These entries name tables that hold no samples, or no plain table name at all. They are put
    // in front of the real ones, so removal must pass over them and still reach the sample rows.
    entries.prepend("meta/cursor");
    entries.prepend("settings/kcalGoal");
    entries.prepend("items; DROP TABLE items/x");
    entries.prepend("sqlite_master/items");
    OJson list = OJson::array();
    for (const QString& e : entries) list.push_back(toStd(e));
    db.put("settings", {{"id", "kcalGoal"}, {"value", "2000"}});
    db.put("settings", {{"id", "demo"}, {"value", QString::fromUtf8(dumpJson(list))}});

    Demo::remove(store);
    // Without this, the empty result below would also pass if no to-dos had been written at all.
    EXPECT_GT(items, 0);
    EXPECT_TRUE(live("items").isEmpty());
    EXPECT_EQ(db.meta("cursor"), "42");
    EXPECT_EQ(db.row("settings", "kcalGoal")->value("deleted").toInt(), 0);
}

TEST_F(DemoTest, AnEntryWithoutExactlyOneSlashFailsAndRemovesNothing)
{
    add(false, 2200, false, true);
    QStringList entries = listed();
    // The malformed entry comes last, after valid ones. The unchanged count therefore shows that a
    // failure leaves no partial removal behind, and the samples still count as present.
    entries.append("items/a/b");
    OJson list = OJson::array();
    for (const QString& e : entries) list.push_back(toStd(e));
    store.db().put("settings", {{"id", "demo"}, {"value", QString::fromUtf8(dumpJson(list))}});
    const qsizetype items = live("items").size();
    EXPECT_THROW(Demo::remove(store), DemoError);
    EXPECT_EQ(live("items").size(), items);
    EXPECT_TRUE(Demo::present(store));
}
