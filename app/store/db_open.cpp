// Opening a journal: the schema, the checks of an existing file (its
// header and tables at once, every page on a worker beside the start) and
// the clock set up above the stored stamps.
#include "store/db.h"
#include "store/db_check.h"

#include "base/clock.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <sqlite3.h>
#ifdef __linux__
#include <sys/resource.h>
#endif

namespace kirro {

namespace {

// The streak's summary in meta ("streak": its last day first) holds for the
// training rows up to that day. Every write of such a row drops it in the
// same statement, whichever path or program makes the write.
const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS items (
  id TEXT PRIMARY KEY,
  date TEXT NOT NULL,
  sort TEXT NOT NULL,
  depth INTEGER NOT NULL DEFAULT 0,
  text TEXT NOT NULL DEFAULT '',
  done INTEGER NOT NULL DEFAULT 0,
  note INTEGER NOT NULL DEFAULT 0,
  hlc TEXT NOT NULL,
  deleted INTEGER NOT NULL DEFAULT 0,
  dirty INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX IF NOT EXISTS items_date ON items(date);
CREATE TABLE IF NOT EXISTS food (
  id TEXT PRIMARY KEY,
  date TEXT NOT NULL,
  meal TEXT NOT NULL DEFAULT '',
  sort TEXT NOT NULL,
  qty TEXT NOT NULL DEFAULT '',
  name TEXT NOT NULL DEFAULT '',
  kcal INTEGER,
  protein REAL,
  carbs REAL,
  fat REAL,
  fiber REAL,
  hlc TEXT NOT NULL,
  deleted INTEGER NOT NULL DEFAULT 0,
  dirty INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX IF NOT EXISTS food_date ON food(date);
CREATE TABLE IF NOT EXISTS training (
  id TEXT PRIMARY KEY,
  date TEXT NOT NULL,
  sort TEXT NOT NULL,
  text TEXT NOT NULL DEFAULT '',
  hlc TEXT NOT NULL,
  deleted INTEGER NOT NULL DEFAULT 0,
  dirty INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX IF NOT EXISTS training_date ON training(date);
CREATE TABLE IF NOT EXISTS notes (
  id TEXT PRIMARY KEY,
  text TEXT NOT NULL DEFAULT '',
  hlc TEXT NOT NULL,
  deleted INTEGER NOT NULL DEFAULT 0,
  dirty INTEGER NOT NULL DEFAULT 1
);
CREATE TABLE IF NOT EXISTS settings (
  id TEXT PRIMARY KEY,
  value TEXT NOT NULL DEFAULT 'null',
  hlc TEXT NOT NULL,
  deleted INTEGER NOT NULL DEFAULT 0,
  dirty INTEGER NOT NULL DEFAULT 1
);
CREATE TABLE IF NOT EXISTS meta (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE TRIGGER IF NOT EXISTS training_streak_insert AFTER INSERT ON training
WHEN NEW.date <= (SELECT substr(value, 1, 10) FROM meta WHERE key = 'streak')
BEGIN DELETE FROM meta WHERE key = 'streak'; END;
CREATE TRIGGER IF NOT EXISTS training_streak_update AFTER UPDATE OF id, date, sort, text, deleted ON training
WHEN OLD.date <= (SELECT substr(value, 1, 10) FROM meta WHERE key = 'streak')
  OR NEW.date <= (SELECT substr(value, 1, 10) FROM meta WHERE key = 'streak')
BEGIN DELETE FROM meta WHERE key = 'streak'; END;
CREATE TRIGGER IF NOT EXISTS training_streak_delete AFTER DELETE ON training
WHEN OLD.date <= (SELECT substr(value, 1, 10) FROM meta WHERE key = 'streak')
BEGIN DELETE FROM meta WHERE key = 'streak'; END;
)sql";

} // namespace

namespace {

// The read-only way into an existing file. Without a write-ahead log beside
// it the file is read as immutable, so not even the log's companion files
// are created; with one (the app ended without closing), the log's rows are
// part of what is read.
QByteArray readOnlyUri(const QString& path, bool wal)
{
    QByteArray uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded();
    uri += wal ? "?mode=ro" : "?mode=ro&immutable=1";
    return uri;
}

// The stamps the clock must start above: those of a well-formed width no
// later than latest. A stamp stored before pulls were bounded, far ahead or
// of another width, must not drag the clock along. Each table is a scan of
// all its rows (no index holds the stamps).
const char* const kLargestStampSql = "SELECT max(hlc) FROM %1 WHERE length(hlc) = 29 AND hlc <= ?";

// The largest of those stamps over the synced tables on conn ({0, 0} when
// none), or nothing when a table cannot be read.
std::optional<std::pair<qint64, int>> largestStamp(sqlite3* conn, const QString& latest)
{
    std::pair<qint64, int> largest{0, 0};
    const QByteArray bound = latest.toUtf8();
    for (const QString& t : Db::syncedTables()) {
        const QByteArray sql = QString::fromLatin1(kLargestStampSql).arg(t).toUtf8();
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(conn, sql.constData(), int(sql.size()), &st, nullptr) != SQLITE_OK) {
            sqlite3_finalize(st);
            return std::nullopt;
        }
        sqlite3_bind_text(st, 1, bound.constData(), int(bound.size()), SQLITE_STATIC);
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_ROW && sqlite3_column_type(st, 0) == SQLITE_TEXT)
            largest = std::max(largest, Hlc::parse(QString::fromUtf8(
                reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), sqlite3_column_bytes(st, 0))));
        sqlite3_finalize(st);
        if (rc != SQLITE_ROW) return std::nullopt;
    }
    return largest;
}

// The bound of largestStamp for a clock set up now.
QString latestSaneStamp()
{
    return Hlc::format(nowMs() + Db::kMaxDriftMs, 9999, QStringLiteral("zzzzzzzzzz"));
}

// SQLite's quick check, which reads every page once: why the file is
// damaged, or nothing. With stamps, the largest stored stamp up to latest
// is read first on the same connection and handed over before the check.
std::optional<std::string> quickCheck(const QString& path, bool wal,
    std::promise<std::optional<std::pair<qint64, int>>>* stamps = nullptr, const QString& latest = {})
{
    sqlite3* conn = nullptr;
    std::optional<std::string> damage;
    if (sqlite3_open_v2(readOnlyUri(path, wal).constData(), &conn, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) !=
        SQLITE_OK) {
        damage = std::string("the file is damaged (") + (conn ? sqlite3_errmsg(conn) : "cannot open") + ")";
        if (stamps) stamps->set_value(std::nullopt);
    } else {
        // Every page is read once, by the scan for the stamps and again by
        // the check: a large cache would only hold memory (the default
        // filled its 2 MB on a 10-year journal).
        sqlite3_exec(conn, "PRAGMA cache_size = -256", nullptr, nullptr, nullptr);
        if (stamps) stamps->set_value(largestStamp(conn, latest));
        sqlite3_stmt* st = nullptr;
        std::string verdict;
        int rc = sqlite3_prepare_v2(conn, "PRAGMA quick_check(1)", -1, &st, nullptr);
        if (rc == SQLITE_OK) {
            while ((rc = sqlite3_step(st)) == SQLITE_ROW)
                verdict = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        }
        if (rc != SQLITE_DONE) verdict = sqlite3_errmsg(conn);
        sqlite3_finalize(st);
        if (verdict != "ok") damage = "the file is damaged (" + verdict + ")";
    }
    sqlite3_close(conn);
    return damage;
}

// A quick check running on a worker for an open journal. Until it has
// passed, the connection's commit hook waits for it, and turns every commit
// into a rollback when it finds damage. A check left to be asked for starts
// when anything waits for it.
struct FullCheck {
    QString path;
    // The bound on the stamps read, fixed at open.
    QString latest;
    std::thread worker;
    std::once_flag begun;
    std::atomic<bool> started = false;
    std::promise<std::optional<std::string>> verdictPromise;
    std::promise<std::optional<std::pair<qint64, int>>> stampsPromise;
    std::shared_future<std::optional<std::string>> verdict;
    // The largest stored stamp no later than latest ({0, 0} when none), read
    // first on the same connection; nothing when it could not be read, and
    // the clock reads it on its own connection instead.
    std::shared_future<std::optional<std::pair<qint64, int>>> stamps;
    // Told on the main thread once the verdict is in.
    struct Waiter {
        QPointer<QObject> context;
        std::function<void(const std::optional<std::string>&)> done;
    };
    std::mutex waitersMutex;
    bool finished = false;
    std::vector<Waiter> waiters;
};

// Hands the verdict to a waiter through the main thread's event loop.
void tell(FullCheck::Waiter w, const std::optional<std::string>& verdict)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(
        app, [w = std::move(w), verdict] { if (w.context) w.done(verdict); }, Qt::QueuedConnection);
}

// Runs the check on this thread and tells everyone waiting.
void run(FullCheck& c)
{
    const std::optional<std::string> verdict = quickCheck(c.path, false, &c.stampsPromise, c.latest);
    c.verdictPromise.set_value(verdict);
    std::vector<FullCheck::Waiter> waiting;
    {
        std::lock_guard lock(c.waitersMutex);
        c.finished = true;
        waiting.swap(c.waiters);
    }
    for (FullCheck::Waiter& w : waiting) tell(std::move(w), verdict);
}

// Starts c on a worker; false when none can start.
bool spawn(FullCheck& c)
{
    try {
        // Nothing is committed before the verdict, so the file the worker
        // reads as immutable stays as it was, and no stamp is written before
        // the clock has taken the stored ones (Db::clock).
        c.worker = std::thread([&c] {
#ifdef __linux__
            // Beside the app, not in its way: on busy cores the main thread
            // goes first.
            setpriority(PRIO_PROCESS, 0, 10);
#endif
            run(c);
        });
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

// Starts c unless it runs already: on a worker, or here and now when none
// can start.
void begin(FullCheck& c)
{
    std::call_once(c.begun, [&c] {
        c.started = true;
        if (!spawn(c)) run(c);
    });
}

std::optional<std::string> verdictOf(FullCheck& c)
{
    begin(c);
    return c.verdict.get();
}

std::mutex checksMutex;
QHash<const sqlite3*, std::shared_ptr<FullCheck>>& checks()
{
    static QHash<const sqlite3*, std::shared_ptr<FullCheck>> all;
    return all;
}

std::shared_ptr<FullCheck> checkOf(const sqlite3* conn)
{
    std::lock_guard lock(checksMutex);
    return checks().value(conn);
}

// Forgets conn's check once its worker has ended; one never started is
// dropped.
void endCheck(const sqlite3* conn)
{
    std::shared_ptr<FullCheck> check;
    {
        std::lock_guard lock(checksMutex);
        check = checks().take(conn);
    }
    if (check && check->worker.joinable()) check->worker.join();
}

// Sets up the quick check of path beside the app, started now or when asked
// for. It runs here and now instead (and nothing is returned) for a log
// beside the file, which an immutable read would miss, for a file not yet in
// write-ahead mode, whose switch is a write, and when it is to start now and
// no worker can start.
std::shared_ptr<FullCheck> startCheck(const QString& path, Db::CheckStart start)
{
    const bool wal = QFileInfo::exists(path + QStringLiteral("-wal"));
    QFile f(path);
    const QByteArray head = f.open(QIODevice::ReadOnly) ? f.read(20) : QByteArray();
    const bool walMode = head.size() == 20 && head[18] == 2 && head[19] == 2;
    if (!wal && walMode) {
        auto check = std::make_shared<FullCheck>();
        check->path = path;
        check->latest = latestSaneStamp();
        check->verdict = check->verdictPromise.get_future().share();
        check->stamps = check->stampsPromise.get_future().share();
        if (start == Db::CheckStart::whenAsked) return check;
        bool spawned = false;
        std::call_once(check->begun, [&] {
            check->started = true;
            spawned = spawn(*check);
        });
        if (spawned) return check;
    }
    if (const std::optional<std::string> damage = quickCheck(path, wal))
        throw DbError("cannot open " + path.toStdString() + ": " + *damage, DbError::Kind::damaged, path);
    return nullptr;
}

int waitForCheck(void* check)
{
    return verdictOf(*static_cast<FullCheck*>(check)) ? 1 : 0;
}

} // namespace

std::optional<std::string> journalDamage(const Db& db)
{
    const std::shared_ptr<FullCheck> check = checkOf(db.connection());
    if (!check) return std::nullopt;
    return verdictOf(*check);
}

void startJournalCheck(const Db& db)
{
    if (const std::shared_ptr<FullCheck> check = checkOf(db.connection())) begin(*check);
}

bool journalCheckUnstarted(const Db& db)
{
    const std::shared_ptr<FullCheck> check = checkOf(db.connection());
    return check && !check->started;
}

void whenJournalChecked(const Db& db, QObject* context, std::function<void(const std::optional<std::string>&)> done)
{
    FullCheck::Waiter w{context, std::move(done)};
    const std::shared_ptr<FullCheck> check = checkOf(db.connection());
    if (check) {
        std::lock_guard lock(check->waitersMutex);
        if (!check->finished) {
            check->waiters.push_back(std::move(w));
            return;
        }
    }
    tell(std::move(w), check ? check->verdict.get() : std::nullopt);
}

namespace {
std::mutex aheadMutex;
// Never destroyed: an open nobody took is left to the end of the process,
// after which nothing may close it.
QHash<QString, std::shared_ptr<std::future<std::unique_ptr<Db>>>>& opensAhead()
{
    static auto* ahead = new QHash<QString, std::shared_ptr<std::future<std::unique_ptr<Db>>>>;
    return *ahead;
}

QString aheadKey(const QString& path, Db::CheckStart start)
{
    return QFileInfo(path).absoluteFilePath() + (start == Db::CheckStart::atOpen ? QStringLiteral("|now") : QStringLiteral("|asked"));
}
} // namespace

void Db::openAhead(const QString& path, CheckStart start)
{
    std::lock_guard lock(aheadMutex);
    const QString key = aheadKey(path, start);
    if (opensAhead().contains(key)) return;
    try {
        opensAhead().insert(key, std::make_shared<std::future<std::unique_ptr<Db>>>(
                                     std::async(std::launch::async, [path, start] { return openHere(path, start); })));
    } catch (const std::system_error&) {
        // open() opens it itself.
    }
}

std::unique_ptr<Db> Db::open(const QString& path, CheckStart start)
{
    std::shared_ptr<std::future<std::unique_ptr<Db>>> ahead;
    {
        std::lock_guard lock(aheadMutex);
        ahead = opensAhead().take(aheadKey(path, start));
    }
    if (ahead) return ahead->get(); // or its DbError
    return openHere(path, start);
}

std::unique_ptr<Db> Db::openHere(const QString& path, CheckStart start)
{
    const QFileInfo file(path);
    const QFileInfo folder(file.absolutePath());
    const std::string where = path.toStdString();
    // An empty file is what a crash before the first write leaves: a new
    // journal starts in it.
    const bool existing = file.exists() && file.size() > 0;
    if (existing) checkExisting(path);
    if (file.exists() && !file.isWritable())
        throw DbError("cannot open " + where + ": the file is read-only", DbError::Kind::readOnly, path);
    if (!folder.isWritable())
        throw DbError("cannot open " + where + ": its folder is read-only", DbError::Kind::folderReadOnly, path);
    sqlite3* conn = nullptr;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &conn, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        const std::string msg = conn ? sqlite3_errmsg(conn) : sqlite3_errstr(rc);
        sqlite3_close(conn);
        throw DbError("cannot open " + where + ": " + msg, DbError::Kind::other, path);
    }
    // SQLite quietly falls back to reading a file it may not write.
    if (sqlite3_db_readonly(conn, "main") == 1) {
        sqlite3_close(conn);
        throw DbError("cannot open " + where + ": the file is read-only", DbError::Kind::readOnly, path);
    }
    std::shared_ptr<FullCheck> check;
    try {
        check = existing ? startCheck(path, start) : nullptr;
    } catch (...) {
        sqlite3_close(conn);
        throw;
    }
    if (check) {
        {
            std::lock_guard lock(checksMutex);
            checks().insert(conn, check);
        }
        sqlite3_commit_hook(conn, waitForCheck, check.get());
    }
    try {
        return std::make_unique<Db>(conn);
    } catch (const DbError& e) {
        endCheck(conn);
        throw DbError(std::string("cannot open ") + where + ": " + e.what(), e.kind, path);
    } catch (...) {
        endCheck(conn);
        throw;
    }
}

void Db::checkExisting(const QString& path)
{
    const std::string where = path.toStdString();
    sqlite3* conn = nullptr;
    auto fail = [&](const std::string& why, DbError::Kind kind) {
        const std::string msg = why.empty() ? std::string(conn ? sqlite3_errmsg(conn) : "cannot open") : why;
        sqlite3_close(conn);
        conn = nullptr;
        throw DbError("cannot open " + where + ": " + msg, kind, path);
    };
    const bool wal = QFileInfo::exists(path + QStringLiteral("-wal"));
    const QByteArray uri = readOnlyUri(path, wal);
    const bool folderWritable = QFileInfo(QFileInfo(path).absolutePath()).isWritable();
    auto kindOf = [&] {
        switch (sqlite3_errcode(conn) & 0xff) {
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT: return DbError::Kind::damaged;
        // The log's shared-memory file cannot be made in a folder that is
        // not writable.
        case SQLITE_READONLY:
        case SQLITE_CANTOPEN: return folderWritable ? DbError::Kind::other : DbError::Kind::folderReadOnly;
        default: return DbError::Kind::other;
        }
    };
    if (sqlite3_open_v2(uri.constData(), &conn, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) != SQLITE_OK)
        fail({}, kindOf());
    auto all = [&](const char* sql, const std::function<void(sqlite3_stmt*)>& each) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(conn, sql, -1, &st, nullptr) != SQLITE_OK) fail({}, kindOf());
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) each(st);
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE) fail({}, kindOf());
    };
    auto text = [](sqlite3_stmt* st, int c) {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, c)));
    };

    // A truncated file often still has a readable first page. Its header
    // says how many pages it had; the check of every page comes after this
    // (startCheck).
    if (!wal) {
        QFile f(path);
        const QByteArray head = f.open(QIODevice::ReadOnly) ? f.read(100) : QByteArray();
        auto word = [&](int at, int bytes) {
            quint64 v = 0;
            for (int i = 0; i < bytes; ++i) v = v << 8 | quint8(head[at + i]);
            return v;
        };
        // Only a file in write-ahead mode with no log beside it is whole
        // by itself.
        if (head.size() == 100 && head.startsWith("SQLite format 3") && head[18] == 2) {
            const quint64 pageSize = word(16, 2) == 1 ? 65536 : word(16, 2);
            const quint64 pages = word(28, 4);
            // The page count is valid while the change counter matches the
            // number beside it.
            if (pages > 0 && word(24, 4) == word(92, 4) && quint64(f.size()) < pages * pageSize)
                fail("the file is damaged (shorter than its pages)", DbError::Kind::damaged);
        }
    }

    QStringList tables;
    all("SELECT name FROM sqlite_master WHERE type = 'table'", [&](sqlite3_stmt* st) { tables << text(st, 0); });
    QStringList ours = syncedTables();
    ours << QStringLiteral("meta");
    bool any = false;
    for (const QString& t : ours) {
        if (!tables.contains(t)) continue;
        any = true;
        QSet<QString> have;
        const std::string sql = "PRAGMA table_info(" + t.toStdString() + ")";
        all(sql.c_str(), [&](sqlite3_stmt* st) { have.insert(text(st, 1)); });
        QStringList need;
        if (t == QLatin1String("meta")) {
            need = {"key", "value"};
        } else {
            need = *columnsOf(t);
            need << "id" << "hlc" << "deleted" << "dirty";
        }
        for (const QString& c : std::as_const(need)) {
            if (!have.contains(c))
                fail("table " + t.toStdString() + " has no column " + c.toStdString() + ": not a Kirro journal",
                    DbError::Kind::foreign);
        }
    }
    // Another program's database: Kirro's tables are not added beside its own.
    if (!any && !tables.isEmpty()) fail("it holds no journal tables: not a Kirro journal", DbError::Kind::foreign);
    sqlite3_close(conn);
}

