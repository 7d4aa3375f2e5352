#include "store/db.h"
#include "store/db_check.h"

#include "store/journal.h"
#include "base/clock.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QUrl>
#include <future>
#include <mutex>
#include <thread>
#include <algorithm>
#include <list>
#include <cstring>
#include <string>
#include <vector>
#include <numeric>
#include <sqlite3.h>
#ifdef __linux__
#include <sys/resource.h>
#endif
#include <unicode/utf8.h>

namespace kirro {

namespace {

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
)sql";

const QHash<QString, QStringList>& synced()
{
    static const QHash<QString, QStringList> cols = {
        {QStringLiteral("items"), {"date", "sort", "depth", "text", "done", "note"}},
        {QStringLiteral("food"), {"date", "meal", "sort", "qty", "name", "kcal", "protein", "carbs", "fat", "fiber"}},
        {QStringLiteral("training"), {"date", "sort", "text"}},
        {QStringLiteral("notes"), {"text"}},
        {QStringLiteral("settings"), {"value"}},
    };
    return cols;
}

bool isDated(const QString& table)
{
    return table == QLatin1String("items") || table == QLatin1String("food") || table == QLatin1String("training");
}

// A value on its way into a column: bools are stored as 1/0.
QVariant columnValue(const QVariant& v)
{
    if (v.typeId() == QMetaType::Bool) return qint64(v.toBool() ? 1 : 0);
    return v;
}

bool isTrueish(const QVariant& v)
{
    if (v.typeId() == QMetaType::Bool) return v.toBool();
    if (v.typeId() == QMetaType::QString || !v.isValid() || v.isNull()) return false;
    bool ok = false;
    return v.toLongLong(&ok) == 1 && ok;
}

bool jsonTrueish(const OJson& j)
{
    if (j.is_boolean()) return j.get<bool>();
    if (j.is_number_integer() || j.is_number_unsigned()) return j.get<std::int64_t>() == 1;
    if (j.is_number_float()) return j.get<double>() == 1.0;
    return false;
}

OJson toJson(const QVariant& v)
{
    if (!v.isValid() || v.isNull()) return nullptr;
    switch (v.typeId()) {
    case QMetaType::Bool: return v.toBool() ? 1 : 0;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: return v.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float: return v.toDouble();
    default: return toStd(v.toString());
    }
}

QString placeholders(qsizetype n)
{
    QStringList q;
    for (qsizetype i = 0; i < n; ++i) q << QStringLiteral("?");
    return q.join(QStringLiteral(", "));
}

// Bytes that come back unchanged from a trip through QString: well-formed
// UTF-8 without a leading byte-order mark. Those can go between SQLite and
// JSON as they are; anything else takes the QString path and its
// replacement characters.
bool plainUtf8(const char* s, size_t size)
{
    if (size >= 3 && std::memcmp(s, "\xEF\xBB\xBF", 3) == 0) return false;
    const auto n = int32_t(size);
    if (size_t(n) != size) return false;
    int32_t i = 0;
    while (i < n) {
        UChar32 c;
        U8_NEXT(s, i, n, c);
        if (c < 0) return false;
    }
    return true;
}

std::string utf8Of(const char* s, size_t size)
{
    if (plainUtf8(s, size)) return std::string(s, size);
    return toStd(QString::fromUtf8(s, qsizetype(size)));
}

// A column as Db::collect reads it.
QVariant columnVariant(sqlite3_stmt* st, int c)
{
    switch (sqlite3_column_type(st, c)) {
    case SQLITE_INTEGER: return qint64(sqlite3_column_int64(st, c));
    case SQLITE_FLOAT: return sqlite3_column_double(st, c);
    case SQLITE_TEXT:
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, c)), sqlite3_column_bytes(st, c));
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char*>(sqlite3_column_blob(st, c)), sqlite3_column_bytes(st, c));
    default: return QVariant();
    }
}

// toJson(columnVariant(st, c)) without the QVariant.
OJson columnJson(sqlite3_stmt* st, int c)
{
    switch (sqlite3_column_type(st, c)) {
    case SQLITE_INTEGER: return qint64(sqlite3_column_int64(st, c));
    case SQLITE_FLOAT: return sqlite3_column_double(st, c);
    case SQLITE_TEXT:
        return utf8Of(reinterpret_cast<const char*>(sqlite3_column_text(st, c)), size_t(sqlite3_column_bytes(st, c)));
    case SQLITE_BLOB: {
        const int n = sqlite3_column_bytes(st, c);
        return n == 0 ? std::string() : utf8Of(static_cast<const char*>(sqlite3_column_blob(st, c)), size_t(n));
    }
    default: return nullptr;
    }
}

// isTrueish(columnVariant(st, c)), with the common integer answered directly.
bool columnTrueish(sqlite3_stmt* st, int c)
{
    if (sqlite3_column_type(st, c) == SQLITE_INTEGER) return sqlite3_column_int64(st, c) == 1;
    return isTrueish(columnVariant(st, c));
}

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
        if (stamps) stamps->set_value(largestStamp(conn, latest));
        // Every page is read once: a large cache would only hold memory.
        sqlite3_exec(conn, "PRAGMA cache_size = -256", nullptr, nullptr, nullptr);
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
// into a rollback when it finds damage.
struct FullCheck {
    std::thread worker;
    std::shared_future<std::optional<std::string>> verdict;
    // The largest stored stamp no later than the bound given at open ({0, 0}
    // when none), read first on the same connection; nothing when it could
    // not be read, and the clock reads it on its own connection instead.
    std::shared_future<std::optional<std::pair<qint64, int>>> stamps;
};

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

