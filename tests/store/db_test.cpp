// The journal database: schema on disk, stamped writes, dirty flags, wire
// rows and the last-writer-wins pull.
#include "base/clock.h"
#include "store/db.h"
#include "store/db_check.h"
#include "store/journal.h"
#include "../support/damaged_journal.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

using namespace kirro;

namespace {
// Milliseconds. Time stands still at this value unless a test advances its clock, which lets
// stamps be predicted down to the counter.
constexpr qint64 kNow = 1734000000000LL;

// A live row as the app would put it. It carries no stamp, deleted mark or dirty flag, because put
// supplies those. The booleans come back from the database as integers 0 and 1.
Row item(const QString& id, const QString& date, const QString& text, const QString& sort = QStringLiteral("V"))
{
    return {{"id", id}, {"date", date}, {"sort", sort}, {"depth", 0}, {"text", text}, {"done", false}, {"note", false}};
}

// The same item as another device would send it: the table name is part of the row, the flags are
// already integers, and it brings its own stamp, which pull compares with the stored one.
WireRow wireItem(const char* id, const char* date, const char* text, const QString& hlc)
{
    return WireRow{{"table", "items"}, {"id", id},        {"date", date},     {"sort", "V"},  {"depth", 0},
        {"text", text},      {"done", 0}, {"note", 0}, {"hlc", toStd(hlc)}, {"deleted", 0}};
}

// A stamp of a foreign node. Its text is the milliseconds, a four-digit counter and a
// ten-character node joined by hyphens, so counter 7 at kNow reads 1734000000000-0007-otherdevic.
// With fixed widths, comparing the texts compares time first and counter second.
QString stamp(qint64 ms, int counter = 0)
{
    return Hlc::format(ms, counter, QStringLiteral("otherdevic"));
}

// Meant for SQL that yields a single column. No row at all gives -1, which keeps it apart from a
// count of 0.
qint64 intOf(Db& db, const QString& sql, const QVariantList& params = {})
{
    const QList<Row> r = db.query(sql, params);
    return r.isEmpty() ? -1 : r.first().first().toLongLong();
}

// Reads the file from a separate process, so the answer shows what is really visible outside this
// connection. It needs the sqlite3 program on the path; without it the output is empty and the
// comparisons fail.
QString sqliteCli(const QString& file, const QString& sql)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {file, sql});
    p.waitForFinished(20000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Member order matters: the fake clock is in place before the database is created, and, as members
// are destroyed in reverse, it outlives the database.
struct DbTest : testing::Test {
    FakeClock clock{kNow};
    std::unique_ptr<Db> db = Db::inMemory();
};
} // namespace

TEST(DbFile, SchemaIsVisibleToTheSqliteCli)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kirro.db"));
    auto db = Db::open(path);
    // The journal stays open while the command line tool reads it, so the row must be committed
    // and readable by a second process at that moment. The id comes from ulid(), whose 26
    // characters the last query counts.
    db->put(QStringLiteral("items"), item(ulid(), "2024-01-15", "hello"));
    EXPECT_EQ(sqliteCli(path, "PRAGMA journal_mode;"), "wal");
    // The inner query sorts before the names are joined, so the expected text does not depend on
    // the order in which the tables were created.
    EXPECT_EQ(sqliteCli(path, "SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name);"),
        "food items meta notes settings training");
    // SQLite makes indexes of its own for text primary keys, with names that begin with sqlite_.
    // They are filtered out to leave the ones the schema declares.
    EXPECT_EQ(sqliteCli(path, "SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master WHERE type = 'index' "
                              "AND name NOT LIKE 'sqlite_%' ORDER BY name);"),
        "food_date items_date training_date");
    EXPECT_EQ(sqliteCli(path, "SELECT text || ' ' || dirty || ' ' || length(id) FROM items;"), "hello 1 26");
}

TEST(DbFile, ReopeningKeepsRowsNodeAndStampOrder)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kirro.db"));
    QString node;
    QString lastStamp;
    {
        FakeClock clock(kNow + 3600000); // this session's wall clock ran ahead
        auto db = Db::open(path);
        node = *db->meta(QStringLiteral("node"));
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-z]{10}$")).match(node).hasMatch()) << node.toStdString();
        db->put(QStringLiteral("items"), item(QStringLiteral("A"), "2024-01-15", "a"));
        db->put(QStringLiteral("settings"), {{"id", "kcalGoal"}, {"value", "2000"}});
        // This row was written last, so its stamp is the largest in the file and the one that the
        // next session has to exceed.
        lastStamp = db->row(QStringLiteral("settings"), QStringLiteral("kcalGoal"))->value("hlc").toString();
    }
    // The wall clock is now an hour behind the stamps on disk. A clock that started from the time
    // alone would issue a stamp below lastStamp, and new edits would then lose to older ones.
    FakeClock clock(kNow);
    auto db = Db::open(path);
    // Opening an existing journal reads it and writes nothing.
    EXPECT_EQ(db->query(QStringLiteral("SELECT total_changes() AS n")).first().value("n").toInt(), 0);
    EXPECT_EQ(*db->meta(QStringLiteral("node")), node);
    ASSERT_TRUE(db->row(QStringLiteral("items"), QStringLiteral("A")));
    EXPECT_EQ(db->clock().node(), node);
    // A stamp ends with the node that issued it, so this also shows that the clock was given the
    // stored node and not a fresh one.
    const QString next = db->clock().next();
    EXPECT_GT(next, lastStamp);
    EXPECT_TRUE(next.endsWith(node));
}

namespace {
// Covers the bytes of the one file named. Files that SQLite may leave beside it are watched
// through filesIn. A file that cannot be opened gives an empty array, which no real hash equals.
QByteArray hashOf(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex();
}

// Runs SQL on a fresh SQLite file, as another program would have made it.
void sqliteFile(const QString& path, const char* sql)
{
    // Talks to SQLite directly so that none of the journal's own schema or settings get into the
    // file. The ASSERT macros return from this helper alone; the calling test goes on.
    sqlite3* conn = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &conn), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(conn, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(conn);
    sqlite3_close(conn);
}

// A real journal with enough rows to span many pages, cut in half.
void truncatedJournal(const QString& path)
{
    {
        // The inner scope closes the journal before the cut. Closing the last connection moves the
        // write-ahead log into the main file, so the size that is halved below includes the rows.
        // 400 rows of 200 characters are 80000 characters of text.
        FakeClock clock(kNow);
        auto db = Db::open(path);
        db->transaction([&] {
            for (int i = 0; i < 400; ++i)
                db->put(QStringLiteral("items"), item(ulid(), "2024-01-15", QString(200, QLatin1Char('x'))));
        });
    }
    QFile f(path);
    ASSERT_TRUE(f.resize(f.size() / 2));
}

// Sorted and with hidden files included, so two listings can be compared as they are and a
// leftover -wal or -shm file shows up as a difference.
QStringList filesIn(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}
} // namespace

TEST(DbOpen, RefusesAFileItCannotUseAndLeavesItAsItWas)
{
    // Each case builds its file at the given path and names the kind of refusal expected: damaged
    // for bytes SQLite cannot read as a whole database, foreign for a good database whose tables
    // are not the journal's.
    struct Case {
        const char* name;
        std::function<void(const QString&)> make;
        DbError::Kind kind;
    };
    const Case cases[] = {
        {"random bytes",
            [](const QString& p) {
                QFile f(p);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                // A fixed seed gives the same bytes on every run, so a failure can be repeated.
                QRandomGenerator gen(7);
                QByteArray bytes(8192, '\0');
                for (char& c : bytes) c = char(gen.bounded(256));
                f.write(bytes);
            },
            DbError::Kind::damaged},
        {"a text file", [](const QString& p) {
             QFile f(p);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write("# Week 3\n\n- [ ] not a database\n");
         },
            DbError::Kind::damaged},
        {"a truncated journal", truncatedJournal, DbError::Kind::damaged},
        {"journal tables without their columns",
            [](const QString& p) { sqliteFile(p, "CREATE TABLE items (id TEXT PRIMARY KEY, title TEXT);"); },
            DbError::Kind::foreign},
        {"another program's database",
            [](const QString& p) {
                sqliteFile(p, "CREATE TABLE recipes (name TEXT, kcal INTEGER); INSERT INTO recipes VALUES ('soup', 300);");
            },
            DbError::Kind::foreign},
    };
    // An open started ahead on a worker (as the app's start does) refuses
    // the same files the same way.
    for (const bool ahead : {false, true})
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(ahead ? "opened ahead" : "opened here");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("kirro.db"));
        c.make(path);
        // Taken after the file is made and before it is first opened. The comparison at the end
        // therefore covers whatever the refused open did, including its closing.
        const QByteArray before = hashOf(path);
        const QStringList files = filesIn(dir.path());
        try {
            // Both calls stand inside the try, so the test holds whether the refusal surfaces from
            // the early start or from the open that takes its result.
            if (ahead) Db::openAhead(path);
            Db::open(path);
            // Reached when nothing was thrown. It records the failure without leaving the test, so
            // the checks on the file's bytes and the folder still run.
            ADD_FAILURE() << "opened";
        } catch (const DbError& e) {
            EXPECT_EQ(e.kind, c.kind) << e.what();
            EXPECT_EQ(e.path, path);
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(path)) << e.what();
        }
        EXPECT_EQ(hashOf(path), before);
        // A refused open must not leave a log or shared memory file next to somebody else's file.
        EXPECT_EQ(filesIn(dir.path()), files);
    }
}

