// Store: reading and caching weeks, notifying, the save diff, pulled rows
// and a save that fails. Time is driven by a FakeClock; nothing sleeps.
#include "base/clock.h"
#include "store/store.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kirro;

namespace {
// Monday is days[0] of its week, so kMon, kWeek and the date text "2024-01-15" used in row queries
// all point at the same day. Tuesday of that week is days[1] and "2024-01-16".
const QDate kMon(2024, 1, 15); // Monday of 2024-W03
const WeekId kWeek{2024, 3};

// Stamp of every row, to see what a step wrote.
QMap<QString, QString> stamps(Db& db)
{
    // Maps "table:id" to the row's hlc, with "+deleted" appended for a soft-deleted row. A row
    // written again with the same content still shows up, because its hlc is new. That is how the
    // tests catch needless writes, which comparing values would miss.
    QMap<QString, QString> out;
    for (const QString& t : Db::syncedTables()) {
        for (const Row& r : db.query(QStringLiteral("SELECT id, hlc, deleted FROM %1").arg(t)))
            out.insert(t + ':' + r.value("id").toString(),
                r.value("hlc").toString() + (r.value("deleted").toLongLong() ? "+deleted" : ""));
    }
    return out;
}

// "table:id" of every row the step inserted or rewrote, with "+deleted"
// for soft deletes.
QStringList written(Db& db, const std::function<void()>& step)
{
    // Compares the stamps from before and after the step. A new row has no earlier entry, so its
    // stamp is compared with an empty string and counts as written. Only keys present afterwards
    // are walked, so a row physically removed from its table would not be listed; deletes appear
    // here because they are soft. The result is ordered by key, not by the order of writing.
    const auto before = stamps(db);
    step();
    QStringList out;
    const auto after = stamps(db);
    for (auto it = after.begin(); it != after.end(); ++it) {
        if (before.value(it.key()) != it.value())
            out << it.key() + (it.value().endsWith("+deleted") ? "+deleted" : "");
    }
    return out;
}

QStringList itemTexts(const Day& day)
{
    QStringList out;
    for (const Item& it : day.items) out << it.text;
    return out;
}

// A to-do row as another device would send it, for Db::pull(). The hlc decides how it ranks
// against the local row: tests that want the pull to win pass 1734000100000, which is 100 s after
// the FakeClock starts and so later than any local write they make. The default sort "V" keeps a
// replaced second to-do between its seeded neighbours.
WireRow wireItem(const QString& id, const QString& date, const QString& text, const QString& hlc,
    const char* sort = "V")
{
    return WireRow{{"table", "items"}, {"id", toStd(id)}, {"date", toStd(date)}, {"sort", sort}, {"depth", 0},
        {"text", toStd(text)}, {"done", 0}, {"note", 0}, {"hlc", toStd(hlc)}, {"deleted", 0}};
}

// Fresh clock, store and counters for each test. Tests read `notes` and `saved` as running totals:
// seeded() already adds one to each, so tests built on it expect higher numbers or compare with a
// value taken just before the step.
struct StoreTest : testing::Test {
    // Declared before the store, so it exists when the store is constructed and is destroyed after
    // it. Swapping the two members would break that order.
    FakeClock clock{1734000000000LL};
    Store store{QString()};
    int notes = 0;
    // Counts onSaved calls. Store::wrote() raises it too, not just save().
    int saved = 0;

    void SetUp() override
    {
        QObject::connect(&store, &Store::notified, [this] { ++notes; });
        store.onSaved = [this] { ++saved; };
    }

    // A saved day with three to-dos.
    Day& seeded()
    {
        // The reference points into the cached week. It stays usable until that week is dropped,
        // by wrote() or by a pull that reloads it, so tests copy the uids and ids they need before
        // such a step.
        Day& d = store.day(kMon);
        d.items = {Item("one"), Item("two"), Item("three")};
        store.changed(kWeek);
        // Saving now gives the items their uids and leaves the week unedited, but the edit still
        // counts as recent for the 8 s rule on pulled rows, since no time has passed.
        store.save();
        return d;
    }
};
} // namespace

TEST_F(StoreTest, DaysAndWeeksComeFromOneCachedInstance)
{
    // Addresses are compared, not contents: an edit made through day() has to be visible through
    // week() and to the save, which only works if both hand out the same object.
    Week& w = store.week(kWeek);
    EXPECT_EQ(&store.week(WeekId{2024, 3}), &w);
    EXPECT_EQ(&store.day(QDate(2024, 1, 21)), &w.days[6]); // Sunday
    EXPECT_EQ(&store.day(kMon), &w.days[0]);
    EXPECT_EQ(w.days[6].date, QDate(2024, 1, 21));
}