// Forgets conn's check once its worker has ended.
void endCheck(const sqlite3* conn)
{
    std::shared_ptr<FullCheck> check;
    {
        std::lock_guard lock(checksMutex);
        check = checks().take(conn);
    }
    if (check && check->worker.joinable()) check->worker.join();
}

// Starts the quick check of path beside the start. It runs here and now
// instead (and nothing is returned) for a log beside the file, which an
// immutable read would miss, for a file not yet in write-ahead mode, whose
// switch is a write, and when no worker can start.
std::shared_ptr<FullCheck> startCheck(const QString& path)
{
    const bool wal = QFileInfo::exists(path + QStringLiteral("-wal"));
    QFile f(path);
    const QByteArray head = f.open(QIODevice::ReadOnly) ? f.read(20) : QByteArray();
    const bool walMode = head.size() == 20 && head[18] == 2 && head[19] == 2;
    auto check = std::make_shared<FullCheck>();
    if (!wal && walMode) {
        std::promise<std::optional<std::string>> promise;
        std::promise<std::optional<std::pair<qint64, int>>> stamps;
        check->verdict = promise.get_future().share();
        check->stamps = stamps.get_future().share();
        try {
            // Nothing is committed before the verdict, so the file the worker
            // reads as immutable stays as it was, and no stamp is written
            // before the clock has taken the stored ones (Db::clock).
            check->worker = std::thread(
                [path, latest = latestSaneStamp(), p = std::move(promise), s = std::move(stamps)]() mutable {
#ifdef __linux__
                    // Beside the start, not in its way: on busy cores the
                    // start's own thread goes first.
                    setpriority(PRIO_PROCESS, 0, 10);
#endif
                    p.set_value(quickCheck(path, false, &s, latest));
                });
            return check;
        } catch (const std::system_error&) {
        }
    }
    if (const std::optional<std::string> damage = quickCheck(path, wal))
        throw DbError("cannot open " + path.toStdString() + ": " + *damage, DbError::Kind::damaged, path);
    return nullptr;
}

int waitForCheck(void* check)
{
    return static_cast<FullCheck*>(check)->verdict.get() ? 1 : 0;
}

} // namespace

std::optional<std::string> journalDamage(const Db& db)
{
    const std::shared_ptr<FullCheck> check = checkOf(db.connection());
    if (!check) return std::nullopt;
    return check->verdict.get();
}

const QStringList& Db::syncedTables()
{
    static const QStringList tables = {"items", "food", "training", "notes", "settings"};
    return tables;
}

const QStringList* Db::columnsOf(const QString& table)
{
    auto it = synced().constFind(table);
    return it == synced().constEnd() ? nullptr : &*it;
}

std::unique_ptr<Db> Db::open(const QString& path)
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
        check = existing ? startCheck(path) : nullptr;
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
        if (const std::optional<std::string> damage = check->verdict.get()) {
            const char* file = sqlite3_db_filename(db_, "main");
            throw DbError(std::string(what) + ": " + *damage, DbError::Kind::damaged,
                          QString::fromUtf8(file ? file : ""));
        }
    }
    throw DbError(std::string(what) + ": " + sqlite3_errmsg(db_));
}

sqlite3_stmt* Db::prepare(const QString& sql)
{
    auto it = statements_.constFind(sql);
    if (it != statements_.constEnd()) return *it;
    sqlite3_stmt* st = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    if (sqlite3_prepare_v2(db_, utf8.constData(), int(utf8.size()), &st, nullptr) != SQLITE_OK) fail("prepare");
    statements_.insert(sql, st);
    return st;
}

void Db::bind(sqlite3_stmt* st, const QVariantList& params)
{
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    for (int i = 0; i < params.size(); ++i) {
        const QVariant v = columnValue(params[i]);
        const int at = i + 1;
        int rc = SQLITE_OK;
        if (!v.isValid() || v.isNull()) {
            rc = sqlite3_bind_null(st, at);
        } else {
            switch (v.typeId()) {
            case QMetaType::Int:
            case QMetaType::LongLong:
            case QMetaType::UInt:
            case QMetaType::ULongLong: rc = sqlite3_bind_int64(st, at, v.toLongLong()); break;
            case QMetaType::Double:
            case QMetaType::Float: rc = sqlite3_bind_double(st, at, v.toDouble()); break;
            default: {
                const QByteArray b = v.toString().toUtf8();
                rc = sqlite3_bind_text(st, at, b.constData(), int(b.size()), SQLITE_TRANSIENT);
            }
            }
        }
        if (rc != SQLITE_OK) fail("bind");
    }
}