namespace {
// Waits while keeping the event loop of the calling thread turning, since the verdicts under test
// are delivered through that loop and a plain sleep would hold them back. The condition is tested
// before the time, so one that already holds returns at once; the two minutes are spent just when
// the test is about to fail.
bool spinUntil(const std::function<bool()>& cond, int ms = 120000)
{
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}
} // namespace

// A page spoilt inside a file whose header and tables read well: the open
// does not wait for the check of every page, but nothing is committed to
// the file before it has passed, and what it found is told. A check left to
// be asked for is started by the first write, which waits for it.
TEST(DbOpen, APageDamagedInsideIsFoundBeforeAnythingIsWritten)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kirro.db"));
    test::journalDamagedInside(path);
    const QByteArray before = hashOf(path);

    // Both rounds open the same damaged file. That works because the first round must leave it
    // untouched, which the hash at the end of the loop confirms before the second one starts.
    for (const Db::CheckStart start : {Db::CheckStart::atOpen, Db::CheckStart::whenAsked}) {
        const bool asked = start == Db::CheckStart::whenAsked;
        SCOPED_TRACE(asked ? "check left to be asked for" : "check started at open");
        FakeClock clock(kNow);
        auto db = Db::open(path, start);
        EXPECT_EQ(journalCheckUnstarted(*db), asked);
        // In the other mode the damage is not asked about yet, so that the writes below are the
        // first thing that needs the check.
        if (!asked) {
            const std::optional<std::string> damage = journalDamage(*db);
            ASSERT_TRUE(damage);
            EXPECT_TRUE(QString::fromStdString(*damage).startsWith("the file is damaged")) << *damage;
        }
        struct Write {
            const char* name;
            std::function<void()> run;
        };
        // Three ways into the file: a stamped row, a bare meta value and an explicit transaction.
        // The last one wraps a meta write, so the refusal must also make its way out of
        // transaction().
        const Write writes[] = {
            {"a row", [&] { db->put(QStringLiteral("items"), item(ulid(), "2024-01-16", "new")); }},
            {"a mark", [&] { db->setMeta(QStringLiteral("imported"), QStringLiteral("now")); }},
            {"a transaction", [&] { db->transaction([&] { db->setMeta(QStringLiteral("k"), QStringLiteral("v")); }); }},
        };
        // The writes run one after another on the same connection. The second and third show that
        // the refusal stands after the first one has been reported.
        for (const Write& w : writes) {
            SCOPED_TRACE(w.name);
            try {
                w.run();
                ADD_FAILURE() << "written";
            } catch (const DbError& e) {
                EXPECT_EQ(e.kind, DbError::Kind::damaged) << e.what();
            }
        }
        // The failed writes have started the check themselves, even in the mode that leaves it to
        // be asked for.
        EXPECT_FALSE(journalCheckUnstarted(*db));
        const std::optional<std::string> damage = journalDamage(*db);
        ASSERT_TRUE(damage);
        EXPECT_TRUE(QString::fromStdString(*damage).startsWith("the file is damaged")) << *damage;
        // Closed before the hash is taken, because closing can move the write-ahead log into the
        // main file. Anything a refused write had left in the log would then change the hash.
        db.reset();
        EXPECT_EQ(hashOf(path), before);
    }
}

// A check left to be asked for waits until it is, then tells its verdict
// on the main thread through the event loop: to those still there, never
// while they register, and to those who register after it is in.
TEST(DbOpen, ACheckLeftToBeAskedForTellsItsVerdictThroughTheEventLoop)
{
    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "damaged inside" : "sound");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("kirro.db"));
        if (damaged) {
            test::journalDamagedInside(path);
        } else {
            FakeClock clock(kNow);
            // The temporary Db lives to the end of this statement, so the file is written and
            // closed before the open under test.
            Db::open(path)->put(QStringLiteral("items"), item(QStringLiteral("A"), "2024-01-15", "a"));
        }
        FakeClock clock(kNow);
        auto db = Db::open(path, Db::CheckStart::whenAsked);
        // An entry without a value means the journal is sound; one with a value holds the
        // description of the damage.
        std::vector<std::optional<std::string>> told;
        QObject stays;
        // The second context is destroyed before the check starts. Its callback must then stay
        // silent, while the one tied to stays is still called.
        auto gone = std::make_unique<QObject>();
        const auto tell = [&](const std::optional<std::string>& v) { told.push_back(v); };
        whenJournalChecked(*db, &stays, tell);
        whenJournalChecked(*db, gone.get(), tell);
        // Gives a wrongly queued verdict the chance to arrive here, so the empty list below means
        // that nothing was sent and not that the loop had no turn.
        QCoreApplication::processEvents();
        EXPECT_TRUE(journalCheckUnstarted(*db)) << "reading and waiting for the loop start nothing";
        EXPECT_TRUE(db->row(QStringLiteral("items"), QStringLiteral("nothing")) == std::nullopt);
        EXPECT_TRUE(journalCheckUnstarted(*db));
        EXPECT_TRUE(told.empty());
        gone.reset();

        startJournalCheck(*db);
        EXPECT_FALSE(journalCheckUnstarted(*db));
        ASSERT_TRUE(spinUntil([&] { return !told.empty(); }));
        // One more turn of the loop after the first verdict, so that a second delivery, such as
        // one for the destroyed context, would be counted.
        QCoreApplication::processEvents();
        ASSERT_EQ(told.size(), 1u) << "told once, and not to a context that is gone";
        EXPECT_EQ(told[0].has_value(), damaged);
        EXPECT_EQ(told[0], journalDamage(*db));

        // The verdict is known by now, yet a late listener is still told from the loop. Callers
        // can rely on their callback not running inside the call that registers it.
        whenJournalChecked(*db, &stays, tell);
        EXPECT_EQ(told.size(), 1u) << "told through the loop, not at once";
        ASSERT_TRUE(spinUntil([&] { return told.size() == 2; }));
        EXPECT_EQ(told[1], told[0]);
    }
}

// A sound journal reopened: nothing found, and writes go through.
TEST(DbOpen, ASoundJournalIsCheckedBesideTheOpenAndTakesWrites)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kirro.db"));
    FakeClock clock(kNow);
    Db::open(path)->put(QStringLiteral("items"), item(QStringLiteral("A"), "2024-01-15", "a"));
    auto db = Db::open(path);
    db->put(QStringLiteral("items"), item(QStringLiteral("B"), "2024-01-15", "b"));
    EXPECT_FALSE(journalDamage(*db));
    db.reset();
    EXPECT_TRUE(Db::open(path)->row(QStringLiteral("items"), QStringLiteral("B")));
}

TEST(DbOpen, AnOpenStartedAheadIsTheJournalTheNextOpenTakes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kirro.db"));
    // No file exists yet, so the early start has to create the journal. The open below must take
    // that result and give a journal that accepts writes.
    Db::openAhead(path); // a new journal
    {
        auto db = Db::open(path);
        db->put(QStringLiteral("items"), item(QStringLiteral("i1"), "2024-01-15", QStringLiteral("kept")));
    }
    Db::openAhead(path);
    // A second request for the same path must not start another open or disturb the one under way.
    Db::openAhead(path); // started once
    auto db = Db::open(path);
    ASSERT_EQ(db->rows(QStringLiteral("items"), QStringLiteral("2024-01-15"), QStringLiteral("2024-01-15")).size(), 1);
    // Taken: the next open makes a connection of its own.
    auto again = Db::open(path);
    // db is still alive here, so two different addresses mean two separate connections. Had the
    // early open been handed out twice, both would share one object.
    EXPECT_NE(again.get(), db.get());
    EXPECT_EQ(again->rows(QStringLiteral("items"), QStringLiteral("2024-01-15"), QStringLiteral("2024-01-15")).size(), 1);
}