TEST_F(StoreTest, TypingNotifiesOnceAndSavesOnceAfterThePause)
{
    // Keys fall at 0, 100 and 200 ms. Each one restarts both pauses, so the notification is due
    // 300 ms after the last key, at 500, and the save 600 ms after it, at 800.
    Day& d = store.day(kMon);
    for (int i = 0; i < 3; ++i) {
        d.items = {Item(QString("abc").left(i + 1))};
        store.typed(kWeek);
        clock.advance(100);
    }
    // Last keystroke at 200 ms; now at 300.
    clock.advance(199);
    EXPECT_EQ(notes, 0);
    clock.advance(1); // 500
    EXPECT_EQ(notes, 1);
    EXPECT_EQ(saved, 0);
    clock.advance(299);
    EXPECT_EQ(saved, 0);
    clock.advance(1); // 800
    EXPECT_EQ(saved, 1);
    EXPECT_EQ(notes, 1);
    // The three intermediate texts belong to one item, so a single row holding the final text is
    // expected.
    ASSERT_EQ(store.db().rows("items", "2024-01-15", "2024-01-15").size(), 1);
    EXPECT_EQ(store.db().rows("items", "2024-01-15", "2024-01-15").first().value("text"), "abc");
}

TEST_F(StoreTest, SteadyTypingIsSavedAtTheLatestTwoSecondsAfterTheFirstUnsavedKey)
{
    // One key every 300 ms for 5 s never leaves a 600 ms pause. Key k (from
    // 1) is typed at (k - 1) * 300 ms and makes the text k letters long.
    Day& d = store.day(kMon);
    // The saved text's length equals the number of the last key that reached the database, since
    // key k makes the text k letters long. No row yet means 0.
    auto savedLength = [&] {
        const QList<Row> rows = store.db().rows("items", "2024-01-15", "2024-01-15");
        return rows.isEmpty() ? 0 : int(rows.first().value("text").toString().size());
    };
    int keys = 0;
    for (qint64 t = 0; t <= 5000; t += 300) {
        d.items = {Item(QString(++keys, QLatin1Char('a')))};
        store.typed(kWeek);
        clock.advance(300);
        const int unsaved = keys - savedLength();
        // With s letters saved, the oldest unsaved key is number s + 1, typed at s * 300 ms, and
        // keys - unsaved is that s. At 1800 ms, for example, 6 keys are typed and none saved, so
        // the oldest has waited 1800 ms. By the next check at 2100 ms the save at 2000 has taken
        // all 7 keys.
        if (unsaved > 0) {
            const qint64 oldestUnsavedAt = qint64(keys - unsaved) * 300;
            EXPECT_LT(t + 300 - oldestUnsavedAt, 2000) << "after the key at " << t << " ms";
        }
    }
    EXPECT_GE(saved, 2);
    // The last keys have no bounded save due yet; the ordinary 600 ms pause has to pick them up.
    clock.advance(600);
    EXPECT_EQ(savedLength(), keys);
}

TEST_F(StoreTest, AnEditAfterTheBoundedSaveWaitsForItsOwnPause)
{
    Day& d = store.day(kMon);
    // Keys at 0, 500, 1000 and 1500 ms never leave the 600 ms pause, so the save at 2000 can only
    // come from the limit counted from the first unsaved key.
    for (int t = 0; t < 2000; t += 500) {
        d.items = {Item(QString(t / 500 + 1, QLatin1Char('x')))};
        store.typed(kWeek);
        clock.advance(500);
    }
    EXPECT_EQ(saved, 1); // at 2000 ms, 500 ms after the last key
    // Typed at 2000 ms, right after the bounded save. The limit must start afresh with this key:
    // the save comes at 2600, after a full pause, and not earlier because of the previous burst.
    d.items = {Item("done")};
    store.typed(kWeek);
    clock.advance(599);
    EXPECT_EQ(saved, 1);
    clock.advance(1);
    EXPECT_EQ(saved, 2);
}

TEST_F(StoreTest, ChangedCancelsAPendingTypedNotification)
{
    store.day(kMon).items = {Item("a")};
    store.typed(kWeek);
    clock.advance(100);
    // changed() notifies at once. The typed notification was due at 300 ms, and the count staying
    // at 1 after another second shows it was cancelled rather than sent as a second one.
    store.changed(kWeek);
    EXPECT_EQ(notes, 1);
    clock.advance(1000);
    EXPECT_EQ(notes, 1);
    EXPECT_EQ(saved, 1);
}

TEST_F(StoreTest, SaveFlushesAPendingNotificationAndSkipsWhenClean)
{
    // With nothing marked, save() neither writes a row nor calls onSaved, so an idle store does
    // not ask for a sync.
    store.save();
    EXPECT_EQ(saved, 0);
    EXPECT_EQ(notes, 0);
    EXPECT_TRUE(store.db().empty());

    store.day(kMon).items = {Item("a")};
    store.typed(kWeek);
    // The notification is still 300 ms away when save() is called, so save() sends it itself. The
    // second that follows shows that neither timer fires again for the same edit.
    store.save();
    EXPECT_EQ(notes, 1);
    EXPECT_EQ(saved, 1);
    clock.advance(1000);
    EXPECT_EQ(notes, 1);
    EXPECT_EQ(saved, 1);

    store.changed(kWeek); // marked but nothing differs
    EXPECT_TRUE(written(store.db(), [&] { store.save(); }).isEmpty());
}