QList<Row> Db::collect(sqlite3_stmt* st)
{
    QList<Row> out;
    const int n = sqlite3_column_count(st);
    QStringList names;
    for (int c = 0; c < n; ++c) names << QString::fromUtf8(sqlite3_column_name(st, c));
    // Every row has the same keys: the first row is built by inserting in
    // key order, the others copy it and only replace the values.
    QList<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int a, int b) { return names[a] < names[b]; });
    Row first;
    for (int c : std::as_const(order)) first.insert(first.cend(), names[c], QVariant());
    const bool unique = first.size() == n;
    if (!unique) first.clear();
    // Texts that repeat the one above (a date, a meal) share its string.
    const auto columns = static_cast<size_t>(n);
    std::vector<std::string> lastBytes(columns);
    std::vector<QString> lastText(columns);
    std::vector<bool> haveText(columns, false);
    for (;;) {
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) {
            sqlite3_reset(st);
            fail("step");
        }
        Row r = first;
        auto slot = r.begin();
        for (int c : std::as_const(order)) {
            QVariant scratch;
            // Two columns of one name keep the later value in the one key.
            QVariant& v = unique ? (slot++).value() : scratch;
            switch (sqlite3_column_type(st, c)) {
            case SQLITE_INTEGER: v = qint64(sqlite3_column_int64(st, c)); break;
            case SQLITE_FLOAT: v = sqlite3_column_double(st, c); break;
            case SQLITE_TEXT: {
                const char* text = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
                const int bytes = sqlite3_column_bytes(st, c);
                std::string& last = lastBytes[size_t(c)];
                if (!haveText[size_t(c)] || last.size() != size_t(bytes) || std::memcmp(last.data(), text, size_t(bytes)) != 0) {
                    last.assign(text, size_t(bytes));
                    lastText[size_t(c)] = QString::fromUtf8(text, bytes);
                    haveText[size_t(c)] = true;
                }
                v = lastText[size_t(c)];
                break;
            }
            case SQLITE_BLOB:
                v = QByteArray(static_cast<const char*>(sqlite3_column_blob(st, c)), sqlite3_column_bytes(st, c));
                break;
            default: break;
            }
            if (!unique) r.insert(r.cend(), names[c], std::move(scratch));
        }
        out.append(std::move(r));
    }
    sqlite3_reset(st);
    return out;
}

void Db::bindText(sqlite3_stmt* st, int at, const std::string& text, bool lasts)
{
    int rc;
    if (plainUtf8(text.data(), text.size())) {
        rc = sqlite3_bind_text(st, at, text.data(), int(text.size()), lasts ? SQLITE_STATIC : SQLITE_TRANSIENT);
    } else {
        const QByteArray b = fromStd(text).toUtf8();
        rc = sqlite3_bind_text(st, at, b.constData(), int(b.size()), SQLITE_TRANSIENT);
    }
    if (rc != SQLITE_OK) fail("bind");
}

void Db::bindJson(sqlite3_stmt* st, int at, const OJson* j)
{
    // Texts as texts, booleans as 1/0, numbers as numbers, null (or no
    // value) as NULL, and arrays or objects as their JSON text.
    int rc = SQLITE_OK;
    switch (j ? j->type() : OJson::value_t::null) {
    case OJson::value_t::string: return bindText(st, at, j->get_ref<const std::string&>(), true);
    case OJson::value_t::boolean: rc = sqlite3_bind_int64(st, at, j->get<bool>() ? 1 : 0); break;
    case OJson::value_t::number_integer: rc = sqlite3_bind_int64(st, at, j->get<std::int64_t>()); break;
    case OJson::value_t::number_unsigned: rc = sqlite3_bind_int64(st, at, qint64(j->get<std::uint64_t>())); break;
    case OJson::value_t::number_float: rc = sqlite3_bind_double(st, at, j->get<double>()); break;
    case OJson::value_t::null:
    case OJson::value_t::discarded: rc = sqlite3_bind_null(st, at); break;
    default: return bindText(st, at, j->dump(), false);
    }
    if (rc != SQLITE_OK) fail("bind");
}

void Db::run(sqlite3_stmt* st)
{
    for (;;) {
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) {
            sqlite3_reset(st);
            fail("step");
        }
    }
    sqlite3_reset(st);
}

void Db::execute(const QString& sql, const QVariantList& params)
{
    sqlite3_stmt* st = prepare(sql);
    bind(st, params);
    collect(st);
}

QList<Row> Db::query(const QString& sql, const QVariantList& params)
{
    sqlite3_stmt* st = prepare(sql);
    bind(st, params);
    return collect(st);
}

std::optional<Row> Db::row(const QString& table, const QString& id)
{
    if (!columnsOf(table)) throw std::invalid_argument("not a synced table: " + table.toStdString());
    const QList<Row> r = query(QStringLiteral("SELECT * FROM %1 WHERE id = ?").arg(table), {id});
    if (r.isEmpty()) return std::nullopt;
    return r.first();
}

QList<Row> Db::rows(const QString& table, const QString& from, const QString& to)
{
    if (!isDated(table)) throw std::invalid_argument("not a dated table: " + table.toStdString());
    return query(QStringLiteral("SELECT * FROM %1 WHERE date >= ? AND date <= ? AND deleted = 0 ORDER BY date, sort, id")
                     .arg(table),
        {from, to});
}