TEST(DbOpen, AnEmptyOrMissingFileStartsANewJournal)
{
    for (const bool empty : {true, false}) {
        SCOPED_TRACE(empty ? "empty" : "missing");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("kirro.db"));
        // Opening for writing is enough to create a file of zero bytes. It is closed at the end of
        // this block, before the journal opens it.
        if (empty) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        auto db = Db::open(path);
        EXPECT_TRUE(db->empty());
        db->put(QStringLiteral("items"), item(QStringLiteral("A"), "2024-01-15", "a"));
        // Closed first, so that the row below is read back from the file by a new connection.
        db.reset();
        EXPECT_TRUE(Db::open(path)->row(QStringLiteral("items"), QStringLiteral("A")));
    }
}

TEST(DbOpen, AJournalLeftOpenByACrashOpensWithItsLastWrites)
{
    // Copies of the files while the writer still holds them: the rows are
    // only in the write-ahead log.
    QTemporaryDir dir;
    // A second folder stands in for the disk after the crash. The original journal can then close
    // normally without touching the copied files.
    QTemporaryDir copy;
    const QString path = dir.filePath(QStringLiteral("kirro.db"));
    auto db = Db::open(path);
    db->put(QStringLiteral("items"), item(QStringLiteral("A"), "2024-01-15", "kept"));
    // The copy is made while db is still open. Closing it first would move the log into the main
    // file and remove the log, and there would be nothing left to recover.
    for (const QString& name : filesIn(dir.path()))
        ASSERT_TRUE(QFile::copy(dir.filePath(name), copy.filePath(name)));
    db.reset();
    // Guards the test itself: without a log in the copy, the row could be in the main file and the
    // reopening would prove nothing about recovery.
    ASSERT_TRUE(filesIn(copy.path()).contains(QStringLiteral("kirro.db-wal")));
    auto reopened = Db::open(copy.filePath(QStringLiteral("kirro.db")));
    const auto row = reopened->row(QStringLiteral("items"), QStringLiteral("A"));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->value("text"), "kept");
}

// Root writes any file, so these run as an ordinary user (see the cmake file).
TEST(DbOpenReadOnly, AReadOnlyFileOrFolderIsRefusedAndLeftAsItWas)
{
    // Permission bits do not stop root, so the opens below would succeed and the test would fail
    // for a reason that has nothing to do with the journal.
    if (geteuid() == 0) GTEST_SKIP() << "root may write any file; run without privileges";
    for (const bool folderOnly : {false, true}) {
        SCOPED_TRACE(folderOnly ? "read-only folder" : "read-only file");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("kirro.db"));
        {
            FakeClock clock(kNow);
            Db::open(path)->put(QStringLiteral("items"), item(QStringLiteral("A"), "2024-01-15", "a"));
        }
        const QByteArray before = hashOf(path);
        const QStringList files = filesIn(dir.path());
        // With the folder case the file itself stays writable, but SQLite cannot create its log
        // beside it. The execute bit stays set because without it the file could not be reached at
        // all. The two cases must be reported as different kinds.
        if (folderOnly) ASSERT_TRUE(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
        else ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner));
        try {
            Db::open(path);
            ADD_FAILURE() << "opened";
        } catch (const DbError& e) {
            EXPECT_EQ(e.kind, folderOnly ? DbError::Kind::folderReadOnly : DbError::Kind::readOnly) << e.what();
            EXPECT_EQ(e.path, path);
        }
        // The folder needs its write permission back, or the temporary directory could not delete
        // its contents when it goes out of scope.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        EXPECT_EQ(hashOf(path), before);
        EXPECT_EQ(filesIn(dir.path()), files);
    }
}

TEST_F(DbTest, PutUpsertsWithFreshStampAndDirtyFlag)
{
    db->put("items", item("A", "2024-01-15", "first"));
    const QString first = db->row("items", "A")->value("hlc").toString();
    // Cleared by hand so that the flag read after the second put can have come from that put
    // alone.
    db->execute("UPDATE items SET dirty = 0");
    Row second = item("A", "2024-01-16", "second");
    second["done"] = true;
    db->put("items", second);
    EXPECT_EQ(intOf(*db, "SELECT count(*) FROM items"), 1);
    const Row r = *db->row("items", "A");
    EXPECT_EQ(r.value("text"), "second");
    EXPECT_EQ(r.value("date"), "2024-01-16");
    EXPECT_EQ(r.value("done"), 1);
    EXPECT_EQ(r.value("dirty"), 1);
    // The fake clock has not moved between the two puts, so the larger stamp comes from the
    // counter and not from the time.
    EXPECT_GT(r.value("hlc").toString(), first);

    // A put without `deleted` revives a deleted row; one with it deletes.
    db->remove("items", "A");
    EXPECT_EQ(db->row("items", "A")->value("deleted"), 1);
    db->put("items", second);
    EXPECT_EQ(db->row("items", "A")->value("deleted"), 0);
    second["deleted"] = 1;
    db->put("items", second);
    EXPECT_EQ(db->row("items", "A")->value("deleted"), 1);
}

TEST_F(DbTest, PutTypesAndUnknownTables)
{
    db->put("food", {{"id", "F"}, {"date", "2024-01-15"}, {"meal", ""}, {"sort", "V"}, {"qty", ""}, {"name", "egg"},
                        {"kcal", 70}, {"protein", 6.5}});
    const Row r = *db->row("food", "F");
    // The value went in as an int and is read back as a 64-bit integer, the type in which whole
    // numbers leave the database.
    EXPECT_EQ(r.value("kcal").typeId(), QMetaType::LongLong);
    EXPECT_EQ(r.value("protein").toDouble(), 6.5);
    // A nullable column left out of the put is stored as NULL, not as 0.
    EXPECT_TRUE(r.value("fat").isNull());
    // The table name becomes part of the SQL text, where it cannot be bound as a parameter, so
    // names outside the set of row tables are refused. The meta table exists but is not one of
    // them.
    EXPECT_THROW(db->put("meta", {{"id", "x"}}), std::invalid_argument);
    EXPECT_THROW(db->put("items; DROP TABLE items", item("B", "2024-01-15", "b")), std::invalid_argument);
    // Notes are a known table but have no date column, so a range of dates makes no sense for
    // them.
    EXPECT_THROW(db->rows("notes", "a", "b"), std::invalid_argument);
    EXPECT_THROW(db->row("sqlite_master", "x"), std::invalid_argument);
    EXPECT_EQ(intOf(*db, "SELECT count(*) FROM items"), 0);
}

// A known table with a required column missing is a database error, unlike an unknown table, which
// is an invalid argument. The failed insert leaves no half-made row behind.
TEST_F(DbTest, MissingNotNullColumnFails)
{
    EXPECT_THROW(db->put("items", {{"id", "A"}, {"text", "no date"}}), DbError);
    EXPECT_EQ(intOf(*db, "SELECT count(*) FROM items"), 0);
}

TEST_F(DbTest, DeleteIsSoftAndLeavesMissingOrDeletedRowsAlone)
{
    db->put("items", item("A", "2024-01-15", "a"));
    db->remove("items", "A");
    const Row deleted = *db->row("items", "A");
    EXPECT_EQ(deleted.value("deleted"), 1);
    EXPECT_EQ(deleted.value("text"), "a");
    db->remove("items", "A");
    db->remove("items", "missing");
    // The whole row is compared, stamp included. Deleting a deleted row again must not give it a
    // new stamp, which would make it win over other devices' edits and be pushed once more.
    EXPECT_EQ(*db->row("items", "A"), deleted);
    EXPECT_EQ(intOf(*db, "SELECT count(*) FROM items"), 1);
}

// The data tells date order from sort order: by sort key alone the bytes G, V, l would give A, D,
// C. A and C share the first day of the range and D lies on the last, so both ends count as
// inside.
TEST_F(DbTest, RowsByDateRangeInSortOrder)
{
    db->put("items", item("C", "2024-01-15", "c", "l"));
    db->put("items", item("A", "2024-01-15", "a", "G"));
    db->put("items", item("B", "2024-01-14", "b", "z"));
    db->put("items", item("D", "2024-01-21", "d", "V"));
    db->put("items", item("E", "2024-01-22", "outside", "V"));
    db->put("items", item("F", "2024-01-16", "gone", "V"));
    db->remove("items", "F");
    QStringList ids;
    for (const Row& r : db->rows("items", "2024-01-15", "2024-01-21")) ids << r.value("id").toString();
    EXPECT_EQ(ids, (QStringList{"A", "C", "D"}));
    // The 16th is missing because its one row is deleted, while days outside the range asked for
    // above are present: dates() looks at the whole journal.
    EXPECT_EQ(db->dates(), (QSet<QString>{"2024-01-14", "2024-01-15", "2024-01-21", "2024-01-22"}));
}