std::unique_ptr<Db> Db::inMemory()
{
    sqlite3* conn = nullptr;
    if (sqlite3_open(":memory:", &conn) != SQLITE_OK) {
        sqlite3_close(conn);
        throw DbError("cannot open an in-memory database");
    }
    return std::make_unique<Db>(conn);
}

Db::Db(sqlite3* connection) : db_(connection)
{
    try {
        query(QStringLiteral("PRAGMA journal_mode = WAL"));
        char* err = nullptr;
        if (sqlite3_exec(db_, kSchema, nullptr, nullptr, &err) != SQLITE_OK) {
            const std::string msg = err ? err : "schema failed";
            sqlite3_free(err);
            throw DbError(msg);
        }
        const std::optional<QString> stored = meta(QStringLiteral("node"));
        QString node = stored.value_or(QString());
        if (node.isEmpty()) node = ulid().right(10).toLower();
        // An unchanged id is not written again: that would be a commit on
        // every start.
        if (stored != node) setMeta(QStringLiteral("node"), node);
        clock_ = std::make_unique<Hlc>(node);
        // The scan for the stored stamps is the open's only cost that grows
        // with the journal: a file checked on a worker has it read there, and
        // the clock takes it at its first use.
        latest_ = latestSaneStamp();
        if (const std::shared_ptr<FullCheck> check = checkOf(db_); check && check->stamps.valid())
            stamps_ = check->stamps;
        else
            raiseToStored();
    } catch (...) {
        for (sqlite3_stmt* st : std::as_const(statements_)) sqlite3_finalize(st);
        statements_.clear();
        sqlite3_close(db_);
        db_ = nullptr;
        throw;
    }
}