QList<Row> Db::journalRows(const QString& table, const QString& from, const QString& to)
{
    if (!isDated(table)) throw std::invalid_argument("not a dated table: " + table.toStdString());
    // One text per table, so the statement cache finds it without building it again.
    static QHash<QString, QString> sqlFor;
    auto it = sqlFor.constFind(table);
    if (it == sqlFor.constEnd()) {
        it = sqlFor.insert(table,
            QStringLiteral("SELECT id, %1 FROM %2 WHERE date >= ? AND date <= ? AND deleted = 0 ORDER BY date, sort, id")
                .arg(columnsOf(table)->join(QStringLiteral(", ")), table));
    }
    return query(*it, {from, to});
}

void Db::upsert(const QString& table, const QStringList& cols, const QVariantList& params, bool dirty)
{
    execute(upsertSql(table, cols, dirty), params);
}

const QString& Db::upsertSql(const QString& table, const QStringList& cols, bool dirty)
{
    // Built once per table and flag: the statement cache is keyed by text.
    static QHash<QString, QString> sqlFor;
    const QString cacheKey = table + (dirty ? QStringLiteral("/1") : QStringLiteral("/0"));
    auto it = sqlFor.constFind(cacheKey);
    if (it == sqlFor.constEnd()) {
        QStringList sets;
        for (const QString& c : cols) sets << QStringLiteral("%1 = excluded.%1").arg(c);
        sets << QStringLiteral("hlc = excluded.hlc") << QStringLiteral("deleted = excluded.deleted");
        const QString flag = dirty ? QStringLiteral("1") : QStringLiteral("0");
        it = sqlFor.insert(cacheKey,
            insertHead(table, cols, flag) + QStringLiteral(" ON CONFLICT(id) DO UPDATE SET %1, dirty = %2").arg(sets.join(QStringLiteral(", ")), flag));
    }
    return *it;
}

const QString& Db::insertNewSql(const QString& table, const QStringList& cols)
{
    static QHash<QString, QString> sqlFor;
    auto it = sqlFor.constFind(table);
    if (it == sqlFor.constEnd())
        it = sqlFor.insert(table, insertHead(table, cols, QStringLiteral("0")) + QStringLiteral(" ON CONFLICT(id) DO NOTHING"));
    return *it;
}

QString Db::insertHead(const QString& table, const QStringList& cols, const QString& dirtyFlag)
{
    return QStringLiteral("INSERT INTO %1 (id, %2, hlc, deleted, dirty) VALUES (%3, %4)")
        .arg(table, cols.join(QStringLiteral(", ")), placeholders(cols.size() + 3), dirtyFlag);
}

void Db::put(const QString& table, const Row& row)
{
    const QStringList* cols = columnsOf(table);
    if (!cols) throw std::invalid_argument("not a synced table: " + table.toStdString());
    QVariantList params;
    params.reserve(cols->size() + 3);
    params << row.value(QStringLiteral("id"));
    for (const QString& c : *cols) params << row.value(c);
    params << clock().next();
    params << qint64(isTrueish(row.value(QStringLiteral("deleted"))) ? 1 : 0);
    upsert(table, *cols, params, true);
}

void Db::remove(const QString& table, const QString& id)
{
    if (!columnsOf(table)) throw std::invalid_argument("not a synced table: " + table.toStdString());
    execute(QStringLiteral("UPDATE %1 SET deleted = 1, hlc = ?, dirty = 1 WHERE id = ? AND deleted = 0").arg(table),
        {clock().next(), id});
}

bool Db::dirtyMarksHold()
{
    // Any write but pushed()'s own, on this connection or another, may
    // have set a flag below a mark.
    sqlite3_stmt* st = prepare(QStringLiteral("PRAGMA data_version"));
    sqlite3_reset(st);
    qint64 version = -1;
    if (sqlite3_step(st) == SQLITE_ROW) version = sqlite3_column_int64(st, 0);
    sqlite3_reset(st);
    const bool hold = marks_.valid && marks_.changes == sqlite3_total_changes64(db_) && marks_.version == version;
    if (!hold) marks_ = {};
    marks_.version = version;
    return hold;
}