TEST_F(DbTest, JournalRowsAreTheLiveRowsWithoutStampsOrFlags)
{
    db->put("items", item("C", "2024-01-15", "c", "l"));
    db->put("items", item("A", "2024-01-15", "a", "G"));
    db->put("items", item("B", "2024-01-16", "b", "V"));
    db->put("items", item("F", "2024-01-16", "gone", "V"));
    db->remove("items", "F");
    // The table has no text column, so this row exercises both the number and NULL values of
    // journalRows and the refusal of eachText further down.
    db->put("food", {{"id", "X"}, {"date", "2024-01-15"}, {"meal", ""}, {"sort", "V"}, {"qty", "2"}, {"name", "eggs"},
                        {"kcal", 140}, {"protein", 12.5}, {"carbs", QVariant()}, {"fat", QVariant()}, {"fiber", QVariant()}});
    db->put("training", {{"id", "T2"}, {"date", "2024-01-16"}, {"sort", "V"}, {"text", "Run 5km"}});
    db->put("training", {{"id", "T1"}, {"date", "2024-01-16"}, {"sort", "G"}, {"text", "Squat 3x5"}});
    // Sorts before T1 and lies one day before the range, so it must not turn up in any of the
    // listings.
    db->put("training", {{"id", "T0"}, {"date", "2024-01-14"}, {"sort", "G"}, {"text", "before the range"}});
    for (const char* table : {"items", "food", "training"}) {
        SCOPED_TRACE(table);
        const QList<Row> all = db->rows(table, "2024-01-15", "2024-01-21");
        const QList<Row> journal = db->journalRows(table, "2024-01-15", "2024-01-21");
        ASSERT_EQ(journal.size(), all.size());
        // columnsOf leaves out the id, which is added here. The list is sorted because a Row
        // returns its keys in sorted order.
        QStringList keys = *Db::columnsOf(table);
        keys << "id";
        keys.sort();
        for (qsizetype i = 0; i < all.size(); ++i) {
            // Comparing the full key list is what proves that stamp, deleted mark and dirty flag
            // are absent; the values alone would not show an extra key.
            EXPECT_EQ(journal[i].keys(), keys);
            for (const QString& k : keys) EXPECT_EQ(journal[i].value(k), all[i].value(k)) << k.toStdString();
        }
        // The same rows' dates and texts, where the table has texts.
        QStringList texts;
        const auto each = [&](QDate date, const QString& text) { texts << isoDate(date) + " " + text; };
        if (!keys.contains("text")) {
            EXPECT_THROW(db->eachText(table, "2024-01-15", "2024-01-21", each), std::invalid_argument);
            continue;
        }
        db->eachText(table, "2024-01-15", "2024-01-21", each);
        QStringList expected;
        for (const Row& r : all) expected << r.value("date").toString() + " " + r.value("text").toString();
        EXPECT_EQ(texts, expected);
        // Two empty lists would compare equal, so this makes sure that something was read: three
        // live items and two training rows lie in the range.
        EXPECT_GE(texts.size(), 2);
    }
    EXPECT_THROW(db->journalRows("notes", "a", "b"), std::invalid_argument);
    EXPECT_THROW(db->eachText("notes", "a", "b", [](QDate, const QString&) {}), std::invalid_argument);
}

TEST_F(DbTest, QueryValuesPerRowAndRepeatedNames)
{
    // Values that repeat, change type or go NULL between rows are each read
    // as they are; of two columns with one name the later one counts.
    const QList<Row> rows = db->query(QStringLiteral(
        "SELECT column1 AS v, column2 AS w, column2 AS v2 FROM (VALUES ('a', 1), (NULL, 'x'), ('a', 'x'), ('b', 2.5), "
        "('', NULL), (3, 'x'), ('a', 'y'))"));
    // The first column goes from text to NULL, back to a text seen before, then to an empty string
    // and a number. A reader that reuses the previous row's value or type would slip at one of
    // these steps.
    const QVariantList v{"a", QVariant(), "a", "b", "", qint64(3), "a"};
    const QVariantList w{qint64(1), "x", "x", 2.5, QVariant(), "x", "y"};
    ASSERT_EQ(rows.size(), v.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].keys(), (QStringList{"v", "v2", "w"}));
        EXPECT_EQ(rows[i].value("v"), v[i]);
        // The type is compared too, because QVariant comparison can convert: it keeps an empty
        // string apart from NULL and the number 3 apart from the text "3".
        EXPECT_EQ(rows[i].value("v").typeId(), v[i].typeId());
        EXPECT_EQ(rows[i].value("w"), w[i]);
        EXPECT_EQ(rows[i].value("v2"), w[i]);
    }
    // In the second row the later column is NULL. It must still replace the 3 of the first one,
    // giving a null value and not a leftover.
    const QList<Row> twice = db->query(QStringLiteral("SELECT 1 AS x, 'two' AS x UNION ALL SELECT 3, NULL"));
    ASSERT_EQ(twice.size(), 2);
    EXPECT_EQ(twice[0], (Row{{"x", "two"}}));
    EXPECT_EQ(twice[1], (Row{{"x", QVariant()}}));
}

TEST_F(DbTest, DirtyPagesAcrossTablesInOrder)
{
    db->transaction([&] {
        // Items and food are written in turn, so the order of the page cannot come from the order
        // of writing. The page takes tables one after another: 300 items, then the first 200 of
        // the 300 food rows, which makes the default limit of 500.
        for (int i = 0; i < 300; ++i) {
            db->put("items", item(QStringLiteral("I%1").arg(i), "2024-01-15", "x"));
            db->put("food", {{"id", QStringLiteral("F%1").arg(i)}, {"date", "2024-01-15"}, {"meal", ""}, {"sort", "V"},
                                {"qty", ""}, {"name", "egg"}});
        }
    });
    const QList<WireRow> page = db->dirty();
    ASSERT_EQ(page.size(), 500);
    int items = 0;
    for (const WireRow& w : page) items += w["table"] == "items";
    EXPECT_EQ(items, 300);
    EXPECT_EQ(page[299]["table"], "items");
    EXPECT_EQ(page[300]["table"], "food");
    EXPECT_EQ(db->dirty(200).size(), 200);
}

TEST_F(DbTest, WireRowShape)
{
    db->put("items", item("A", "2024-01-15", "a"));
    // Written past put() so that the stored value is plainly the integer 1. The dirty flag is left
    // as the put set it, and the row still appears in dirty().
    db->execute("UPDATE items SET done = 1");
    const WireRow w = db->dirty().first();
    std::vector<std::string> keys;
    for (auto it = w.begin(); it != w.end(); ++it) keys.push_back(it.key());
    // The order is part of the format: table and id first, then the table's columns, then stamp
    // and deleted mark. The dirty flag is local and does not travel.
    EXPECT_EQ(keys, (std::vector<std::string>{"table", "id", "date", "sort", "depth", "text", "done", "note", "hlc", "deleted"}));
    EXPECT_TRUE(w["done"].is_number_integer());
    EXPECT_EQ(w["done"], 1);
    EXPECT_EQ(w["note"], 0);
    EXPECT_EQ(w["deleted"], 0);
    EXPECT_TRUE(w["depth"].is_number_integer());

    // Built without a database. Carbs, fat and fiber are missing from the row and kcal is null,
    // and all four are written as null, so a receiver finds the same keys in every food row.
    const WireRow f = Db::wireRow("food", {{"id", "F"}, {"date", "2024-01-15"}, {"meal", ""}, {"sort", "V"}, {"qty", "2"},
                                              {"name", "egg"}, {"kcal", QVariant()}, {"protein", 12.5}, {"hlc", "h"},
                                              {"deleted", qint64(1)}, {"dirty", qint64(1)}});
    EXPECT_EQ(dumpJson(f), R"({"table":"food","id":"F","date":"2024-01-15","meal":"","sort":"V","qty":"2","name":"egg",)"
                           R"("kcal":null,"protein":12.5,"carbs":null,"fat":null,"fiber":null,"hlc":"h","deleted":1})");
}

