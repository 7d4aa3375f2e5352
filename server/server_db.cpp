#include "server_db.h"

#include "store/db.h"
#include "store/ids.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRandomGenerator>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QHash>
#include <QUrl>
#include <algorithm>
#include <cstring>
#include <libpq-fe.h>
#include <map>
#include <memory>
#include <sqlite3.h>
#include <unordered_map>

namespace kirro::server {

namespace {

// One script for both stores: TEXT keys made here, BIGINT numbers, and no
// type or clause that only one of them knows.
const char* const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS accounts (id TEXT PRIMARY KEY, email TEXT NOT NULL UNIQUE, "
    "password TEXT NOT NULL DEFAULT '', created BIGINT NOT NULL, seq BIGINT NOT NULL DEFAULT 0)",
    "CREATE TABLE IF NOT EXISTS tokens (id TEXT PRIMARY KEY, account TEXT NOT NULL, hash TEXT NOT NULL UNIQUE, "
    "name TEXT NOT NULL, created BIGINT NOT NULL, used BIGINT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS tokens_account ON tokens (account)",
    "CREATE TABLE IF NOT EXISTS connections (id TEXT PRIMARY KEY, account TEXT NOT NULL, client TEXT NOT NULL, "
    "scope TEXT NOT NULL DEFAULT '', created BIGINT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS connections_account ON connections (account)",
    "CREATE TABLE IF NOT EXISTS rows (account TEXT NOT NULL, tbl TEXT NOT NULL, id TEXT NOT NULL, "
    "hlc TEXT NOT NULL, seq BIGINT NOT NULL, body TEXT NOT NULL, PRIMARY KEY (account, tbl, id))",
    "CREATE INDEX IF NOT EXISTS rows_seq ON rows (account, seq)",
    "CREATE TABLE IF NOT EXISTS avatars (account TEXT PRIMARY KEY, png TEXT NOT NULL DEFAULT '', "
    "etag TEXT NOT NULL DEFAULT '', made BIGINT NOT NULL DEFAULT 0, day BIGINT NOT NULL DEFAULT 0, "
    "drawn BIGINT NOT NULL DEFAULT 0)",
};

// A device's last use is written at most this often, so reading with a
// token is not a write every time.
constexpr qint64 kUsedEveryMs = 60 * 1000;

qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

QString newSecret()
{
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words);
    const QByteArray bytes(reinterpret_cast<const char*>(words), sizeof words);
    return QStringLiteral("kirro_") + QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace

ServerDb::ServerDb(const QString& url, const QString& connection) : connection_(connection)
{
    if (url.startsWith(QLatin1String("sqlite:"))) {
        const QString path = url.mid(7);
        if (path.isEmpty()) throw StoreError("sqlite: needs a file path");
        db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db_.setDatabaseName(path);
        db_.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    } else if (url.startsWith(QLatin1String("postgresql://")) || url.startsWith(QLatin1String("postgres://"))) {
        const QUrl u(url);
        if (!u.isValid()) throw StoreError("not a PostgreSQL address");
        postgres_ = true;
        db_ = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
        db_.setHostName(u.host().isEmpty() ? QStringLiteral("localhost") : u.host());
        db_.setPort(u.port(5432));
        db_.setDatabaseName(u.path().mid(1));
        db_.setUserName(u.userName(QUrl::FullyDecoded));
        db_.setPassword(u.password(QUrl::FullyDecoded));
        // The schema's "already exists" notices are not worth a line each
        // start. Every run of a prepared statement is planned for the table
        // as it is then: a plan kept from when an account's rows were few
        // scans them all once they are many. No bitmap scans: until the
        // table's statistics catch up with an account that just grew by
        // many rows, a pull's page was planned as a bitmap scan of every
        // row after the cursor, then sorted, where the index gives them in
        // order; every statement here looks rows up by the account's keys.
        db_.setConnectOptions(QStringLiteral(
            "options='-c client_min_messages=warning -c plan_cache_mode=force_custom_plan -c enable_bitmapscan=off'"));
    } else {
        throw StoreError("the database address must start with sqlite: or postgresql://");
    }
    if (!db_.isValid()) throw StoreError("no Qt SQL driver for " + url.section(u':', 0, 0).toStdString());
    if (!db_.open()) throw StoreError("cannot open the database: " + db_.lastError().text().toStdString());
    if (!postgres_) {
        QSqlQuery q(db_);
        // Write-ahead log: readers go on while a push commits. FULL makes
        // every answered push survive a power cut, not only a killed process.
        // The file is read through a map of it: a search reads a table's
        // every row, which through read calls costs a copy of each page.
        for (const char* p : {"PRAGMA journal_mode = WAL", "PRAGMA synchronous = FULL", "PRAGMA foreign_keys = ON",
                 "PRAGMA mmap_size = 1073741824"})
            if (!q.exec(QString::fromLatin1(p))) throw StoreError(q.lastError().text().toStdString());
        const QVariant handle = db_.driver()->handle();
        if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0 || !*static_cast<sqlite3* const*>(handle.constData()))
            throw StoreError("the SQLite driver gave no connection");
        lite_ = std::make_unique<Lite>(*static_cast<sqlite3* const*>(handle.constData()));
    }
    if (postgres_) {
        const QVariant handle = db_.driver()->handle();
        // Named by the typedef or by the struct, as the metatype was made.
        const bool named = qstrcmp(handle.typeName(), "PGconn*") == 0 || qstrcmp(handle.typeName(), "pg_conn*") == 0;
        if (!handle.isValid() || !named || !*static_cast<PGconn* const*>(handle.constData()))
            throw StoreError("the PostgreSQL driver gave no connection");
        pg_ = *static_cast<PGconn* const*>(handle.constData());
    }
    schema();
    chatSchema();
}

ServerDb::~ServerDb()
{
    lite_.reset();
    queries_.clear();
    db_.close();
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(connection_);
    if (listener_.isValid()) {
        listener_.close();
        listener_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(connection_ + QStringLiteral("-listen"));
    }
}

void ServerDb::schema()
{
    transaction([&] {
        QSqlQuery q(db_);
        for (const char* s : kSchema)
            if (!q.exec(QString::fromLatin1(s))) throw StoreError(q.lastError().text().toStdString());
    });
}

void ServerDb::listen(QObject* context, std::function<void(const QString&)> onNotice)
{
    if (!postgres_) return;
    listener_ = QSqlDatabase::cloneDatabase(db_, connection_ + QStringLiteral("-listen"));
    if (!listener_.open()) throw StoreError("cannot open the listening connection: " + listener_.lastError().text().toStdString());
    QSqlDriver* driver = listener_.driver();
    if (!driver->subscribeToNotification(QStringLiteral("kirro_sync")))
        throw StoreError("cannot listen for other processes' pushes: " + driver->lastError().text().toStdString());
    QObject::connect(driver, &QSqlDriver::notification, context,
        [onNotice = std::move(onNotice)](const QString&, QSqlDriver::NotificationSource, const QVariant& payload) {
            onNotice(payload.toString());
        });
}

QSqlQuery& ServerDb::run(const char* sql, std::initializer_list<QVariant> params, const char* what)
{
    auto& slot = queries_[sql];
    if (!slot) {
        slot = std::make_unique<QSqlQuery>(db_);
        slot->setForwardOnly(true);
        if (!slot->prepare(QString::fromLatin1(sql))) {
            const std::string why = slot->lastError().text().toStdString();
            slot.reset();
            throw StoreError(std::string(what) + ": " + why);
        }
    }
    QSqlQuery& q = *slot;
    int i = 0;
    for (const QVariant& v : params) {
        // A null QString would bind as NULL; every text column is NOT NULL.
        if (v.typeId() == QMetaType::QString && v.toString().isNull())
            q.bindValue(i++, QStringLiteral(""));
        else
            q.bindValue(i++, v);
    }
    if (!q.exec()) throw StoreError(std::string(what) + ": " + q.lastError().text().toStdString());
    return q;
}

void ServerDb::transaction(const std::function<void()>& body)
{
    if (!db_.transaction()) throw StoreError("cannot begin: " + db_.lastError().text().toStdString());
    try {
        body();
    } catch (...) {
        db_.rollback();
        throw;
    }
    if (!db_.commit()) {
        const std::string why = db_.lastError().text().toStdString();
        db_.rollback();
        throw StoreError("cannot commit: " + why);
    }
}

QString ServerDb::hashSecret(const QString& secret)
{
    return QString::fromLatin1(QCryptographicHash::hash(secret.toUtf8(), QCryptographicHash::Sha256).toHex());
}

static Account accountFrom(QSqlQuery& q)
{
    return Account{q.value(0).toString(), q.value(1).toString(), q.value(2).toString()};
}

static Device deviceFrom(QSqlQuery& q)
{
    return Device{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toLongLong(),
        q.value(4).toLongLong()};
}

std::optional<Account> ServerDb::accountByEmail(const QString& email)
{
    QSqlQuery& q = run("SELECT id, email, password FROM accounts WHERE email = ?", {email}, "account");
    std::optional<Account> out;
    if (q.next()) out = accountFrom(q);
    q.finish();
    return out;
}

std::optional<Account> ServerDb::accountById(const QString& id)
{
    QSqlQuery& q = run("SELECT id, email, password FROM accounts WHERE id = ?", {id}, "account");
    std::optional<Account> out;
    if (q.next()) out = accountFrom(q);
    q.finish();
    return out;
}

Account ServerDb::createAccount(const QString& email, const QString& passwordHash)
{
    Account a{ulid(), email, passwordHash};
    run("INSERT INTO accounts (id, email, password, created, seq) VALUES (?, ?, ?, ?, 0)", {a.id, email, passwordHash, nowMs()},
        "new account");
    return a;
}

void ServerDb::deleteAccount(const QString& id)
{
    transaction([&] {
        run("DELETE FROM rows WHERE account = ?", {id}, "delete rows");
        run("DELETE FROM tokens WHERE account = ?", {id}, "delete tokens");
        run("DELETE FROM connections WHERE account = ?", {id}, "delete connections");
        run("DELETE FROM avatars WHERE account = ?", {id}, "delete avatar");
        run("DELETE FROM chat_undo WHERE account = ?", {id}, "delete undo");
        run("DELETE FROM accounts WHERE id = ?", {id}, "delete account");
    });
}

IssuedToken ServerDb::issueToken(const QString& account, const QString& name)
{
    IssuedToken t{ulid(), newSecret()};
    const qint64 now = nowMs();
    run("INSERT INTO tokens (id, account, hash, name, created, used) VALUES (?, ?, ?, ?, ?, ?)",
        {t.id, account, hashSecret(t.secret), name, now, now}, "new token");
    return t;
}

std::optional<Device> ServerDb::deviceBySecret(const QString& secret)
{
    if (secret.isEmpty()) return std::nullopt;
    QSqlQuery& q = run("SELECT id, account, name, created, used FROM tokens WHERE hash = ?", {hashSecret(secret)}, "token");
    std::optional<Device> out;
    if (q.next()) out = deviceFrom(q);
    q.finish();
    if (out && nowMs() - out->used >= kUsedEveryMs) {
        out->used = nowMs();
        run("UPDATE tokens SET used = ? WHERE id = ?", {out->used, out->id}, "token use");
    }
    return out;
}

QList<Device> ServerDb::devices(const QString& account)
{
    QSqlQuery& q = run("SELECT id, account, name, created, used FROM tokens WHERE account = ? ORDER BY created, id", {account},
        "devices");
    QList<Device> out;
    while (q.next()) out.append(deviceFrom(q));
    q.finish();
    return out;
}

bool ServerDb::removeDevice(const QString& account, const QString& id)
{
    return run("DELETE FROM tokens WHERE account = ? AND id = ?", {account, id}, "remove device").numRowsAffected() > 0;
}

OJson ServerDb::connections(const QString& account)
{
    QSqlQuery& q = run("SELECT id, client, scope, created FROM connections WHERE account = ? ORDER BY created, id", {account},
        "connections");
    OJson out = OJson::array();
    while (q.next()) {
        OJson scope = OJson::array();
        for (const QString& s : q.value(2).toString().split(u' ', Qt::SkipEmptyParts)) scope.push_back(toStd(s));
        out.push_back(OJson{{"id", toStd(q.value(0).toString())}, {"client", toStd(q.value(1).toString())},
            {"scope", std::move(scope)}, {"created", q.value(3).toLongLong()}, {"current", false}});
    }
    q.finish();
    return out;
}

bool ServerDb::removeConnection(const QString& account, const QString& id)
{
    return run("DELETE FROM connections WHERE account = ? AND id = ?", {account, id}, "remove connection").numRowsAffected() > 0;
}

void ServerDb::addConnection(const QString& account, const QString& client, const QStringList& scope)
{
    run("INSERT INTO connections (id, account, client, scope, created) VALUES (?, ?, ?, ?, ?)",
        {ulid(), account, client, scope.join(u' '), nowMs()}, "new connection");
}

namespace {

// Rows per statement in a push: six values a row, far below what either
// store takes in one statement.
constexpr size_t kBatch = 500;

QString placeholders(size_t rows, const char* one)
{
    QString out;
    out.reserve(qsizetype(rows * (std::strlen(one) + 2)));
    for (size_t i = 0; i < rows; ++i) {
        if (i) out += QLatin1String(", ");
        out += QLatin1String(one);
    }
    return out;
}

// The upsert that writes a row only over an older stamp, and names the rows
// it wrote. Deciding in the write itself keeps two processes that push the
// same row at once from letting the older stamp land last. Stamps compare as
// bytes: SQLite's default collation does; PostgreSQL's would follow the
// database's locale, so it is told to. SQLite takes n rows of bound values.
QByteArray sqliteUpsert(size_t rows)
{
    return QStringLiteral("INSERT INTO rows (account, tbl, id, hlc, seq, body) VALUES %1 ON CONFLICT (account, tbl, id) "
                          "DO UPDATE SET hlc = excluded.hlc, seq = excluded.seq, body = excluded.body "
                          "WHERE rows.hlc < excluded.hlc RETURNING seq")
        .arg(placeholders(rows, "(?, ?, ?, ?, ?, ?)"))
        .toUtf8();
}

// PostgreSQL takes the rows as one JSON list of [table, id, hlc, seq, body],
// through libpq on Qt's connection: Qt's driver writes every bound value as
// a literal into the statement's text, which PostgreSQL then plans one by
// one, thousands in a push.
const char* const kPostgresUpsert =
    "INSERT INTO rows (account, tbl, id, hlc, seq, body) "
    "SELECT $1, r->>0, r->>1, r->>2, (r->>3)::bigint, r->>4 FROM json_array_elements($2::json) AS r "
    "ON CONFLICT (account, tbl, id) DO UPDATE SET hlc = excluded.hlc, seq = excluded.seq, body = excluded.body "
    "WHERE rows.hlc COLLATE \"C\" < excluded.hlc COLLATE \"C\" RETURNING seq";

const char* const kPullSql = "SELECT seq, body FROM rows WHERE account = ? AND seq > ? ORDER BY seq LIMIT ?";
const char* const kPostgresPull = "SELECT seq, body FROM rows WHERE account = $1 AND seq > $2 ORDER BY seq LIMIT $3";

// A libpq result, cleared when it goes; throws StoreError unless the
// statement returned rows.
struct PgRows {
    PgRows(PGconn* conn, const char* sql, std::initializer_list<const char*> values, const char* what)
        : result(PQexecParams(conn, sql, int(values.size()), nullptr, values.begin(), nullptr, nullptr, 0))
    {
        if (PQresultStatus(result) != PGRES_TUPLES_OK)
            throw StoreError(std::string(what) + ": " + (result ? PQresultErrorMessage(result) : PQerrorMessage(conn)));
    }
    ~PgRows() { PQclear(result); }
    PgRows(const PgRows&) = delete;
    PgRows& operator=(const PgRows&) = delete;
    PGresult* result;
};

} // namespace

namespace {

// A synced table's columns as they follow "id" in the canonical form, each
// with its key written out.
struct CanonicalTable {
    std::string name;
    std::vector<std::pair<std::string, std::string>> cols; // name, `,"name":`
};

const CanonicalTable* canonicalTable(const std::string& table)
{
    static const std::vector<CanonicalTable> tables = [] {
        std::vector<CanonicalTable> out;
        for (const QString& t : Db::syncedTables()) {
            CanonicalTable c{toStd(t), {}};
            for (const QString& col : *Db::columnsOf(t)) c.cols.emplace_back(toStd(col), ",\"" + toStd(col) + "\":");
            out.push_back(std::move(c));
        }
        return out;
    }();
    for (const CanonicalTable& t : tables)
        if (t.name == table) return &t;
    return nullptr;
}

} // namespace

struct CanonicalText::Writer {
    explicit Writer(std::string& out)
        : json(nlohmann::detail::output_adapter<char, std::string>(out), ' ', OJson::error_handler_t::strict)
    {
    }
    nlohmann::detail::serializer<OJson> json;
};

CanonicalText::CanonicalText(std::string& out) : out_(out), writer_(std::make_unique<Writer>(out)) {}
CanonicalText::~CanonicalText() = default;

void CanonicalText::append(const OJson& row)
{
    const auto value = [&](const OJson& v) { writer_->json.dump(v, false, false, 0); };
    // A checked row holds a boolean only as a flag, which the form writes as
    // 0 or 1; a missing or null column is null, a missing "deleted" 0.
    const auto flagOr = [&](const OJson& v) {
        if (v.is_boolean())
            out_ += v.get<bool>() ? '1' : '0';
        else
            value(v);
    };
    const OJson& table = row["table"];
    out_ += "{\"table\":";
    value(table);
    out_ += ",\"id\":";
    value(row["id"]);
    for (const auto& [name, key] : canonicalTable(table.get_ref<const std::string&>())->cols) {
        out_ += key;
        const auto v = row.find(name);
        if (v == row.end() || v->is_null())
            out_ += "null";
        else
            flagOr(*v);
    }
    out_ += ",\"hlc\":";
    value(row["hlc"]);
    out_ += ",\"deleted\":";
    const auto deleted = row.find("deleted");
    if (deleted == row.end() || deleted->is_null())
        out_ += '0';
    else
        flagOr(*deleted);
    out_ += '}';
}

struct ServerDb::Winner {
    const std::string* table;
    const std::string* id;
    const std::string* hlc;
    const OJson* row;
    size_t at; // where the row stands in the push
    qint64 seq = 0;
    size_t from = 0, size = 0; // its text in the push's buffer
    const char* body = nullptr;
};

struct ServerDb::Lite {
    explicit Lite(sqlite3* db) : db(db) {}
    ~Lite()
    {
        sqlite3_finalize(fullUpsert);
        sqlite3_finalize(lastUpsert);
        sqlite3_finalize(pull);
    }
    Lite(const Lite&) = delete;
    Lite& operator=(const Lite&) = delete;