TEST_F(StoreTest, EditingOneToDoWritesOneRow)
{
    Day& d = seeded();
    // The save writes the new uid back into the live item, which is why it can be read here
    // without loading the day again. The 26 characters are checked first because the expected key
    // is built from it.
    const QString uid = d.items[1].uid;
    ASSERT_EQ(uid.size(), 26);
    d.items[1].text = "two!";
    store.changed(kWeek);
    EXPECT_EQ(written(store.db(), [&] { store.save(); }), QStringList{"items:" + uid});
}

TEST_F(StoreTest, MovingWithinTheDayWritesOneRow)
{
    Day& d = seeded();
    const QString third = d.items[2].uid;
    // The moved to-do gets a sort key that places it before "one", while the other two keep
    // theirs. Renumbering the whole day would write three rows and make a small move clash with
    // edits on other devices.
    d.items.move(2, 0);
    store.changed(kWeek);
    EXPECT_EQ(written(store.db(), [&] { store.save(); }), QStringList{"items:" + third});
    QStringList order;
    for (const Row& r : store.db().rows("items", "2024-01-15", "2024-01-15")) order << r.value("text").toString();
    EXPECT_EQ(order, (QStringList{"three", "one", "two"}));
}

TEST_F(StoreTest, MovingToAnotherDayGivesANewIdAndDeletesTheOldRow)
{
    Day& mon = seeded();
    // The copy still carries Monday's uid. The save sees that uid on another day and gives the
    // item a new one, so the move becomes a soft delete of the old row plus an insert. The item's
    // `id` is separate from the row's uid and must survive.
    const Item moved = mon.items.takeAt(0);
    Day& tue = store.day(kMon.addDays(1));
    tue.items.append(moved);
    store.changed(kWeek);
    const QStringList w = written(store.db(), [&] { store.save(); });
    const QString newId = tue.items[0].uid;
    EXPECT_NE(newId, moved.uid);
    EXPECT_EQ(tue.items[0].id, moved.id); // the item keeps its identity
    // Compared as sets because written() orders by key, and which of the two uids sorts first is
    // not fixed.
    EXPECT_EQ(QSet<QString>(w.begin(), w.end()), (QSet<QString>{"items:" + moved.uid + "+deleted", "items:" + newId}));
    EXPECT_EQ(store.db().row("items", newId)->value("date"), "2024-01-16");
}

TEST_F(StoreTest, DuplicateUidsAndUndoneDeletes)
{
    Day& d = seeded();
    const QString first = d.items[0].uid;
    // A pasted copy carrying the same uid gets a new row; the first keeps it.
    const Item copy = d.items[0];
    // The list is now one, copy of one, two, three. The first holder in list order keeps the uid,
    // so the copy at index 1 is the one that gets a new row.
    d.items.insert(1, copy);
    store.changed(kWeek);
    store.save();
    EXPECT_EQ(d.items[0].uid, first);
    EXPECT_NE(d.items[1].uid, first);
    EXPECT_EQ(store.db().rows("items", "2024-01-15", "2024-01-15").size(), 4);

    // Delete and undo before the save: nothing to write.
    const Item removed = d.items.takeAt(3);
    store.changed(kWeek);
    d.items.insert(3, removed);
    EXPECT_TRUE(written(store.db(), [&] { store.save(); }).isEmpty());

    // Undo after the save: the same row comes back to life.
    d.items.removeAt(3);
    // This time the delete reaches the database. Since `removed` still carries its uid, putting it
    // back clears the deleted flag on that row instead of inserting another.
    store.changed(kWeek);
    store.save();
    EXPECT_EQ(store.db().row("items", removed.uid)->value("deleted"), 1);
    d.items.insert(3, removed);
    store.changed(kWeek);
    EXPECT_EQ(written(store.db(), [&] { store.save(); }), QStringList{"items:" + removed.uid});
    EXPECT_EQ(store.db().row("items", removed.uid)->value("deleted"), 0);
}

TEST_F(StoreTest, FoodLinesKeepTheirRowsUnlessTheirValuesChange)
{
    Day& d = store.day(kMon);
    d.food = "2 eggs 140kcal P12 C1 F10\nBreakfast\noats 300kcal P10 C50 F6 fiber8\ncoffee";
    store.changed(kWeek);
    store.save();
    const QList<Row> before = store.db().rows("food", "2024-01-15", "2024-01-15");
    // Four lines but three rows: "Breakfast" is a heading, stored as the meal of the lines below
    // it.
    ASSERT_EQ(before.size(), 3);

    d.food = "2 eggs 150kcal P12 C1 F10\nBreakfast\noats 300kcal P10 C50 F6 fiber8\ncoffee";
    store.changed(kWeek);
    const QStringList w = written(store.db(), [&] { store.save(); });
    // Food lines carry no id in the text, so a line is recognised by its values. Going from 140 to
    // 150 kcal makes it a different line: the old row is deleted and a new one inserted, while
    // oats and coffee keep theirs.
    ASSERT_EQ(w.size(), 2);
    EXPECT_TRUE(w.contains("food:" + before[0].value("id").toString() + "+deleted")) << w.join(' ').toStdString();
}