TEST_F(DbTest, PushedClearsOnlyRowsUnchangedSinceRead)
{
    db->put("items", item("A", "2024-01-15", "a"));
    db->put("items", item("B", "2024-01-15", "b"));
    const QList<WireRow> page = db->dirty();
    // Moves time on, so that B's second stamp differs from the one the page was read with.
    // pushed() compares stamps and must leave B dirty, or the edit made during the push would not
    // be sent.
    clock.advance(5);
    db->put("items", item("B", "2024-01-15", "b changed during the push"));
    db->pushed(page);
    EXPECT_EQ(db->row("items", "A")->value("dirty"), 0);
    EXPECT_EQ(db->row("items", "B")->value("dirty"), 1);
    ASSERT_EQ(db->dirty().size(), 1);
    // Row A was clean at this point, so finding two rows means that its flag was set again.
    db->markAllDirty();
    EXPECT_EQ(db->dirty().size(), 2);
}

namespace {
// A journal file with six dirty items, I0 to I5 in rowid order.
std::unique_ptr<Db> sixItemsOnFile(const QString& path)
{
    // Returned open, with the rows in one transaction. The caller must create its fake clock first
    // and keep it alive as long as the journal.
    auto db = Db::open(path);
    db->transaction([&] {
        for (int i = 0; i < 6; ++i) db->put("items", item(QStringLiteral("I%1").arg(i), "2024-01-15", "x"));
    });
    return db;
}
} // namespace

// Pages of a push read on from where the last page began; any write in
// between, here or through another connection, must not hide a row that
// became dirty again before that point.
TEST(DbDirtyPages, RowsDirtiedAgainBehindThePageAreStillFound)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kirro.db"));
    FakeClock clock{kNow};
    auto db = sixItemsOnFile(path);
    const auto ids = [](const QList<WireRow>& page) {
        QStringList out;
        for (const WireRow& w : page) out << fromStd(w["id"].get<std::string>());
        return out.join(u' ');
    };
    // A page size of two leaves I4 and I5 unread when the edits begin. A reader that simply went
    // on from its last position would return those two and miss the rows changed behind it.
    QList<WireRow> page = db->dirty(2);
    ASSERT_EQ(ids(page), "I0 I1");
    db->pushed(page);
    page = db->dirty(2);
    ASSERT_EQ(ids(page), "I2 I3");
    db->pushed(page);

    // An edit of a row already pushed.
    clock.advance(5);
    // I0 was pushed and is clean. The edit makes it dirty behind the reading position, so the next
    // page has to begin with it and then go on to I4.
    db->put("items", item("I0", "2024-01-15", "edited"));
    page = db->dirty(2);
    EXPECT_EQ(ids(page), "I0 I4");
    db->pushed(page);

    // A raw write of the flag, as a direct writer could make.
    db->execute("UPDATE items SET dirty = 1 WHERE id = 'I1'");
    page = db->dirty(2);
    EXPECT_EQ(ids(page), "I1 I5");
    db->pushed(page);
    EXPECT_TRUE(db->dirty().isEmpty());

    // Another connection to the same file.
    sqlite3* other = nullptr;
    // A connection of its own, whose changes the journal's connection does not count among its own
    // writes.
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "UPDATE items SET dirty = 1 WHERE id = 'I2'", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    EXPECT_EQ(ids(db->dirty()), "I2");
}

// Texts reach the wire and the database byte for byte, and texts that are
// not well-formed UTF-8 are mended on the way out as before.
TEST_F(DbTest, WireTextsKeepTheirBytes)
{
    // Covers a byte order mark in the middle, a character outside the basic plane, a noncharacter
    // and an embedded zero, which would cut the text short wherever it is handled as a C string.
    const QString odd = QStringLiteral("start\uFEFF, \U0001F600 and \uFFFF, a\u0000b");
    db->put("items", item("A", "2024-01-15", odd));
    // The byte ff cannot occur in UTF-8. On the wire it becomes the replacement character, whose
    // bytes are EF BF BD, and its neighbours a and b stay.
    db->execute("INSERT INTO items (id, date, sort, text, hlc) VALUES ('B', '2024-01-15', 'V', CAST(x'61ff62' AS TEXT), 'h')");
    const QList<WireRow> page = db->dirty();
    ASSERT_EQ(page.size(), 2);
    EXPECT_EQ(page[0]["text"].get<std::string>(), toStd(odd));
    // The literal is in two pieces because a b straight after \xBD would be read as another
    // hexadecimal digit.
    EXPECT_EQ(page[1]["text"].get<std::string>(), "a\xEF\xBF\xBD" "b");

    // Sends the first row on to a second database, so the text makes the full trip from store to
    // wire and back to store.
    auto other = Db::inMemory();
    WireRow w = page[0];
    w["hlc"] = toStd(stamp(kNow + 10));
    other->pull({w});
    EXPECT_EQ(other->row("items", "A")->value("text").toString(), odd);
}

// The push's body is written straight from the rows; it must be the text
// dumpJson writes of the same page, in every table and for every kind of
// value, so the server and other devices see no difference.
TEST_F(DbTest, DirtyPageIsTheTextOfTheDirtyRows)
{
    // Mixes characters that JSON has to escape, such as quotes, backslash and control characters,
    // with others that may stand as they are. The fast writer must choose the same form for each
    // as dumpJson does.
    const QString odd = QStringLiteral("\"quoted\" back\\slash \b\f\n\r\t \u0001\u001f\u007f \u00e9\U0001F600 \uFEFF a\u0000b");
    db->put("items", item("A", "2024-01-15", odd));
    db->put("items", item(QStringLiteral("\uFEFFbom first"), "2024-01-15", QStringLiteral("\uFEFFx")));
    db->execute("INSERT INTO items (id, date, sort, depth, text, done, note, hlc) "
                "VALUES ('B', '2024-01-15', 'V', 3, CAST(x'61ff62' AS TEXT), 'yes', 1, 'h')");
    // A blob in a text column. Like row B it is inserted without naming the dirty column, and it
    // is among the nine rows counted below, so new rows are dirty by default.
    db->execute("INSERT INTO items (id, date, sort, text, hlc) VALUES ('C', '2024-01-15', 'V', x'6162', 'h')");
    db->put("food", {{"id", "F"}, {"date", "2024-01-15"}, {"meal", "lunch"}, {"sort", "V"}, {"qty", "2"}, {"name", "egg"},
                        {"kcal", 140}, {"protein", 12.5}, {"carbs", 0.1}, {"fat", 3.0}, {"fiber", 1e20}});
    // Numbers whose text form is easy to get wrong: negative zero, a fraction without an end and a
    // very small value. Fiber is left out and has to appear as null.
    db->put("food", {{"id", "G"}, {"date", "2024-01-16"}, {"meal", ""}, {"sort", "V"}, {"qty", ""}, {"name", "tea"},
                        {"kcal", QVariant()}, {"protein", -0.0}, {"carbs", 1.0 / 3}, {"fat", 2e-9}});
    db->put("training", {{"id", "T"}, {"date", "2024-01-15"}, {"sort", "V"}, {"text", "run\n5 km"}});
    db->put("notes", {{"id", "2024-W03"}, {"text", odd}});
    db->put("settings", {{"id", "theme"}, {"value", R"({"dark":true})"}});
    // Deleted rows are part of a push as well, since that is how other devices learn of the
    // deletion.
    db->remove("training", "T");

    // The nine rows are four items, two foods and one each of training, notes and settings. A
    // limit of 3 ends inside the items, 5 ends after the first food row, and 500 takes everything.
    for (const int limit : {500, 3, 5}) {
        const Db::PushPage page = db->dirtyPage(limit);
        const QList<WireRow> rows = db->dirty(limit);
        // The expected body is built the slow way, row by row through JSON objects, to compare
        // with the text written straight from the database.
        OJson body{{"rows", OJson::array()}};
        for (const WireRow& w : rows) body["rows"].push_back(w);
        EXPECT_EQ(page.body, dumpJson(body)) << limit;
        ASSERT_EQ(page.keys.size(), size_t(rows.size())) << limit;
    }
    EXPECT_EQ(db->dirtyPage().keys.size(), 9u);
    // A page without rows is still a complete JSON body.
    EXPECT_EQ(db->dirtyPage(0).body, R"({"rows":[]})");
}