QList<WireRow> Db::dirty(int limit)
{
    // A push reads pages of dirty rows until none are left. Without an
    // index on the flag each page would scan every table from its start,
    // past all the rows the earlier pages cleared; instead each table keeps
    // a mark below which every row is known to be clean, for as long as
    // nothing but pushed() has written since.
    static const std::array<QString, 5> sqlFor = [] {
        std::array<QString, 5> out;
        for (size_t i = 0; i < out.size(); ++i) {
            const QString& t = syncedTables()[qsizetype(i)];
            out[i] = QStringLiteral("SELECT rowid, id, %1, hlc, deleted FROM %2 WHERE dirty = 1 AND rowid >= ? "
                                    "ORDER BY rowid LIMIT ?")
                         .arg(columnsOf(t)->join(QStringLiteral(", ")), t);
        }
        return out;
    }();
    dirtyMarksHold();
    QList<WireRow> out;
    for (size_t i = 0; i < sqlFor.size(); ++i) {
        if (out.size() >= limit) break;
        const QString& table = syncedTables()[qsizetype(i)];
        const QStringList& cols = *columnsOf(table);
        const std::string tableName = toStd(table);
        std::vector<std::string> names;
        for (const QString& c : cols) names.push_back(toStd(c));
        sqlite3_stmt* st = prepare(sqlFor[i]);
        sqlite3_reset(st);
        sqlite3_bind_int64(st, 1, marks_.from[i]);
        sqlite3_bind_int64(st, 2, qint64(limit - out.size()));
        bool first = true;
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            if (first) marks_.from[i] = sqlite3_column_int64(st, 0);
            first = false;
            // Built as wireRow() builds it from the row, without the row.
            WireRow w(OJson::value_t::object);
            auto& members = w.get_ref<OJson::object_t&>();
            members.reserve(names.size() + 4);
            members.emplace_back("table", tableName);
            members.emplace_back("id", columnJson(st, 1));
            for (size_t c = 0; c < names.size(); ++c) {
                const int col = int(c) + 2;
                if (names[c] == "done" || names[c] == "note")
                    members.emplace_back(names[c], columnTrueish(st, col) ? 1 : 0);
                else
                    members.emplace_back(names[c], columnJson(st, col));
            }
            members.emplace_back("hlc", columnJson(st, int(names.size()) + 2));
            members.emplace_back("deleted", columnTrueish(st, int(names.size()) + 3) ? 1 : 0);
            out.append(std::move(w));
        }
        sqlite3_reset(st);
        if (rc != SQLITE_DONE) {
            marks_ = {};
            fail("step");
        }
        // None from the mark on: the whole table is clean up to its end.
        if (first) {
            sqlite3_stmt* last = prepare(QStringLiteral("SELECT max(rowid) FROM %1").arg(table));
            sqlite3_reset(last);
            if (sqlite3_step(last) == SQLITE_ROW && sqlite3_column_type(last, 0) == SQLITE_INTEGER)
                marks_.from[i] = sqlite3_column_int64(last, 0) + 1;
            sqlite3_reset(last);
        }
    }
    marks_.valid = true;
    marks_.changes = sqlite3_total_changes64(db_);
    return out;
}

WireRow Db::wireRow(const QString& table, const Row& row)
{
    WireRow w = WireRow::object();
    w["table"] = toStd(table);
    w["id"] = toJson(row.value(QStringLiteral("id")));
    if (const QStringList* cols = columnsOf(table)) {
        for (const QString& c : *cols) {
            const QVariant v = row.value(c);
            if (c == QLatin1String("done") || c == QLatin1String("note"))
                w[toStd(c)] = isTrueish(v) ? 1 : 0;
            else
                w[toStd(c)] = toJson(v);
        }
    }
    w["hlc"] = toJson(row.value(QStringLiteral("hlc")));
    w["deleted"] = isTrueish(row.value(QStringLiteral("deleted"))) ? 1 : 0;
    return w;
}

void Db::pushed(const QList<WireRow>& rows)
{
    static const std::array<QString, 5> sqlFor = [] {
        std::array<QString, 5> out;
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = QStringLiteral("UPDATE %1 SET dirty = 0 WHERE id = ? AND hlc = ?").arg(syncedTables()[qsizetype(i)]);
        return out;
    }();
    // Clearing flags keeps every mark true.
    const bool marksHeld = dirtyMarksHold();
    transaction([&] {
        for (const WireRow& w : rows) {
            auto tableIt = w.find("table");
            if (tableIt == w.end() || !tableIt->is_string()) continue;
            const std::string& table = tableIt->get_ref<const std::string&>();
            size_t i = 0;
            while (i < sqlFor.size() && syncedTables()[qsizetype(i)] != QLatin1String(table.data(), qsizetype(table.size())))
                ++i;
            if (i == sqlFor.size()) continue;
            sqlite3_stmt* st = prepare(sqlFor[i]);
            sqlite3_reset(st);
            auto id = w.find("id");
            auto hlc = w.find("hlc");
            bindJson(st, 1, id == w.end() ? nullptr : &*id);
            bindJson(st, 2, hlc == w.end() ? nullptr : &*hlc);
            run(st);
        }
    });
    if (marksHeld) {
        marks_.valid = true;
        marks_.changes = sqlite3_total_changes64(db_);
    }
}

const QString& Db::lookupSql(const QString& table, bool dated)
{
    static QHash<QString, QString> sqlFor;
    auto it = sqlFor.constFind(table);
    if (it == sqlFor.constEnd())
        it = sqlFor.insert(table,
            QStringLiteral("SELECT hlc%1 FROM %2 WHERE id = ?").arg(dated ? QStringLiteral(", date") : QString(), table));
    return *it;
}

bool Db::wellFormedStamp(const std::string& h)
{
    if (h.size() != 29 || h[13] != '-' || h[18] != '-') return false;
    for (size_t i = 0; i < 29; ++i) {
        const char c = h[i];
        if (i == 13 || i == 18) continue;
        const bool digit = c >= '0' && c <= '9';
        if (i < 18 ? !digit : !(digit || (c >= 'a' && c <= 'z'))) return false;
    }
    return true;
}

