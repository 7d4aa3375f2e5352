#pragma once
// The server's storage: accounts, device tokens (kept as hashes), connected
// chatbots and every account's wire rows under its own change sequence. The
// same schema runs on SQLite and on PostgreSQL through Qt SQL, a push's and a
// pull's rows through each store's own interface on Qt's connection; every
// value goes in as a bound parameter.

#include "base/json.h"

#include <QByteArray>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

class QSqlQuery;
struct pg_conn;

namespace kirro::server {

struct StoreError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Account {
    QString id;
    QString email;
    QString password; // the argon2id string, empty when none was set
};

struct Device {
    QString id;
    QString account;
    QString name;
    qint64 created = 0;
    qint64 used = 0;
};

struct IssuedToken {
    QString id;
    QString secret;
};

struct PullPage {
    QByteArray rows; // a JSON list of wire rows, as stored
    qint64 cursor = 0;
    bool more = false;
};

// An account's sticker and its drawing count.
struct AvatarState {
    QByteArray png; // empty without a sticker
    QString etag;
    qint64 made = 0; // ms since the epoch, 0 without a sticker
    qint64 day = 0; // the UTC day (days since the epoch) drawn counts
    int drawn = 0;
};

// A row kept for an import: its stored form and stamp.
struct StoredRow {
    OJson row;
    QString hlc;
};

// A stored row with where it stands in the account's sequence.
struct SeqRow {
    QString table;
    QString id;
    QString hlc;
    qint64 seq = 0;
    OJson row;
};

// What an assistant turn wrote, kept so that it can be undone once.
struct ChatUndo {
    qint64 seq = 0; // the last sequence value of the turn's own rows
    OJson body;
};

// Writes the text of rows' canonical wire form, as dumpJson of
// Db::canonicalWireRow writes it, straight from rows that passed
// Db::wireRowProblem, without building that form: a push stores many.
class CanonicalText {
public:
    explicit CanonicalText(std::string& out);
    ~CanonicalText();
    CanonicalText(const CanonicalText&) = delete;
    CanonicalText& operator=(const CanonicalText&) = delete;
    // Appends the row's text to out.
    void append(const OJson& row);

private:
    struct Writer;
    std::string& out_;
    std::unique_ptr<Writer> writer_;
};

class ServerDb {
public:
    // url: "sqlite:PATH" or a "postgresql://user:password@host:port/name"
    // address. Creates the schema when missing; throws StoreError.
    ServerDb(const QString& url, const QString& connection);
    ~ServerDb();
    ServerDb(const ServerDb&) = delete;
    ServerDb& operator=(const ServerDb&) = delete;

    bool postgres() const { return postgres_; }
    QSqlDatabase& database() { return db_; }

    std::optional<Account> accountByEmail(const QString& email);
    std::optional<Account> accountById(const QString& id);
    // A new account; the password may be empty (operator accounts).
    Account createAccount(const QString& email, const QString& passwordHash);
    // The account's rows, tokens, chatbots and the account itself.
    void deleteAccount(const QString& id);

    IssuedToken issueToken(const QString& account, const QString& name);
    // The device a bearer secret belongs to; its last use is kept.
    std::optional<Device> deviceBySecret(const QString& secret);
    QList<Device> devices(const QString& account);
    bool removeDevice(const QString& account, const QString& id);

    OJson connections(const QString& account);
    bool removeConnection(const QString& account, const QString& id);
    void addConnection(const QString& account, const QString& client, const QStringList& scope);

    // Keeps every row whose stamp is newer than the stored one, in its
    // canonical form, each under a new value of the account's sequence, in
    // one committed transaction; notice (PostgreSQL) is sent on commit when a
    // row changed. The rows must pass Db::wireRowProblem. alongside runs in
    // the same transaction after the rows are written, with the last sequence
    // value they took (0 when none was kept): what it writes commits with them,
    // and when it throws neither is kept. Returns the number of rows kept.
    int push(const QString& account, const std::vector<OJson>& rows, const QString& notice = {},
        const std::function<void(qint64 lastSeq)>& alongside = {});
    PullPage pull(const QString& account, qint64 since, int limit);
    std::optional<StoredRow> row(const QString& account, const QString& table, const QString& id);

    static QString hashSecret(const QString& secret);

    AvatarState avatar(const QString& account);
    // Keeps a new sticker drawn on day when fewer than perDay were drawn on
    // it, counting it; false (nothing kept) when the day's drawings are used.
    bool keepAvatar(const QString& account, const QByteArray& png, const QString& etag, qint64 made, qint64 day, int perDay);
    // Removes the sticker; the day's count stays.
    void dropAvatar(const QString& account);
    // ---- the assistant (server_chat_db.cpp) ----
    // The journal rows (items, food, training) of the given dates.
    std::vector<SeqRow> datedRows(const QString& account, const QStringList& dates);
    // The rows of table whose stored text may hold `text` (a superset of
    // those with a column holding it, ASCII letters in any case), newest
    // first (by date, notes by week), handed to take until it says false.
    void rowsContaining(const QString& account, const QString& table, const QString& text,
        const std::function<bool(SeqRow&&)>& take);
    // Every row of the given tables.
    std::vector<SeqRow> tableRows(const QString& account, const QStringList& tables);
    std::optional<SeqRow> seqRow(const QString& account, const QString& table, const QString& id);
    // Whether a row of table dated `date` was kept after seq.
    bool changedAfter(const QString& account, const QString& table, const QString& date, qint64 seq);
    void keepUndo(const QString& account, const QString& handle, qint64 seq, const OJson& body);
    std::optional<ChatUndo> undoOf(const QString& account, const QString& handle);
    // False when the handle was taken already.
    bool dropUndo(const QString& account, const QString& handle);

    // PostgreSQL: calls onNotice with the payload of every push notice, this
    // process's own included, on a connection that runs nothing else (a
    // notice that arrives while a statement runs could otherwise wait there
    // until the next one).
    void listen(QObject* context, std::function<void(const QString&)> onNotice);

private:
    // Prepares sql once per connection, binds params in order and runs it;
    // throws StoreError naming what.
    QSqlQuery& run(const char* sql, std::initializer_list<QVariant> params, const char* what);
    // A push's rows that win within it, in the order they came.
    struct Winner;
    // Writes the winners whose stamps are newer than the stored ones, each
    // under its given sequence value, the stamps compared in the write itself;
    // the sequence values of the rows written.
    std::vector<qint64> upsert(const QString& account, const std::vector<Winner>& rows);
    PullPage pullSqlite(const QString& account, qint64 since, int limit);
    void schema();
    void chatSchema();
    void transaction(const std::function<void()>& body);

    QString connection_;
    QSqlDatabase db_;
    bool postgres_ = false;
    std::map<const char*, std::unique_ptr<QSqlQuery>> queries_;
    // SQLite: the push's and the pull's statements straight on the driver's
    // connection, binding UTF-8 as it is (Qt SQL binds every text as UTF-16
    // through a QVariant, which SQLite converts back).
    struct Lite;
    std::unique_ptr<Lite> lite_;
    // PostgreSQL: the same rows through libpq on the driver's connection.
    pg_conn* pg_ = nullptr;
    QSqlDatabase listener_;
};

} // namespace kirro::server