TEST_F(StoreTest, TrainingLinesDropBlanksAndTrailingSpaceButKeepLeadingSpace)
{
    Day& d = store.day(kMon);
    // Trailing spaces go and blank lines, including the one made of spaces, give no row. The
    // indent before "bench" stays, and the two equal "run" lines are two separate rows.
    d.training = "squat 3x5 100kg   \n\n   \n  bench 3x5\nrun\nrun";
    store.changed(kWeek);
    store.save();
    QStringList texts;
    for (const Row& r : store.db().rows("training", "2024-01-15", "2024-01-15")) texts << r.value("text").toString();
    EXPECT_EQ(texts, (QStringList{"squat 3x5 100kg", "  bench 3x5", "run", "run"}));

    d.training = "squat 3x5 100kg\n  bench 3x5\nrun";
    store.changed(kWeek);
    const QStringList w = written(store.db(), [&] { store.save(); });
    // Dropping one of two equal lines must delete exactly one row. The missing trailing spaces
    // after "squat" are no change either, as the stored text never had them.
    ASSERT_EQ(w.size(), 1);
    EXPECT_TRUE(w.first().endsWith("+deleted"));
    EXPECT_EQ(store.db().rows("training", "2024-01-15", "2024-01-15").size(), 3);
}

TEST_F(StoreTest, NotesAreTrimmedAndClearedNotesStayAsEmptyRow)
{
    Week& w = store.week(kWeek);
    w.notes = "  plan  ";
    store.typed(kWeek);
    store.save();
    EXPECT_EQ(store.db().row("notes", "2024-W03")->value("text"), "plan");
    // Only the stored text is trimmed. Trimming the week in memory too would take away a space the
    // user has just typed.
    EXPECT_EQ(w.notes, "  plan  ");
    w.notes = "plan\n";
    store.typed(kWeek);
    // "plan\n" trims to the stored "plan", so the diff finds nothing to write even though the week
    // is marked.
    EXPECT_TRUE(written(store.db(), [&] { store.save(); }).isEmpty());
    w.notes = "";
    store.typed(kWeek);
    // Cleared notes are written as an empty text with deleted 0. The row's id is the week itself,
    // so the same row is filled again later.
    EXPECT_EQ(written(store.db(), [&] { store.save(); }), QStringList{"notes:2024-W03"});
    EXPECT_EQ(store.db().row("notes", "2024-W03")->value("deleted"), 0);
    EXPECT_EQ(store.db().row("notes", "2024-W03")->value("text"), "");
}

TEST_F(StoreTest, ReadingBuildsRecordsFromRows)
{
    Db& db = store.db();
    // Stored before its parent on purpose: the order has to come from the sort key, where "V" is
    // less than "l". The depth of 3 directly under a depth 0 item is read as 1, since a child can
    // be just one level below the item above it.
    db.put("items", {{"id", "B"}, {"date", "2024-01-16"}, {"sort", "l"}, {"depth", 3}, {"text", "child"}, {"done", 1}, {"note", 0}});
    db.put("items", {{"id", "A"}, {"date", "2024-01-16"}, {"sort", "V"}, {"depth", 0}, {"text", "parent"}, {"done", 0}, {"note", 1}});
    // A date text inside the week's range that is no date cannot break it.
    db.put("items", {{"id", "X"}, {"date", "2024-01-16x"}, {"sort", "V"}, {"depth", 0}, {"text", "bad"}, {"done", 0}, {"note", 0}});
    db.put("training", {{"id", "T1"}, {"date", "2024-01-17"}, {"sort", "V"}, {"text", "run 5km"}});
    db.put("training", {{"id", "T2"}, {"date", "2024-01-17"}, {"sort", "l"}, {"text", "  stretch"}});
    // Put and then removed, so the row still exists with its text but is marked deleted. Reading
    // must give empty notes, not "gone".
    db.put("notes", {{"id", "2024-W03"}, {"text", "gone"}});
    db.remove("notes", "2024-W03");
    const Week& w = store.week(kWeek);
    const Day& tue = w.days[1];
    ASSERT_EQ(tue.items.size(), 2);
    EXPECT_EQ(tue.items[0].text, "parent");
    EXPECT_TRUE(tue.items[0].note);
    EXPECT_EQ(tue.items[0].uid, "A");
    EXPECT_EQ(tue.items[1].depth, 1); // normalized
    EXPECT_TRUE(tue.items[1].done);
    EXPECT_EQ(w.days[2].training, "run 5km\n  stretch");
    EXPECT_EQ(w.notes, "");
    EXPECT_EQ(w.days[0].food, "");
}