namespace {

enum class Kind { text, date, depth, flag, number };

// The kind each synced column holds, and whether it may be null.
struct Column {
    const char* name;
    Kind kind;
    bool nullable;
};

const std::vector<Column>* columnKinds(const std::string& table)
{
    static const std::vector<Column> items{{"date", Kind::date, false}, {"sort", Kind::text, false},
        {"depth", Kind::depth, false}, {"text", Kind::text, false}, {"done", Kind::flag, false},
        {"note", Kind::flag, false}};
    static const std::vector<Column> food{{"date", Kind::date, false}, {"meal", Kind::text, false},
        {"sort", Kind::text, false}, {"qty", Kind::text, false}, {"name", Kind::text, false},
        {"kcal", Kind::number, true}, {"protein", Kind::number, true}, {"carbs", Kind::number, true},
        {"fat", Kind::number, true}, {"fiber", Kind::number, true}};
    static const std::vector<Column> training{{"date", Kind::date, false}, {"sort", Kind::text, false},
        {"text", Kind::text, false}};
    static const std::vector<Column> notes{{"text", Kind::text, false}};
    static const std::vector<Column> settings{{"value", Kind::text, false}};
    if (table == "items") return &items;
    if (table == "food") return &food;
    if (table == "training") return &training;
    if (table == "notes") return &notes;
    if (table == "settings") return &settings;
    return nullptr;
}

// dateFromIso(text).isValid() without making a QString: a date of exactly
// "dddd-dd-dd" in ASCII digits is the only kind it takes.
bool isoDateValid(const std::string& text)
{
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    int parts[3] = {0, 0, 0};
    const size_t from[3] = {0, 5, 8}, to[3] = {4, 7, 10};
    for (size_t p = 0; p < 3; ++p) {
        for (size_t i = from[p]; i < to[p]; ++i) {
            if (text[i] < '0' || text[i] > '9') return false;
            parts[p] = parts[p] * 10 + (text[i] - '0');
        }
    }
    return QDate(parts[0], parts[1], parts[2]).isValid();
}

// Ids are ULIDs, weeks and settings keys; texts are held to the journal's
// limits by whoever takes them, and this ceiling sits well above the longest
// (a week's notes, 100,000 characters, at most 400 KB of UTF-8).
constexpr size_t kMaxWireId = 128;
constexpr size_t kMaxWireText = 1024 * 1024;
// Depths are cut to kMaxDepth on pull; beyond this a row is not a journal's.
constexpr qint64 kMaxWireDepth = 1000;

bool plainText(const std::string& s)
{
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

// A flag as 0 or 1: true, false, 0 or 1.
std::optional<int> wireFlag(const OJson& v)
{
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    if (v.is_number_integer() && (v.get<qint64>() == 0 || v.get<qint64>() == 1)) return int(v.get<qint64>());
    return std::nullopt;
}

// The longest start of s with at most max UTF-8 characters' worth of
// UTF-16 units, never cutting a surrogate pair.
bool cutText(std::string& s, int maxChars)
{
    if (qsizetype(s.size()) <= maxChars) return false; // bytes >= characters
    QString t = QString::fromUtf8(s.data(), qsizetype(s.size()));
    if (t.size() <= maxChars) return false;
    s = toStd(clampText(t, maxChars));
    return true;
}

} // namespace

std::optional<std::string> Db::wireRowProblem(const WireRow& row)
{
    if (!row.is_object()) return "a row must be an object";
    auto t = row.find("table");
    if (t == row.end() || !t->is_string()) return "a row needs its table";
    const std::string& table = t->get_ref<const std::string&>();
    const std::vector<Column>* cols = columnKinds(table);
    if (!cols) return "unknown table " + table;
    auto idIt = row.find("id");
    if (idIt == row.end() || !idIt->is_string() || idIt->get_ref<const std::string&>().empty()
        || idIt->get_ref<const std::string&>().size() > kMaxWireId || !plainText(idIt->get_ref<const std::string&>()))
        return "a row needs an id of at most 128 characters";
    const std::string& id = idIt->get_ref<const std::string&>();
    if (table == "notes" && !WeekId::tryParse(fromStd(id))) return "a week note needs a week as its id";
    auto hlc = row.find("hlc");
    if (hlc == row.end() || !hlc->is_string() || !wellFormedStamp(hlc->get_ref<const std::string&>()))
        return "row " + id + ": hlc is not a clock stamp";
    for (const Column& c : *cols) {
        auto v = row.find(c.name);
        const bool missing = v == row.end() || v->is_null();
        if (missing && c.nullable) continue;
        // Made only for a problem: this runs for every column of every row.
        const auto where = [&] { return "row " + id + ": " + c.name; };
        switch (c.kind) {
        case Kind::text:
        case Kind::date:
            if (missing || !v->is_string()) return where() + " must be text";
            if (v->get_ref<const std::string&>().size() > kMaxWireText) return where() + " is too long";
            if (c.kind == Kind::date && !isoDateValid(v->get_ref<const std::string&>()))
                return where() + " must be a date (YYYY-MM-DD)";
            break;
        case Kind::depth:
            if (missing || !v->is_number_integer() || v->get<qint64>() < 0 || v->get<qint64>() > kMaxWireDepth)
                return where() + " must be a whole number";
            break;
        case Kind::flag:
            if (missing || !wireFlag(*v)) return where() + " must be 0 or 1";
            break;
        case Kind::number:
            if (missing || !v->is_number()) return where() + " must be a number";
            break;
        }
    }
    auto deleted = row.find("deleted");
    if (deleted != row.end() && !deleted->is_null() && !wireFlag(*deleted)) return "row " + id + ": deleted must be 0 or 1";
    return std::nullopt;
}

WireRow Db::canonicalWireRow(const WireRow& row)
{
    const std::string& table = row["table"].get_ref<const std::string&>();
    WireRow out = WireRow::object();
    out["table"] = table;
    out["id"] = row["id"];
    for (const Column& c : *columnKinds(table)) {
        auto v = row.find(c.name);
        if (v == row.end() || v->is_null())
            out[c.name] = nullptr;
        else
            out[c.name] = c.kind == Kind::flag ? OJson(*wireFlag(*v)) : *v;
    }
    out["hlc"] = row["hlc"];
    auto deleted = row.find("deleted");
    out["deleted"] = deleted == row.end() || deleted->is_null() ? 0 : *wireFlag(*deleted);
    return out;
}

bool Db::pullable(const WireRow& row)
{
    // Rows of tables this version does not sync pass, to be left out.
    if (row.is_object())
        if (auto t = row.find("table"); t != row.end() && t->is_string() && !columnKinds(t->get_ref<const std::string&>()))
            return true;
    if (wireRowProblem(row)) return false;
    // A date that is not a date is refused in any table, not thrown on.
    if (auto d = row.find("date"); d != row.end() && !(d->is_string() && isoDateValid(d->get_ref<const std::string&>())))
        return false;
    return true;
}

namespace {

// What a pull needs of a synced table, worked out once instead of per row.
struct PullTable {
    QString name;
    std::string wireName;
    bool dated = false;
    struct Col {
        std::string name;
        int cap = 0; // characters a text is cut to; 0 for none
        bool depth = false;
    };
    std::vector<Col> cols;
};

const std::array<PullTable, 5>& pullTables()
{
    static const std::array<PullTable, 5> tables = [] {
        std::array<PullTable, 5> out;
        for (size_t i = 0; i < out.size(); ++i) {
            PullTable& t = out[i];
            t.name = Db::syncedTables()[qsizetype(i)];
            t.wireName = toStd(t.name);
            t.dated = isDated(t.name);
            for (const QString& c : *Db::columnsOf(t.name)) {
                PullTable::Col col{toStd(c)};
                if (c == QLatin1String("text"))
                    col.cap = t.name == QLatin1String("notes") ? kMaxNotesText : kMaxRowText;
                else if (c == QLatin1String("name") || c == QLatin1String("meal") || c == QLatin1String("qty"))
                    col.cap = kMaxRowText;
                col.depth = c == QLatin1String("depth");
                t.cols.push_back(std::move(col));
            }
        }
        return out;
    }();
    return tables;
}

// Hlc::parse of a well-formed stamp, read from its bytes.
std::pair<qint64, int> stampOf(const std::string& h)
{
    qint64 ms = 0;
    for (size_t i = 0; i < 13; ++i) ms = ms * 10 + (h[i] - '0');
    int counter = 0;
    for (size_t i = 14; i < 18; ++i) counter = counter * 10 + (h[i] - '0');
    return {ms, counter};
}

// Whether a column's text sorts below an ASCII text, as their QStrings would:
// up to the first non-ASCII byte both orders agree, and from there on the
// stored text is the greater in both.
bool textBelow(sqlite3_stmt* st, int c, const std::string& ascii)
{
    if (sqlite3_column_type(st, c) != SQLITE_TEXT) return columnVariant(st, c).toString() < fromStd(ascii);
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
    const auto size = size_t(sqlite3_column_bytes(st, c));
    const int order = std::memcmp(text, ascii.data(), std::min(size, ascii.size()));
    return order < 0 || (order == 0 && size < ascii.size());
}

} // namespace

QSet<QString> Db::pull(const QList<WireRow>& rows, QList<qsizetype>* skipped)
{
    QSet<QString> keys;
    QList<qsizetype> left;
    const qint64 latest = nowMs() + kMaxDriftMs;
    const std::array<PullTable, 5>& tables = pullTables();
    // Each table's statements, found once per page.
    std::array<sqlite3_stmt*, 5> looks{};
    std::array<sqlite3_stmt*, 5> upserts{};
    std::array<sqlite3_stmt*, 5> inserts{};
    bool expectNew = true;
    // A page is mostly rows of a few days: a date already named is not
    // hashed into the keys again.
    std::string lastDate;
    transaction([&] {
        for (qsizetype index = 0; index < rows.size(); ++index) {
            const WireRow& w = rows[index];
            if (!pullable(w)) {
                left << index;
                continue;
            }
            const std::string& tableName = w.find("table")->get_ref<const std::string&>();
            size_t ti = 0;
            while (ti < tables.size() && tables[ti].wireName != tableName) ++ti;
            if (ti == tables.size()) continue;
            const PullTable& table = tables[ti];
            const std::string& hlc = w.find("hlc")->get_ref<const std::string&>();
            const std::pair<qint64, int> stamp = stampOf(hlc);
            if (stamp.first > latest) {
                left << index;
                continue;
            }
            clock().raise(stamp);
            const std::string& id = w.find("id")->get_ref<const std::string&>();

            // Every parameter is bound here, so none needs clearing. Values
            // made here are bound without a copy: they live until the
            // statement has run.
            std::list<OJson> made;
            const auto bindRow = [&](sqlite3_stmt* st) {
                sqlite3_reset(st);
                bindText(st, 1, id, true);
                int at = 2;
                for (const PullTable::Col& c : table.cols) {
                    auto v = w.find(c.name);
                    if (v != w.end() && c.cap > 0 && v->is_string() && qsizetype(v->get_ref<const std::string&>().size()) > c.cap) {
                        // Held to what typing allows, so one row cannot stall a page.
                        OJson& cut = made.emplace_back(*v);
                        cutText(cut.get_ref<std::string&>(), c.cap);
                        bindJson(st, at++, &cut);
                        continue;
                    }
                    if (v != w.end() && c.depth && v->is_number_integer()) {
                        const OJson& depth = made.emplace_back(std::clamp<qint64>(v->get<qint64>(), 0, kMaxDepth));
                        bindJson(st, at++, &depth);
                        continue;
                    }
                    bindJson(st, at++, v == w.end() ? nullptr : &*v);
                }
                bindText(st, at++, hlc, true);
                auto deleted = w.find("deleted");
                if (sqlite3_bind_int64(st, at, deleted != w.end() && jsonTrueish(*deleted) ? 1 : 0) != SQLITE_OK) fail("bind");
            };

            // A row not here yet takes one insert that leaves a row already
            // here alone (a pull into a new journal is all such rows). One
            // that is here is looked up for its stamp and date, and so are
            // the rows after it until one is new again.
            bool inserted = false;
            if (expectNew) {
                if (!inserts[ti]) inserts[ti] = prepare(insertNewSql(table.name, *columnsOf(table.name)));
                bindRow(inserts[ti]);
                run(inserts[ti]);
                inserted = sqlite3_changes(db_) > 0;
                expectNew = inserted;
            }
            std::optional<QString> oldDate;
            if (!inserted) {
                if (!looks[ti]) looks[ti] = prepare(lookupSql(table.name, table.dated));
                sqlite3_stmt* look = looks[ti];
                sqlite3_reset(look);
                bindText(look, 1, id, true);
                const int found = sqlite3_step(look);
                if (found != SQLITE_ROW && found != SQLITE_DONE) {
                    sqlite3_reset(look);
                    fail("step");
                }
                if (found == SQLITE_ROW) {
                    const bool newer = textBelow(look, 0, hlc);
                    if (newer && table.dated && sqlite3_column_type(look, 1) == SQLITE_TEXT)
                        oldDate = columnVariant(look, 1).toString();
                    sqlite3_reset(look);
                    if (!newer) continue;
                } else {
                    expectNew = true;
                }
                sqlite3_reset(look);

                if (!upserts[ti]) upserts[ti] = prepare(upsertSql(table.name, *columnsOf(table.name), false));
                bindRow(upserts[ti]);
                run(upserts[ti]);
            }

            if (table.dated) {
                const std::string& date = w.find("date")->get_ref<const std::string&>();
                if (date != lastDate || keys.isEmpty()) {
                    keys.insert(fromStd(date));
                    lastDate = date;
                }
                if (oldDate) keys.insert(*oldDate);
            } else {
                keys.insert(table.name + QLatin1Char(':') + fromStd(id));
            }
        }
    });
    if (skipped) *skipped = left;
    if (!keys.isEmpty() && onPulled) onPulled(keys);
    return keys;
}

std::optional<QString> Db::meta(const QString& key)
{
    const QList<Row> r = query(QStringLiteral("SELECT value FROM meta WHERE key = ?"), {key});
    if (r.isEmpty()) return std::nullopt;
    return r.first().value(QStringLiteral("value")).toString();
}

void Db::setMeta(const QString& key, const QString& value)
{
    execute(QStringLiteral("INSERT INTO meta (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value"),
        {key, value});
}

void Db::markAllDirty()
{
    for (const QString& t : syncedTables()) execute(QStringLiteral("UPDATE %1 SET dirty = 1").arg(t));
}

void Db::transaction(const std::function<void()>& body)
{
    execute(QStringLiteral("BEGIN"));
    try {
        body();
        execute(QStringLiteral("COMMIT"));
    } catch (...) {
        if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

QSet<QString> Db::noteWeeks()
{
    QSet<QString> out;
    for (const Row& r : query(QStringLiteral("SELECT id FROM notes WHERE deleted = 0 AND text != ''")))
        out.insert(r.value(QStringLiteral("id")).toString());
    return out;
}

QSet<QString> Db::dates()
{
    QSet<QString> out;
    static const QStringList dated = {"items", "food", "training"};
    for (const QString& t : dated) {
        for (const Row& r : query(QStringLiteral("SELECT DISTINCT date FROM %1 WHERE deleted = 0").arg(t)))
            out.insert(r.value(QStringLiteral("date")).toString());
    }
    return out;
}

std::optional<QString> Db::firstDate(const QString& table)
{
    if (!isDated(table)) throw std::invalid_argument("not a dated table: " + table.toStdString());
    const QList<Row> r = query(QStringLiteral("SELECT min(date) AS first FROM %1 WHERE deleted = 0").arg(table));
    const QVariant v = r.isEmpty() ? QVariant() : r.first().value(QStringLiteral("first"));
    if (v.isNull()) return std::nullopt;
    return v.toString();
}

bool Db::empty()
{
    for (const QString& t : syncedTables()) {
        if (!query(QStringLiteral("SELECT 1 FROM %1 LIMIT 1").arg(t)).isEmpty()) return false;
    }
    return true;
}

} // namespace kirro