// A pushed page clears its rows whether or not anything was written since
// it was read, and never a row whose stamp changed or that was not in it.
TEST(DbDirtyPages, PushedPageClearsOnlyItsRowsUnchangedSinceRead)
{
    // The function between runs after the page is read and before it is reported as pushed.
    // wantDirty lists what must be dirty afterwards, written as table and id.
    struct Case {
        const char* name;
        std::function<void(Db&, FakeClock&, const QString& path)> between;
        const char* wantDirty;
    };
    const Case cases[] = {
        {"nothing written", [](Db&, FakeClock&, const QString&) {}, ""},
        {"a row of the page edited",
            [](Db& db, FakeClock& clock, const QString&) {
                clock.advance(5);
                db.put("items", item("I2", "2024-01-15", "edited"));
            },
            "items:I2"},
        {"a clean row between the page's rows dirtied",
            [](Db& db, FakeClock&, const QString&) { db.execute("UPDATE items SET dirty = 1 WHERE id = 'I1'"); },
            "items:I1"},
        {"a row of another table added",
            [](Db& db, FakeClock&, const QString&) { db.put("notes", {{"id", "2024-W03"}, {"text", "n"}}); },
            "notes:2024-W03"},
        {"a clean row dirtied through another connection",
            [](Db&, FakeClock&, const QString& path) {
                sqlite3* other = nullptr;
                ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &other), SQLITE_OK);
                ASSERT_EQ(sqlite3_exec(other, "UPDATE items SET dirty = 1 WHERE id = 'I3'", nullptr, nullptr, nullptr), SQLITE_OK);
                sqlite3_close(other);
            },
            "items:I3"},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("kirro.db"));
        FakeClock clock{kNow};
        auto db = sixItemsOnFile(path);
        db->put("food", {{"id", "F"}, {"date", "2024-01-15"}, {"meal", ""}, {"sort", "V"}, {"qty", ""}, {"name", "egg"}});
        // Leaves gaps in the page: it holds I0, I2, I4, I5 and F. Clearing a run of rows from
        // first to last would also clear I1 or I3 when one of them turns dirty in the meantime.
        db->execute("UPDATE items SET dirty = 0 WHERE id IN ('I1', 'I3')");
        const Db::PushPage page = db->dirtyPage();
        ASSERT_EQ(page.keys.size(), 5u) << c.name;
        c.between(*db, clock, path);
        db->pushed(page);
        // Read back through dirty(), so the rows found are those that the next push would send.
        QStringList dirty;
        for (const WireRow& w : db->dirty())
            dirty << fromStd(w["table"].get<std::string>() + ":" + w["id"].get<std::string>());
        EXPECT_EQ(dirty.join(u' '), QString::fromLatin1(c.wantDirty)) << c.name;
    }
}

// A push reads its next pages while earlier ones are still out: pages read
// with one cursor never repeat a row, rows still out are not taken for clean,
// and each page clears only its own unchanged rows, in any order.
TEST(DbDirtyPages, PagesReadAheadAreDisjointAndClearInAnyOrder)
{
    const auto ids = [](const Db::PushPage& page) {
        std::string out;
        for (const Db::PushPage::Key& k : page.keys) out += (out.empty() ? "" : " ") + k.id;
        return out;
    };
    for (const bool edit : {false, true}) {
        FakeClock clock{kNow};
        auto db = Db::inMemory();
        // Seven items and a note fill pages of three as 3, 3 and 2. The last page runs across the
        // end of one table into the next.
        for (int i = 0; i < 7; ++i) db->put("items", item(QStringLiteral("I%1").arg(i), "2024-01-15", "t"));
        db->put("notes", {{"id", "2024-W03"}, {"text", "n"}});
        // The cursor carries the reading position from page to page. The pages before it are still
        // unconfirmed and their rows still dirty, so without it the second read would return I0 to
        // I2 again.
        Db::PushCursor cursor;
        const Db::PushPage p1 = db->dirtyPage(3, &cursor);
        const Db::PushPage p2 = db->dirtyPage(3, &cursor);
        const Db::PushPage p3 = db->dirtyPage(3, &cursor);
        EXPECT_EQ(ids(p1), "I0 I1 I2");
        EXPECT_EQ(ids(p2), "I3 I4 I5");
        EXPECT_EQ(ids(p3), "I6 2024-W03");
        EXPECT_TRUE(db->dirtyPage(3, &cursor).keys.empty());
        // I4 belongs to the second page, which has been read but not confirmed. Its new stamp must
        // keep it dirty when that page is reported.
        if (edit) {
            clock.advance(5);
            db->put("items", item("I4", "2024-01-15", "edited"));
        }
        // The middle page is confirmed first, then the last and the first, as replies may arrive
        // in any order.
        db->pushed(p2);
        // The first page is still out: a read from the start finds it.
        EXPECT_EQ(ids(db->dirtyPage()), edit ? "I0 I1 I2 I4 I6 2024-W03" : "I0 I1 I2 I6 2024-W03") << edit;
        db->pushed(p3);
        db->pushed(p1);
        EXPECT_EQ(ids(db->dirtyPage()), edit ? "I4" : "") << edit;
    }
}

TEST_F(DbTest, PullIsLastWriterWinsAndLocalWinsTies)
{
    db->put("items", item("A", "2024-01-15", "local"));
    const QString local = db->row("items", "A")->value("hlc").toString();
    // The remote stamps below are set relative to the local one, so "older" and "newer" hold
    // whatever the clock gave.
    const qint64 localMs = Hlc::parse(local).first;

    struct Case {
        const char* name;
        QString stamp;
        const char* wantText;
        qint64 wantDirty;
    };
    // Same stamp text as local (ties keep local), older, then newer.
    const Case cases[] = {
        {"tie", local, "local", 1},
        {"older", stamp(localMs - 1, 9), "local", 1},
        {"newer", stamp(localMs + 1), "remote", 0},
    };
    // The cases run in order against the same row. The first two must leave it alone, or the last
    // would no longer start from the local text. The older stamp has counter 9, which shows that
    // the milliseconds are compared before the counter.
    for (const Case& c : cases) {
        db->pull({wireItem("A", "2024-01-15", "remote", c.stamp)});
        const Row r = *db->row("items", "A");
        EXPECT_EQ(r.value("text"), c.wantText) << c.name;
        EXPECT_EQ(r.value("dirty"), c.wantDirty) << c.name;
    }
    // The winning row keeps the stamp it arrived with. A fresh local stamp would make the copy
    // look newer than its source.
    EXPECT_EQ(db->row("items", "A")->value("hlc"), stamp(localMs + 1));
}

TEST_F(DbTest, PullReportsChangedKeysIncludingTheOldDateOfAMovedRow)
{
    db->put("items", item("A", "2024-01-14", "a"));
    QList<QSet<QString>> seen;
    db->onPulled = [&](const QSet<QString>& keys) { seen << keys; };
    // Dated rows report their day, and a moved row both its old and its new day, so that views of
    // either can be refreshed. Settings and notes report table and id. The deleted mark is
    // accepted as a number and as a boolean.
    const QSet<QString> keys = db->pull({
        wireItem("A", "2024-01-15", "moved", stamp(kNow + 10)),
        WireRow{{"table", "settings"}, {"id", "kcalGoal"}, {"value", "2100"}, {"hlc", toStd(stamp(kNow + 10))}, {"deleted", 0}},
        WireRow{{"table", "notes"}, {"id", "2024-W03"}, {"text", "n"}, {"hlc", toStd(stamp(kNow + 10))}, {"deleted", false}},
        WireRow{{"table", "training"}, {"id", "T"}, {"date", "2024-01-20"}, {"sort", "V"}, {"text", "run"},
            {"hlc", toStd(stamp(kNow + 10))}, {"deleted", true}},
    });
    EXPECT_EQ(keys, (QSet<QString>{"2024-01-14", "2024-01-15", "settings:kcalGoal", "notes:2024-W03", "2024-01-20"}));
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen.first(), keys);
    EXPECT_EQ(db->row("training", "T")->value("deleted"), 1);
    EXPECT_EQ(db->row("training", "T")->value("dirty"), 0);

    // Nothing applied: no callback.
    db->pull({wireItem("A", "2024-01-15", "moved", stamp(kNow + 10))});
    EXPECT_EQ(seen.size(), 1);
}