TEST_F(StoreTest, ReloadedItemsKeepTheirProcessIds)
{
    Day& d = seeded();
    const QList<int> ids = {d.items[0].id, d.items[1].id, d.items[2].id};
    const QString uid = d.items[1].uid;
    // The pull comes right after the local edit, so the week is kept as stale and reloaded 8 s
    // later, which the 9 s advance covers. The reloaded items are matched to the old ones by uid
    // to get their ids back; an empty QVariant is not involved, just the row's text changes.
    store.db().pull({wireItem(uid, "2024-01-15", "remote", Hlc::format(1734000100000LL, 0, "otherdevic"))});
    clock.advance(9000);
    const Day& again = store.day(kMon);
    EXPECT_EQ(itemTexts(again), (QStringList{"one", "remote", "three"}));
    EXPECT_EQ((QList<int>{again.items[0].id, again.items[1].id, again.items[2].id}), ids);
}

TEST(FoodRows, TextFromRows)
{
    // An empty QVariant stands for a number that was never entered, which is different from 0.
    auto row = [](const char* meal, const char* qty, const char* name, QVariant kcal, QVariant p, QVariant c, QVariant f) {
        return Row{{"meal", meal}, {"qty", qty}, {"name", name}, {"kcal", kcal}, {"protein", p}, {"carbs", c}, {"fat", f},
            {"fiber", QVariant()}};
    };
    const QList<Row> rows = {
        row("Breakfast", "2", "eggs", 140, 12.0, 1.0, 10.0),
        row("Breakfast", "", "toast", QVariant(), QVariant(), QVariant(), QVariant()),
        row("", "1,  5", "apple ,  pie", 80, 1.0, 20.0, QVariant()), // no fat: no macros
        row("Lunch", "", "soup", 200, QVariant(), QVariant(), QVariant()),
    };
    // The row without a meal is third in the input but printed first, ahead of all headings, so it
    // does not end up under one. Commas are removed and runs of spaces closed up ("1,  5" becomes
    // "15"), and a heading appears once for consecutive rows of its meal. Macros are printed only
    // when all three are there: the pie has no fat, so its P and C are left out as well.
    EXPECT_EQ(foodFromRows(rows), "15 apple pie 80kcal\nBreakfast\n2 eggs 140kcal P12 C1 F10\ntoast\nLunch\nsoup 200kcal");
    EXPECT_EQ(foodFromRows({}), "");
}

// A week's edition grows at each edit marked on it, changed or typed, and
// a week read again after rows were written has one no copy before had;
// another week's edit leaves it as it was.
TEST_F(StoreTest, AWeeksEditionGrowsWithEachMarkedEditAndWhenItIsReadAgain)
{
    // Greater than 0 from the first read, so a caller can use 0 for "nothing seen yet".
    const quint64 read = store.week(kWeek).edition;
    EXPECT_GT(read, 0u);
    store.day(kMon).items << Item("one");
    store.changed(kWeek);
    const quint64 changed = store.week(kWeek).edition;
    EXPECT_GT(changed, read);
    store.typed(kWeek);
    const quint64 typed = store.week(kWeek).edition;
    EXPECT_GT(typed, changed);
    store.changed(WeekId::of(kMon.addDays(7)));
    EXPECT_EQ(store.week(kWeek).edition, typed);
    store.save();
    // Drops the cached week, so the next week() call reads it again. The new edition has to beat
    // the other week's as well, which a count restarting with each reload would not manage.
    store.wrote({"2024-01-15"});
    EXPECT_GT(store.week(kWeek).edition, store.week(WeekId::of(kMon.addDays(7))).edition);
}

// More rows than a day shows (pulled from an older device): the store keeps
// every one of them in the day, and a save writes only what was edited.
TEST_F(StoreTest, ADayPulledPastItsRowLimitKeepsEveryRowThroughAnEditAndASave)
{
    const int n = kMaxDayRows + 500;
    QList<WireRow> rows;
    // Ids and sort keys are padded to five digits so that text order equals number order:
    // "a00010V" must come after "a00009V". The stamps lie one second before the clock's start,
    // which lets the local edit below win over them.
    for (int i = 0; i < n; ++i)
        rows << wireItem(QStringLiteral("R%1").arg(i, 5, 10, QLatin1Char('0')), "2024-01-15", QString::number(i),
            Hlc::format(1734000000000LL - 1000, i, "otherdevic"), toStd(QStringLiteral("a%1V").arg(i, 5, 10, QLatin1Char('0'))).c_str());
    store.db().pull(rows);
    Day& d = store.day(kMon);
    ASSERT_EQ(d.items.size(), n);
    d.items[3].text = "3!";
    store.changed(kWeek);
    // One row out of all of them. Had reading cut the day at its limit, the save would have taken
    // the missing rows for deleted ones.
    EXPECT_EQ(written(store.db(), [&] { store.save(); }), QStringList{"items:R00003"});
    // Forces a fresh read, so the checks below look at what is stored and not at the cached day.
    store.wrote({"2024-01-15"});
    const QList<Item>& again = store.day(kMon).items;
    ASSERT_EQ(again.size(), n);
    EXPECT_EQ(again[3].text, "3!");
    EXPECT_EQ(again.last().text, QString::number(n - 1));
}

