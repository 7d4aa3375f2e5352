#include "server_db.h"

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
#include <map>
#include <memory>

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
        // scans them all once they are many.
        db_.setConnectOptions(QStringLiteral("options='-c client_min_messages=warning -c plan_cache_mode=force_custom_plan'"));
    } else {
        throw StoreError("the database address must start with sqlite: or postgresql://");
    }
    if (!db_.isValid()) throw StoreError("no Qt SQL driver for " + url.section(u':', 0, 0).toStdString());
    if (!db_.open()) throw StoreError("cannot open the database: " + db_.lastError().text().toStdString());
    if (!postgres_) {
        QSqlQuery q(db_);
        // Write-ahead log: readers go on while a push commits. FULL makes
        // every answered push survive a power cut, not only a killed process.
        for (const char* p : {"PRAGMA journal_mode = WAL", "PRAGMA synchronous = FULL", "PRAGMA foreign_keys = ON"})
            if (!q.exec(QString::fromLatin1(p))) throw StoreError(q.lastError().text().toStdString());
    }
    schema();
    chatSchema();
}

ServerDb::~ServerDb()
{
    queries_.clear();
    batches_.clear();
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

// Rows per statement in a push: the widest binds six values a row, far below
// what either store takes in one statement.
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

} // namespace

QSqlQuery& ServerDb::runBatch(Batch kind, size_t rows, const QVariantList& params, const char* what)
{
    auto& slot = batches_[{int(kind), rows}];
    if (!slot) {
        // An IN list on the key's last column: both stores look each id up
        // in the key's index (a join with a VALUES list let PostgreSQL hash
        // the account's every row instead).
        const QString sql = kind == Batch::stamps
            ? QStringLiteral("SELECT id, hlc FROM rows WHERE account = ? AND tbl = ? AND id IN (%1)").arg(placeholders(rows, "?"))
            : QStringLiteral("INSERT INTO rows (account, tbl, id, hlc, seq, body) VALUES %1 ON CONFLICT (account, tbl, id) "
                             "DO UPDATE SET hlc = excluded.hlc, seq = excluded.seq, body = excluded.body")
                  .arg(placeholders(rows, "(?, ?, ?, ?, ?, ?)"));
        slot = std::make_unique<QSqlQuery>(db_);
        slot->setForwardOnly(true);
        if (!slot->prepare(sql)) {
            const std::string why = slot->lastError().text().toStdString();
            slot.reset();
            throw StoreError(std::string(what) + ": " + why);
        }
    }
    QSqlQuery& q = *slot;
    for (qsizetype i = 0; i < params.size(); ++i) q.bindValue(int(i), params[i]);
    if (!q.exec()) throw StoreError(std::string(what) + ": " + q.lastError().text().toStdString());
    return q;
}

int ServerDb::push(const QString& account, const std::vector<OJson>& rows, const QString& notice)
{
    // Each distinct row once, by (table, id), in the order first seen.
    struct Key {
        QString table, id;
        std::string hlc;         // the newest stamp so far: stored, then this push's
        const OJson* row = nullptr; // the push's row that wins, if one does
        size_t at = 0;           // where that row stands in the push
    };
    std::vector<Key> keys;
    QHash<QString, size_t> index;
    keys.reserve(rows.size());
    for (const OJson& r : rows) {
        const std::string& table = r["table"].get_ref<const std::string&>();
        const std::string& id = r["id"].get_ref<const std::string&>();
        const QString name = fromStd(table) + u'\n' + fromStd(id);
        if (!index.contains(name)) {
            index.insert(name, keys.size());
            keys.push_back(Key{fromStd(table), fromStd(id), {}, nullptr, 0});
        }
    }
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

        // The stored stamps, a batch of one table's rows per statement.
        QHash<QString, std::vector<size_t>> byTable;
        for (size_t i = 0; i < keys.size(); ++i) byTable[keys[i].table].push_back(i);
        for (auto t = byTable.cbegin(); t != byTable.cend(); ++t) {
            const std::vector<size_t>& of = t.value();
            for (size_t from = 0; from < of.size(); from += kBatch) {
                const size_t n = std::min(kBatch, of.size() - from);
                QVariantList params;
                params.reserve(qsizetype(n + 2));
                params << account << t.key();
                for (size_t i = from; i < from + n; ++i) params << keys[of[i]].id;
                QSqlQuery& stored = runBatch(Batch::stamps, n, params, "stored rows");
                while (stored.next()) {
                    const auto it = index.constFind(t.key() + u'\n' + stored.value(0).toString());
                    if (it != index.constEnd()) keys[*it].hlc = stored.value(1).toString().toStdString();
                }
                stored.finish();
            }
        }

        // Row by row, as if each were written in turn: a row wins over the
        // stored one and over earlier rows of this push only with a newer
        // stamp. Stamps compare as bytes here, not in SQL, where a collation
        // could order them otherwise.
        for (size_t at = 0; at < rows.size(); ++at) {
            const OJson& r = rows[at];
            Key& k = keys[index.value(fromStd(r["table"].get_ref<const std::string&>()) + u'\n'
                + fromStd(r["id"].get_ref<const std::string&>()))];
            const std::string& hlc = r["hlc"].get_ref<const std::string&>();
            if (!k.hlc.empty() && !(k.hlc < hlc)) continue;
            k.hlc = hlc;
            k.row = &r;
            k.at = at;
        }
        std::vector<const Key*> winners;
        for (const Key& k : keys)
            if (k.row) winners.push_back(&k);
        // The sequence follows the order the rows came in.
        std::sort(winners.begin(), winners.end(), [](const Key* a, const Key* b) { return a->at < b->at; });
        for (size_t from = 0; from < winners.size(); from += kBatch) {
            const size_t n = std::min(kBatch, winners.size() - from);
            QVariantList params;
            params.reserve(qsizetype(6 * n));
            for (size_t i = from; i < from + n; ++i) {
                const Key& k = *winners[i];
                params << account << k.table << k.id << fromStd(k.hlc) << ++seq << QString::fromUtf8(dumpJson(*k.row));
            }
            runBatch(Batch::rows, n, params, "keep rows");
        }
        kept = int(winners.size());
        if (!kept) return;
        run("UPDATE accounts SET seq = ? WHERE id = ?", {seq, account}, "sequence");
        // Delivered to every listening process when this commits.
        if (postgres_ && !notice.isEmpty()) run("SELECT pg_notify('kirro_sync', ?)", {notice}, "notify").finish();
    });
    return kept;
}

PullPage ServerDb::pull(const QString& account, qint64 since, int limit)
{
    QSqlQuery& q = run("SELECT seq, body FROM rows WHERE account = ? AND seq > ? ORDER BY seq LIMIT ?", {account, since, limit + 1},
        "pull");
    PullPage page;
    page.cursor = since;
    page.rows = "[";
    int n = 0;
    while (q.next()) {
        if (n == limit) {
            page.more = true;
            break;
        }
        if (n++) page.rows += ',';
        page.cursor = q.value(0).toLongLong();
        page.rows += q.value(1).toString().toUtf8();
    }
    q.finish();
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