// New rows and rows already here mixed in one page, in an order that has a
// new row tried before each row already here and after it.
TEST_F(DbTest, APageMixingNewAndStoredRowsKeepsTheRulesOfEach)
{
    db->put("items", item("OLD", "2024-01-14", "local old"));
    db->put("items", item("TIE", "2024-01-16", "local tie"));
    const QString tie = db->row("items", "TIE")->value("hlc").toString();
    const QString newer = stamp(kNow + 10);
    // N1 comes twice. The second has the earlier stamp, kNow + 5 against kNow + 10, and loses to
    // the row inserted moments before from the same page. Its day, the 22nd, is therefore not
    // among the keys, and neither is the 17th of the losing tie.
    const QSet<QString> keys = db->pull({
        wireItem("N1", "2024-01-20", "new 1", newer),
        wireItem("OLD", "2024-01-15", "moved", newer),
        wireItem("TIE", "2024-01-17", "remote tie", tie),
        wireItem("N2", "2024-01-21", "new 2", newer),
        wireItem("N3", "2024-01-21", "new 3", newer),
        wireItem("N1", "2024-01-22", "new 1 again", stamp(kNow + 5)),
    });
    EXPECT_EQ(keys, (QSet<QString>{"2024-01-20", "2024-01-14", "2024-01-15", "2024-01-21"}));
    struct Want {
        const char* id;
        const char* text;
        qint64 dirty;
    };
    const Want wants[] = {
        {"N1", "new 1", 0}, {"OLD", "moved", 0}, {"TIE", "local tie", 1}, {"N2", "new 2", 0}, {"N3", "new 3", 0}};
    for (const Want& w : wants) {
        const std::optional<Row> r = db->row("items", w.id);
        ASSERT_TRUE(r) << w.id;
        EXPECT_EQ(r->value("text"), w.text) << w.id;
        EXPECT_EQ(r->value("dirty"), w.dirty) << w.id;
    }
    EXPECT_EQ(db->row("items", "OLD")->value("date"), "2024-01-15");
}

TEST_F(DbTest, PullRaisesTheClockPastPulledStamps)
{
    const qint64 hourAhead = kNow + 3600000;
    db->pull({wireItem("A", "2024-01-15", "remote", stamp(hourAhead, 7)),
        WireRow{{"table", "unknown"}, {"id", "x"}, {"hlc", toStd(stamp(hourAhead + 5))}}});
    // The fake clock still stands at kNow, an hour behind the pulled stamp. The new stamp keeps
    // the pulled milliseconds and goes from counter 7 to 8. The row of the unknown table was 5 ms
    // further on and has not moved the clock.
    db->put("items", item("B", "2024-01-15", "b"));
    EXPECT_EQ(db->row("items", "B")->value("hlc"), Hlc::format(hourAhead, 8, db->clock().node()));
    // A row that loses still raises the clock.
    db->pull({wireItem("B", "2024-01-15", "old", stamp(hourAhead + 100))});
    db->put("items", item("C", "2024-01-15", "c"));
    EXPECT_GT(db->row("items", "C")->value("hlc").toString(), stamp(hourAhead + 100));
}

TEST_F(DbTest, PullSkipsUnknownTablesAndRowsWithoutAValidDate)
{
    // The three bad dates are a day the calendar does not have, a word, and a number where text is
    // expected. None of them stops the valid row at the end from being stored.
    const QSet<QString> keys = db->pull({
        WireRow{{"table", "secrets"}, {"id", "x"}, {"hlc", toStd(stamp(kNow))}},
        wireItem("BAD1", "2024-02-30", "no such day", stamp(kNow)),
        wireItem("BAD2", "someday", "not a date", stamp(kNow)),
        WireRow{{"table", "food"}, {"id", "BAD3"}, {"date", 20240115}, {"sort", "V"}, {"hlc", toStd(stamp(kNow))}, {"deleted", 0}},
        wireItem("GOOD", "2024-01-15", "kept", stamp(kNow)),
    });
    EXPECT_EQ(keys, QSet<QString>{"2024-01-15"});
    EXPECT_EQ(intOf(*db, "SELECT count(*) FROM items"), 1);
    EXPECT_EQ(intOf(*db, "SELECT count(*) FROM food"), 0);
    EXPECT_TRUE(db->row("items", "GOOD"));
}

TEST_F(DbTest, RowsThatCannotBeTakenAreLeftOutAndTheRestGoesIn)
{
    // Starts from a row that would be accepted and spoils one key, so a refusal can be traced to
    // that key. A discarded JSON value serves as the sign to remove the key instead of setting it.
    auto with = [](const char* key, const OJson& value) {
        WireRow w = wireItem("B", "2024-01-15", "b", stamp(kNow));
        if (value.is_discarded())
            w.erase(key);
        else
            w[key] = value;
        return w;
    };
    const OJson gone(OJson::value_t::discarded);
    const QList<WireRow> bad = {
        WireRow(5),
        with("hlc", 5),
        with("hlc", gone),
        with("hlc", "1734000000000-0-otherdevic"),           // counter not four digits
        with("hlc", "10000000000000-0000-otherdevic"),       // fourteen digits sort below every stamp
        with("hlc", toStd(stamp(kNow + 2 * Db::kMaxDriftMs))), // far ahead of this clock
        with("sort", nullptr),
        with("sort", 3),
        with("text", gone),
        with("depth", "1"),
        with("done", "yes"),
        with("id", ""),
        with("id", 7),
        with("date", "2024-02-30"),
        WireRow{{"table", "notes"}, {"id", "2024-W03"}, {"text", nullptr}, {"hlc", toStd(stamp(kNow))}},
        WireRow{{"table", "settings"}, {"id", "kcalGoal"}, {"value", 2100}, {"hlc", toStd(stamp(kNow))}},
    };
    // The bad rows come first, so their positions in the batch are 0 to 15. The good row is 16 and
    // the row of the unknown table 17, and neither may appear in the list of skipped rows.
    QList<WireRow> batch = bad;
    batch.append(wireItem("GOOD", "2024-01-15", "kept", stamp(kNow)));
    batch.append(WireRow{{"table", "unknown"}, {"id", "x"}, {"hlc", toStd(stamp(kNow))}});
    QList<qsizetype> skipped;
    const QSet<QString> keys = db->pull(batch, &skipped);

    QList<qsizetype> all;
    for (qsizetype i = 0; i < bad.size(); ++i) all << i;
    // Rows of a table this journal does not know are not counted as bad.
    EXPECT_EQ(skipped, all);
    EXPECT_EQ(keys, QSet<QString>{"2024-01-15"});
    EXPECT_EQ(intOf(*db, "SELECT count(*) FROM items"), 1);
    EXPECT_EQ(intOf(*db, "SELECT count(*) FROM notes") + intOf(*db, "SELECT count(*) FROM settings"), 0);
    // None of them moved the clock.
    db->put("items", item("C", "2024-01-15", "c"));
    // The good row was stamped kNow with counter 0, so the next local stamp is kNow with counter
    // 1. Had the refused stamp far ahead been taken in, the milliseconds here would be larger.
    EXPECT_EQ(db->row("items", "C")->value("hlc"), Hlc::format(kNow, 1, db->clock().node()));
}

TEST_F(DbTest, ANoteRowWithADateThatIsNotTextIsLeftOutNotThrownOn)
{
    // Notes have no date column, but the row carries a numeric date all the same. The items after
    // it share and change days, so a pull that stumbled over the first row would show in their
    // count or in the reported days.
    const QList<WireRow> batch = {
        WireRow{{"table", "notes"}, {"id", "2024-W03"}, {"text", "n"}, {"date", 5}, {"hlc", toStd(stamp(kNow))}},
        wireItem("A1", "2024-01-15", "a", stamp(kNow)),
        wireItem("B1", "2024-01-16", "b", stamp(kNow)),
        wireItem("A2", "2024-01-15", "a again", stamp(kNow)),
    };
    QList<qsizetype> skipped;
    QSet<QString> keys;
    // The ASSERT form ends the test on a throw, as the checks below would otherwise look at an
    // empty result.
    ASSERT_NO_THROW(keys = db->pull(batch, &skipped));
    EXPECT_EQ(skipped, QList<qsizetype>{0});
    EXPECT_EQ(keys, (QSet<QString>{"2024-01-15", "2024-01-16"}));
    EXPECT_EQ(intOf(*db, "SELECT count(*) FROM items"), 3);
    EXPECT_FALSE(db->row("notes", "2024-W03"));
}

TEST_F(DbTest, PulledTextsAndDepthsAreHeldToTheJournalsLimits)
{
    WireRow big = wireItem("B", "2024-01-15", "", stamp(kNow));
    // A surrogate pair straddles the limit: it goes whole.
    big["text"] = toStd(QString(kMaxRowText - 1, QChar('a')) + QString::fromUtf8("\xF0\x9F\x98\x80") + QStringLiteral("tail"));
    big["depth"] = 1000;
    WireRow notes{{"table", "notes"}, {"id", "2024-W03"}, {"text", std::string(kMaxNotesText + 10, 'n')}, {"hlc", toStd(stamp(kNow))}};
    db->pull({big, notes});
    const Row r = *db->row("items", "B");
    // The emoji takes two UTF-16 units, at the last allowed position and the one after it. Keeping
    // its first half would leave a broken character, so the text ends one unit short of the limit.
    EXPECT_EQ(r.value("text").toString(), QString(kMaxRowText - 1, QChar('a')));
    EXPECT_EQ(r.value("depth").toInt(), kMaxDepth);
    // Ten characters too many in plain ASCII, so here the cut falls exactly on the limit.
    EXPECT_EQ(db->row("notes", "2024-W03")->value("text").toString().size(), kMaxNotesText);
}