// Rows an older version stored past today's limits (a long to-do, rows
// deeper than the outline goes, long food, training and notes texts) are
// read whole and left as they are by a save of another edit of their week.
TEST_F(StoreTest, RowsStoredPastTheLimitsStayWholeThroughASaveOfTheirWeek)
{
    const QString longRow(kMaxRowText + 1000, QLatin1Char('x'));
    // Built up until it is just past the limit. The current size goes into each line to make the
    // lines differ, and the last newline is chopped off because the text built from rows has none.
    QString food;
    while (food.size() <= kMaxDayText) food += QStringLiteral("Lunch\napple %1kcal\n").arg(food.size());
    food.chop(1);
    QString training;
    while (training.size() <= kMaxDayText) training += QStringLiteral("Squat %1x5\n").arg(training.size());
    training.chop(1);
    const QString notes(kMaxNotesText + 100, QLatin1Char('n'));
    {
        // The block ends the life of this reference before wrote() drops the week it points into.
        Day& d = store.day(kMon);
        d.items = {Item("short"), Item(longRow)};
        // Each item is one level below the one before it, so no level is skipped and only the
        // depth limit itself can change what is read back.
        for (int depth = 1; depth <= kMaxDepth + 3; ++depth) d.items << Item(QString::number(depth), {.depth = depth});
        d.food = food;
        d.training = training;
        store.week(kWeek).notes = notes;
        store.changed(kWeek);
        store.save();
    }
    store.wrote({"2024-01-15"});
    Week& w = store.week(kWeek);
    Day& d = w.days[0];
    EXPECT_EQ(d.items[1].text, longRow);
    EXPECT_EQ(d.items.last().depth, kMaxDepth); // shown at the deepest level
    // Rows are compared rather than texts: the source repeats "Lunch" before each line, while the
    // text made from rows prints a heading once for a run of the same meal.
    EXPECT_EQ(foodRows(d.food), foodRows(food));
    EXPECT_EQ(d.training, training);
    EXPECT_EQ(w.notes, notes);

    const QString uid = d.items[0].uid;
    d.items[0].text = "short!";
    store.changed(kWeek);
    EXPECT_EQ(written(store.db(), [&] { store.save(); }), QStringList{"items:" + uid});
    // The item shows kMaxDepth in memory, yet its row must still hold kMaxDepth + 3. Otherwise
    // saving an edit of "short" would flatten rows the user never touched.
    const QList<Row> deepest = store.db().query("SELECT depth FROM items WHERE text = ?", {QString::number(kMaxDepth + 3)});
    ASSERT_EQ(deepest.size(), 1);
    EXPECT_EQ(deepest[0].value("depth").toLongLong(), kMaxDepth + 3);
}

TEST_F(StoreTest, PullIntoAnUntouchedCachedWeekDropsItAndNotifies)
{
    Day& d = seeded();
    // Beyond the 8 s in which an edit counts as recent, so the pull may drop the week at once.
    // After it `d` no longer refers to a live day.
    clock.advance(10000);
    const QString uid = d.items[1].uid;
    store.db().pull({wireItem(uid, "2024-01-15", "from the phone", Hlc::format(1734000100000LL, 0, "otherdevic"))});
    // One from seeded() and one from the pull.
    EXPECT_EQ(notes, 2);
    EXPECT_EQ(itemTexts(store.day(kMon)), (QStringList{"one", "from the phone", "three"}));

    // A pulled row for a week nobody loaded notifies nothing.
    store.db().pull({wireItem("OTHER", "2030-01-15", "x", Hlc::format(1734000100000LL, 1, "otherdevic"))});
    EXPECT_EQ(notes, 2);
    // A settings row always notifies.
    store.db().pull({WireRow{{"table", "settings"}, {"id", "kcalGoal"}, {"value", "2000"},
        {"hlc", toStd(Hlc::format(1734000100000LL, 2, "otherdevic"))}, {"deleted", 0}}});
    EXPECT_EQ(notes, 3);
}

TEST_F(StoreTest, PullIntoAnEditedWeekWaitsUntilItIsQuiet)
{
    Day& d = seeded(); // edited just now: counts as recent for 8 s
    const QString uid = d.items[2].uid;
    // Times from here on: typed at 2000 ms, saved at 2600, pulled at 3000. The typed notification
    // went out at 2300, so `before` already includes it.
    clock.advance(2000);
    d.items[0].text = "local edit";
    store.typed(kWeek);
    clock.advance(1000); // saved at 600 ms; last edit 1 s ago
    const int before = notes;
    store.db().pull({wireItem(uid, "2024-01-15", "remote edit", Hlc::format(1734000100000LL, 0, "otherdevic"), "l")});
    EXPECT_EQ(notes, before);
    EXPECT_EQ(&store.day(kMon), &d); // not dropped: stale

    // The user keeps typing: the check 8 s later finds the week busy.
    clock.advance(7000);
    d.items[1].text = "still typing";
    store.typed(kWeek);
    // Now 11000 ms, 8 s after the pull, but the last key was at 10000. The check puts the reload
    // off by another 8 s, to 19000, when the week has been quiet for 9 s.
    clock.advance(1000); // check at 8 s after the pull: edited 1 s ago
    EXPECT_EQ(&store.day(kMon), &d);
    const int quiet = notes;
    clock.advance(8000); // next check: quiet, reload
    EXPECT_EQ(notes, quiet + 1);
    const Day& fresh = store.day(kMon);
    // Both sides survive. The cached day still said "three" when the save at 10600 ms ran, and
    // since that item was not edited here, its old text was not written over the pulled row.
    EXPECT_EQ(itemTexts(fresh), (QStringList{"local edit", "still typing", "remote edit"}));
}