Hlc& Db::clock()
{
    if (stamps_.valid()) {
        if (const std::shared_ptr<FullCheck> check = checkOf(db_)) begin(*check);
        const std::optional<std::pair<qint64, int>> stored = stamps_.get();
        stamps_ = {};
        if (stored)
            clock_->raise(*stored);
        else
            raiseToStored();
    }
    return *clock_;
}

void Db::raiseToStored()
{
    for (const QString& t : syncedTables()) {
        const QList<Row> r = query(QString::fromLatin1(kLargestStampSql).arg(t), {latest_});
        const QVariant h = r.isEmpty() ? QVariant() : r.first().first();
        if (h.typeId() == QMetaType::QString) clock_->raise(Hlc::parse(h.toString()));
    }
}

Db::~Db()
{
    for (sqlite3_stmt* st : std::as_const(statements_)) sqlite3_finalize(st);
    sqlite3_close(db_);
    endCheck(db_);
}

void Db::fail(const char* what)
{
    // A commit the file's check refused.
    if (const std::shared_ptr<FullCheck> check = checkOf(db_)) {
        if (const std::optional<std::string> damage = verdictOf(*check)) {
            const char* file = sqlite3_db_filename(db_, "main");
            throw DbError(std::string(what) + ": " + *damage, DbError::Kind::damaged,
                          QString::fromUtf8(file ? file : ""));
        }
    }
    throw DbError(std::string(what) + ": " + sqlite3_errmsg(db_));
}

} // namespace kirro