    sqlite3_stmt* prepare(const QByteArray& sql, const char* what)
    {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v3(db, sql.constData(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK)
            throw StoreError(std::string(what) + ": " + sqlite3_errmsg(db));
        return st;
    }
    // Steps st to its end, handing each result row to onRow, and resets it;
    // its values were bound without copies, so none stays bound.
    template <typename F>
    void steps(sqlite3_stmt* st, const char* what, F&& onRow)
    {
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) onRow(st);
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        if (rc != SQLITE_DONE) throw StoreError(std::string(what) + ": " + sqlite3_errmsg(db));
    }

    sqlite3* db;
    // The upsert of a full batch, and of the last other number of rows: one
    // kept per number would hold hundreds of large statements.
    sqlite3_stmt* upsert(size_t rows)
    {
        if (rows == kBatch) {
            if (!fullUpsert) fullUpsert = prepare(sqliteUpsert(rows), "keep rows");
            return fullUpsert;
        }
        if (lastRows != rows) {
            sqlite3_finalize(lastUpsert);
            lastUpsert = nullptr;
            lastRows = 0;
            lastUpsert = prepare(sqliteUpsert(rows), "keep rows");
            lastRows = rows;
        }
        return lastUpsert;
    }
    sqlite3_stmt* fullUpsert = nullptr;
    sqlite3_stmt* lastUpsert = nullptr;
    size_t lastRows = 0;
    sqlite3_stmt* pull = nullptr;
};

std::vector<qint64> ServerDb::upsert(const QString& account, const std::vector<Winner>& rows)
{
    std::vector<qint64> written;
    if (rows.empty()) return written;
    if (lite_) {
        const QByteArray who = account.toUtf8();
        const auto text = [](sqlite3_stmt* st, int at, const char* p, size_t n) {
            return sqlite3_bind_text(st, at, p, int(n), SQLITE_STATIC);
        };
        for (size_t from = 0; from < rows.size(); from += kBatch) {
            const size_t n = std::min(kBatch, rows.size() - from);
            sqlite3_stmt* st = lite_->upsert(n);
            int at = 1, rc = SQLITE_OK;
            for (size_t i = from; i < from + n && rc == SQLITE_OK; ++i) {
                const Winner& w = rows[i];
                rc = text(st, at++, who.constData(), size_t(who.size()));
                if (rc == SQLITE_OK) rc = text(st, at++, w.table->data(), w.table->size());
                if (rc == SQLITE_OK) rc = text(st, at++, w.id->data(), w.id->size());
                if (rc == SQLITE_OK) rc = text(st, at++, w.hlc->data(), w.hlc->size());
                if (rc == SQLITE_OK) rc = sqlite3_bind_int64(st, at++, w.seq);
                if (rc == SQLITE_OK) rc = text(st, at++, w.body, w.size);
            }
            if (rc != SQLITE_OK) throw StoreError(std::string("keep rows: ") + sqlite3_errmsg(lite_->db));
            lite_->steps(st, "keep rows", [&](sqlite3_stmt* s) { written.push_back(sqlite3_column_int64(s, 0)); });
        }
        return written;
    }
    std::string list = "[";
    {
        nlohmann::detail::serializer<OJson> json(nlohmann::detail::output_adapter<char, std::string>(list), ' ',
            OJson::error_handler_t::strict);
        const auto text = [&](const std::string& s) {
            json.dump(OJson(s), false, false, 0);
        };
        for (const Winner& w : rows) {
            if (list.size() > 1) list += ',';
            list += '[';
            text(*w.table);
            list += ',';
            text(*w.id);
            list += ',';
            text(*w.hlc);
            list += ',' + std::to_string(w.seq) + ',';
            text(std::string(w.body, w.size));
            list += ']';
        }
    }
    list += ']';
    const QByteArray who = account.toUtf8();
    const PgRows kept(pg_, kPostgresUpsert, {who.constData(), list.c_str()}, "keep rows");
    for (int i = 0, n = PQntuples(kept.result); i < n; ++i) written.push_back(std::strtoll(PQgetvalue(kept.result, i, 0), nullptr, 10));
    return written;
}

int ServerDb::push(const QString& account, const std::vector<OJson>& rows, const QString& notice,
    const std::function<void(qint64 lastSeq)>& alongside)
{
    // Row by row, as if each were written in turn: of one row's copies in
    // this push the newest stamp wins, of equal stamps the first; it then
    // stands where it came, and is written only over an older stored stamp.
    std::vector<Winner> winners;
    winners.reserve(rows.size());
    std::unordered_map<std::string, size_t> index;
    index.reserve(rows.size());
    for (size_t at = 0; at < rows.size(); ++at) {
        const OJson& r = rows[at];
        const std::string& table = r["table"].get_ref<const std::string&>();
        const std::string& id = r["id"].get_ref<const std::string&>();
        const std::string& hlc = r["hlc"].get_ref<const std::string&>();
        std::string key;
        key.reserve(table.size() + id.size() + 1);
        key.append(table).append(1, '\n').append(id);
        const auto [it, fresh] = index.try_emplace(std::move(key), winners.size());
        if (fresh) {
            winners.push_back(Winner{&table, &id, &hlc, &r, at});
            continue;
        }
        Winner& w = winners[it->second];
        if (*w.hlc < hlc) {
            w.hlc = &hlc;
            w.row = &r;
            w.at = at;
        }
    }
    // The sequence follows the order the rows came in.
    std::sort(winners.begin(), winners.end(), [](const Winner& a, const Winner& b) { return a.at < b.at; });
    // Every row is stored in its canonical form, written into one buffer.
    std::string bodies;
    bodies.reserve(rows.size() * 256);
    {
        CanonicalText canonical(bodies);
        for (Winner& w : winners) {
            w.from = bodies.size();
            canonical.append(*w.row);
            w.size = bodies.size() - w.from;
        }
    }
    for (Winner& w : winners) w.body = bodies.data() + w.from;

    int kept = 0;
    transaction([&] {
        // Taking the account's row first makes concurrent pushes to one
        // account queue up, so its sequence only grows in commit order and a
        // pull never passes over a row that commits later below its cursor.
        run("UPDATE accounts SET seq = seq WHERE id = ?", {account}, "lock account");
        QSqlQuery& current = run("SELECT seq FROM accounts WHERE id = ?", {account}, "sequence");
        if (!current.next()) throw StoreError("no such account");
        qint64 seq = current.value(0).toLongLong();
        current.finish();
        for (Winner& w : winners) w.seq = ++seq;
        // A row that loses to its stored stamp leaves its value unused.
        const std::vector<qint64> written = upsert(account, winners);
        kept = int(written.size());
        const qint64 last = kept ? *std::max_element(written.begin(), written.end()) : 0;
        if (alongside) alongside(last);
        if (!kept) return;
        run("UPDATE accounts SET seq = ? WHERE id = ?", {last, account}, "sequence");
        // Delivered to every listening process when this commits.
        if (postgres_ && !notice.isEmpty()) run("SELECT pg_notify('kirro_sync', ?)", {notice}, "notify").finish();
    });
    return kept;
}

PullPage ServerDb::pullSqlite(const QString& account, qint64 since, int limit)
{
    if (!lite_->pull) lite_->pull = lite_->prepare(kPullSql, "pull");
    sqlite3_stmt* st = lite_->pull;
    const QByteArray who = account.toUtf8();
    if (sqlite3_bind_text(st, 1, who.constData(), int(who.size()), SQLITE_STATIC) != SQLITE_OK
        || sqlite3_bind_int64(st, 2, since) != SQLITE_OK || sqlite3_bind_int64(st, 3, qint64(limit) + 1) != SQLITE_OK)
        throw StoreError(std::string("pull: ") + sqlite3_errmsg(lite_->db));
    PullPage page;
    page.cursor = since;
    page.rows = "[";
    int n = 0;
    lite_->steps(st, "pull", [&](sqlite3_stmt* s) {
        if (n == limit) {
            page.more = true;
            return;
        }
        if (n++) page.rows += ',';
        page.cursor = sqlite3_column_int64(s, 0);
        const char* body = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
        page.rows.append(body, sqlite3_column_bytes(s, 1));
    });
    page.rows += ']';
    return page;
}

PullPage ServerDb::pull(const QString& account, qint64 since, int limit)
{
    if (lite_) return pullSqlite(account, since, limit);
    const QByteArray who = account.toUtf8(), after = QByteArray::number(since), most = QByteArray::number(qint64(limit) + 1);
    const PgRows rows(pg_, kPostgresPull, {who.constData(), after.constData(), most.constData()}, "pull");
    PullPage page;
    page.cursor = since;
    page.rows = "[";
    const int n = PQntuples(rows.result);
    page.more = n > limit;
    for (int i = 0; i < std::min(n, limit); ++i) {
        if (i) page.rows += ',';
        page.cursor = std::strtoll(PQgetvalue(rows.result, i, 0), nullptr, 10);
        page.rows.append(PQgetvalue(rows.result, i, 1), PQgetlength(rows.result, i, 1));
    }
    page.rows += ']';
    return page;
}

std::optional<StoredRow> ServerDb::row(const QString& account, const QString& table, const QString& id)
{
    QSqlQuery& q = run("SELECT hlc, body FROM rows WHERE account = ? AND tbl = ? AND id = ?", {account, table, id}, "row");
    std::optional<StoredRow> out;
    if (q.next()) out = StoredRow{parseJson(q.value(1).toString().toUtf8()), q.value(0).toString()};
    q.finish();
    return out;
}

} // namespace kirro::server