TEST_F(StoreTest, AStaleWeekLeftAloneIsReloadedEightSecondsAfterThePull)
{
    Day& d = seeded();
    const QString uid = d.items[1].uid;
    clock.advance(2000); // edited 2 s ago
    store.db().pull({wireItem(uid, "2024-01-15", "remote", Hlc::format(1734000100000LL, 0, "otherdevic"))});
    EXPECT_EQ(&store.day(kMon), &d);
    const int before = notes;
    // The wait counts from the pull at 2000 ms, not from the last edit: nothing happens up to
    // 9999, and the reload comes at 10000.
    clock.advance(7999);
    EXPECT_EQ(notes, before);
    EXPECT_EQ(itemTexts(store.day(kMon)), (QStringList{"one", "two", "three"}));
    clock.advance(1);
    EXPECT_EQ(notes, before + 1);
    EXPECT_EQ(itemTexts(store.day(kMon)), (QStringList{"one", "remote", "three"}));
}

TEST_F(StoreTest, WeeksListsWeeksWithDataAndDirtyWeeks)
{
    Db& db = store.db();
    db.put("notes", {{"id", "2024-W10"}, {"text", "only notes"}});
    // A notes row with empty text is no content, so week 11 is not listed; neither is the week of
    // "D", which is soft-deleted below.
    db.put("notes", {{"id", "2024-W11"}, {"text", ""}});
    db.put("items", {{"id", "A"}, {"date", "2024-01-02"}, {"sort", "V"}, {"depth", 0}, {"text", "a"}, {"done", 0}, {"note", 0}});
    db.put("items", {{"id", "D"}, {"date", "2024-02-01"}, {"sort", "V"}, {"depth", 0}, {"text", "d"}, {"done", 0}, {"note", 0}});
    db.remove("items", "D");
    // The last day of 2023 is a Sunday and belongs to week 52 of 2023, although 2024-01-02 is
    // already in week 1. The result is in week order, not in the order of the puts.
    db.put("food", {{"id", "F"}, {"date", "2023-12-31"}, {"meal", ""}, {"sort", "V"}, {"qty", ""}, {"name", "x"}});
    EXPECT_EQ(store.weeks(), (QList<WeekId>{{2023, 52}, {2024, 1}, {2024, 10}}));
    store.week(WeekId{2024, 20});
    store.changed(WeekId{2024, 20}); // dirty, no content yet
    EXPECT_EQ(store.weeks(), (QList<WeekId>{{2023, 52}, {2024, 1}, {2024, 10}, {2024, 20}}));
    // The save clears the mark, and with no rows behind it week 20 leaves the list.
    store.save();
    EXPECT_EQ(store.weeks(), (QList<WeekId>{{2023, 52}, {2024, 1}, {2024, 10}}));
}

TEST_F(StoreTest, WroteDropsWeeksNotifiesAndAsksForSync)
{
    seeded();
    const int savedBefore = saved;
    // Written past the store, straight into the database, so the cached day knows nothing of it
    // until wrote() is told the date. The week is dropped immediately even though it was edited a
    // moment ago; the 8 s wait is for pulled rows. Sort "z" puts the row last.
    store.db().put("items", {{"id", "S"}, {"date", "2024-01-15"}, {"sort", "z"}, {"depth", 0}, {"text", "sample"},
                                {"done", 0}, {"note", 0}});
    store.wrote({"2024-01-15"});
    EXPECT_EQ(saved, savedBefore + 1);
    EXPECT_EQ(itemTexts(store.day(kMon)), (QStringList{"one", "two", "three", "sample"}));
}

TEST_F(StoreTest, AFailedSaveChangesNothingAndTheNextSaveIsClean)
{
    Day& d = seeded();
    d.items[0].text = "edited";
    d.items.append(Item("new"));
    store.week(kWeek).notes = "notes";
    Day& tue = store.day(kMon.addDays(1));
    tue.items = {Item("tuesday")};
    store.changed(kWeek);
    // Only the notes row fails; the item rows on their own would go through. That makes the test
    // show that a save is all or nothing.
    store.db().execute("CREATE TRIGGER fail BEFORE INSERT ON notes BEGIN SELECT RAISE(ABORT, 'disk on fire'); END");
    const auto before = stamps(store.db());

    // The timed save fails inside the event loop: one line, no crash.
    testing::internal::CaptureStdout();
    // Runs the timed save, 600 ms after changed(). Its error is printed and goes no further, while
    // a direct call to save() throws it to the caller.
    clock.advance(600);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_NE(out.find("disk on fire"), std::string::npos) << out;
    EXPECT_EQ(stamps(store.db()), before);
    EXPECT_TRUE(d.items[3].uid.isEmpty()); // no id handed out for a row that is not there
    EXPECT_THROW(store.save(), DbError);
    EXPECT_EQ(stamps(store.db()), before);

    store.db().execute("DROP TRIGGER fail");
    // Everything from the failed attempts is still seen as unsaved, so the edit, the two new items
    // and the notes are written now. The save after this one finds nothing left.
    const QStringList w = written(store.db(), [&] { store.save(); });
    EXPECT_EQ(w.size(), 4) << w.join(' ').toStdString(); // edit, new item, tuesday, notes
    EXPECT_EQ(store.db().rows("items", "2024-01-15", "2024-01-21").size(), 5);
    EXPECT_EQ(d.items[3].uid.size(), 26);
    EXPECT_TRUE(written(store.db(), [&] { store.changed(kWeek); store.save(); }).isEmpty());
}