TEST(DbClock, AStoredStampFarAheadDoesNotDragTheClockOnOpen)
{
    QTemporaryDir dir;
    const QString file = QDir(dir.path()).filePath("kirro.db");
    // Declared outside the block, so both sessions run at the same time of day.
    FakeClock clock(kNow);
    {
        auto db = Db::open(file);
        db->put("items", item("A", "2024-01-15", "a"));
        // Written before pulls were bounded.
        db->execute("UPDATE items SET hlc = ? WHERE id = 'A'", {stamp(9999999999999, 9999)});
        // A stamp a little ahead of the clock that does have to count. It shows that the reopened
        // clock passes over the stamp far ahead and does not ignore stored stamps altogether.
        db->execute("INSERT INTO notes (id, text, hlc, deleted, dirty) VALUES ('2024-W03', 'n', ?, 0, 0)", {stamp(kNow + 5)});
    }
    auto db = Db::open(file);
    db->put("items", item("B", "2024-01-15", "b"));
    // Past the largest sane stamp, and of the same width as every other.
    EXPECT_EQ(db->row("items", "B")->value("hlc"), Hlc::format(kNow + 5, 1, db->clock().node()));
}

// The clock starts above every sane stored stamp however the file is opened
// (read beside the open on a worker, started at open or by the clock's
// first use, or at open after a crash or from a file not yet in write-ahead
// mode), whatever uses it first, and a stamp far ahead
// or of another width still does not drag it along.
TEST(DbClock, TheFirstUseOfTheClockAfterOpenIsAboveEveryStoredStamp)
{
    // The state in which the file is found: closed normally, copied with its log while still open,
    // or switched back to a rollback journal.
    enum class Left { closed, crashed, rollbackJournal };
    struct File {
        Left left;
        const char* name;
        Db::CheckStart start = Db::CheckStart::atOpen;
    };
    const File files[] = {{Left::closed, "closed"},
        {Left::closed, "closed, its check left to be asked for", Db::CheckStart::whenAsked},
        {Left::crashed, "left by a crash"}, {Left::rollbackJournal, "not in WAL mode"}};
    // What is done first with the reopened journal. The expected counter is 3 if the clock is just
    // read, since the largest stored stamp has counter 3, and 4 if one new stamp has been issued.
    struct FirstUse {
        const char* name;
        // The stamp the clock is at once this has run.
        std::function<QString(Db&)> run;
        // Its counter past the largest stored stamp's.
        int counter;
    };
    const FirstUse uses[] = {
        {"a put", [](Db& db) {
             db.put("items", item("NEW", "2024-01-16", "new"));
             return db.row("items", "NEW")->value("hlc").toString();
         }, 4},
        {"a removal", [](Db& db) {
             db.remove("items", "A");
             return db.row("items", "A")->value("hlc").toString();
         }, 4},
        {"a read of the clock",
         [](Db& db) { return Hlc::format(db.clock().lastMs(), db.clock().counter(), db.clock().node()); }, 3},
        {"a pull of an older row", [](Db& db) {
             db.pull({wireItem("P", "2024-01-16", "pulled", stamp(kNow - 10))});
             db.put("items", item("NEW", "2024-01-16", "new"));
             return db.row("items", "NEW")->value("hlc").toString();
         }, 4},
    };
    for (const auto& [left, fileName, start] : files) {
        for (const FirstUse& use : uses) {
            SCOPED_TRACE(std::string(fileName) + ", " + use.name);
            QTemporaryDir dir;
            QTemporaryDir copy;
            QString path = dir.filePath(QStringLiteral("kirro.db"));
            FakeClock clock(kNow);
            {
                auto db = Db::open(path);
                db->put("items", item("A", "2024-01-15", "a"));
                db->put("food", {{"id", "F"}, {"date", "2024-01-15"}, {"meal", "Lunch"}, {"sort", "V"}, {"qty", ""}, {"name", "soup"}});
                db->put("training", {{"id", "T"}, {"date", "2024-01-15"}, {"sort", "V"}, {"text", "Run"}});
                // The largest sane stamp sits in a table read late; the
                // others are far ahead or of another width.
                db->execute("UPDATE items SET hlc = ?", {stamp(kNow + 2)});
                // The stamp that must win: 5 ms ahead of the clock with counter 3. The items lie
                // below it at 2 ms, the training row lies beyond the allowed drift, and the
                // settings row has fourteen digits instead of thirteen.
                db->execute("UPDATE food SET hlc = ?", {stamp(kNow + 5, 3)});
                db->execute("UPDATE training SET hlc = ?", {stamp(kNow + 2 * Db::kMaxDriftMs)});
                db->execute("INSERT INTO settings (id, value, hlc, deleted, dirty) VALUES ('k', '1', ?, 0, 0)",
                    {QStringLiteral("99999999999999-0000-otherdevic")});
                // The copy has to be made inside this block, while the log still exists; closing
                // the journal at the end of the block would fold it into the main file.
                if (left == Left::crashed) {
                    for (const QString& name : filesIn(dir.path()))
                        ASSERT_TRUE(QFile::copy(dir.filePath(name), copy.filePath(name)));
                    ASSERT_TRUE(filesIn(copy.path()).contains(QStringLiteral("kirro.db-wal")));
                }
            }
            if (left == Left::crashed) path = copy.filePath(QStringLiteral("kirro.db"));
            // Runs after the journal has closed, because SQLite cannot leave write-ahead mode
            // while another connection holds the file.
            if (left == Left::rollbackJournal) sqliteFile(path, "PRAGMA journal_mode = DELETE");
            auto db = Db::open(path, start);
            const QString at = use.run(*db);
            // The stamp must carry this journal's own node although the largest stored one came
            // from another device.
            EXPECT_EQ(at, Hlc::format(kNow + 5, use.counter, *db->meta("node")));
            EXPECT_FALSE(journalDamage(*db));
        }
    }
}

TEST_F(DbTest, ThrowingTransactionLeavesNothing)
{
    db->put("items", item("KEEP", "2024-01-15", "keep"));
    // An insert, a write to a second table and a deletion precede the throw, so the rollback has
    // to undo all three kinds of change. The exception then reaches the caller with its own type.
    EXPECT_THROW(db->transaction([&] {
        db->put("items", item("A", "2024-01-15", "a"));
        db->put("notes", {{"id", "2024-W03"}, {"text", "n"}});
        db->remove("items", "KEEP");
        throw std::runtime_error("body failed");
    }),
        std::runtime_error);
    EXPECT_EQ(intOf(*db, "SELECT count(*) FROM items"), 1);
    EXPECT_EQ(db->row("items", "KEEP")->value("deleted"), 0);
    EXPECT_FALSE(db->row("notes", "2024-W03"));
    // The connection is usable afterwards.
    db->transaction([&] { db->put("items", item("B", "2024-01-15", "b")); });
    EXPECT_TRUE(db->row("items", "B"));
}

TEST_F(DbTest, MetaNotesWeeksAndEmptiness)
{
    EXPECT_TRUE(db->empty());
    EXPECT_FALSE(db->meta("cursor"));
    db->setMeta("cursor", "0");
    db->setMeta("cursor", "42");
    EXPECT_EQ(db->meta("cursor"), "42");
    // The meta table holds a cursor by now, yet the journal still counts as empty, since just the
    // tables of journal rows are looked at.
    EXPECT_TRUE(db->empty()); // meta does not count

    db->put("notes", {{"id", "2024-W03"}, {"text", "week"}});
    db->put("notes", {{"id", "2024-W04"}, {"text", ""}});
    db->put("notes", {{"id", "2024-W05"}, {"text", "gone"}});
    db->remove("notes", "2024-W05");
    // W04 has an empty text and W05 is deleted, so neither counts as a week with notes.
    EXPECT_EQ(db->noteWeeks(), QSet<QString>{"2024-W03"});
    // Removes the rows for good, past the soft deletion, and leaves the deleted W05 as the
    // journal's one row.
    db->execute("DELETE FROM notes WHERE id != '2024-W05'");
    EXPECT_FALSE(db->empty()); // a deleted row is still a row
}