TEST(StoreFile, DataFolderFromTheEnvironment)
{
    struct Case {
        const char* tavelin;
        const char* xdg;
        const char* home;
        const char* want;
    };
    // TAVELIN_DIR is used as it stands; the other two get a Kirro folder appended. An empty value
    // counts as unset, and a relative XDG_DATA_HOME is passed over in favour of HOME. An import
    // folder is offered only with a non-empty TAVELIN_DIR.
    const Case cases[] = {
        {"/data/k", "/x", "/h", "/data/k"},
        {"", "/x", "/h", "/x/Kirro"},
        {nullptr, "", "/h", "/h/.local/share/Kirro"},
        {nullptr, "relative", "/h", "/h/.local/share/Kirro"},
    };
    // The environment is shared by the whole test process, so the values are kept for putting back
    // after the loop.
    const QByteArray saved[] = {qgetenv("TAVELIN_DIR"), qgetenv("XDG_DATA_HOME"), qgetenv("HOME")};
    for (const Case& c : cases) {
        if (c.tavelin)
            qputenv("TAVELIN_DIR", c.tavelin);
        else
            qunsetenv("TAVELIN_DIR");
        qputenv("XDG_DATA_HOME", c.xdg);
        qputenv("HOME", c.home);
        EXPECT_EQ(Store::defaultDataDir(), c.want);
        EXPECT_EQ(Store::defaultImportDir().has_value(), c.tavelin && *c.tavelin);
    }
    qputenv("TAVELIN_DIR", saved[0]);
    qputenv("XDG_DATA_HOME", saved[1]);
    qputenv("HOME", saved[2]);
}

TEST(StoreFile, EditSaveCloseAndReopenThroughTheRealFile)
{
    QTemporaryDir dir;
    const QByteArray old = qgetenv("TAVELIN_DIR");
    qputenv("TAVELIN_DIR", dir.path().toUtf8());
    FakeClock clock(1734000000000LL);
    {
        Store store(Store::defaultDataDir(), Store::defaultImportDir());
        Day& d = store.day(kMon);
        d.items = {Item("buy milk"), Item("call", {.depth = 1, .done = true}), Item("idea", {.note = true})};
        d.training = "squat 5x5 100kg";
        d.food = "Lunch\nsoup 200kcal";
        store.week(kWeek).notes = "good week";
        store.typed(kWeek);
        // The timed save writes the week here, before the store goes out of scope and closes the
        // file for the second one to open.
        clock.advance(600);
    }
    {
        Store store(Store::defaultDataDir(), Store::defaultImportDir());
        const Week& w = store.week(kWeek);
        const Day& d = w.days[0];
        ASSERT_EQ(d.items.size(), 3);
        EXPECT_EQ(itemTexts(d), (QStringList{"buy milk", "call", "idea"}));
        EXPECT_EQ(d.items[1].depth, 1);
        EXPECT_TRUE(d.items[1].done);
        EXPECT_TRUE(d.items[2].note);
        EXPECT_EQ(d.training, "squat 5x5 100kg");
        EXPECT_EQ(d.food, "Lunch\nsoup 200kcal");
        EXPECT_EQ(w.notes, "good week");
        EXPECT_TRUE(store.db().meta("imported").has_value());
    }
    QProcess p;
    // Reads the file with the sqlite3 command line tool, independently of Db, so the tool must be
    // installed for the test to pass.
    p.start("sqlite3", {dir.filePath("kirro.db"), "SELECT id || ' ' || hlc FROM items ORDER BY sort"});
    ASSERT_TRUE(p.waitForFinished(20000));
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    // A uid is 26 characters from digits and capitals without I, L, O and U. The stamp is 13
    // digits of milliseconds, a 4-digit counter and a 10-character device name, which is why the
    // pulled rows in other tests use "otherdevic".
    static const QRegularExpression shape("^[0-9A-HJKMNP-TV-Z]{26} [0-9]{13}-[0-9]{4}-[0-9a-z]{10}$");
    for (const QString& l : lines) EXPECT_TRUE(shape.match(l).hasMatch()) << l.toStdString();
    qputenv("TAVELIN_DIR", old);
}
