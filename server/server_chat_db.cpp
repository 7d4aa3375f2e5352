// The assistant's storage: reading an account's rows by day and keeping what
// a turn wrote until it is undone.
#include "server_db.h"

#include <QDateTime>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>

namespace kirro::server {

namespace {

// A dated row's date, read from its stored text by the store itself, so
// an index over it keeps itself up to date on every write and an existing
// database only needs the index added. The queries spell the expression
// exactly as the index does, or the store would not use it.
#define KIRRO_LITE_DATE "json_extract(body, '$.date')"
#define KIRRO_PG_DATE "((body::json) ->> 'date')"

const char* const kDateIndex[] = {"CREATE INDEX IF NOT EXISTS rows_date ON rows (account, " KIRRO_LITE_DATE ")",
    "CREATE INDEX IF NOT EXISTS rows_date ON rows (account, " KIRRO_PG_DATE ")"};
// A search reads a table's rows newest first and stops once it has what it
// shows, so the store walks them in that order instead of sorting them all.
const char* const kTableDateIndex[] = {
    "CREATE INDEX IF NOT EXISTS rows_table_date ON rows (account, tbl, " KIRRO_LITE_DATE ")",
    "CREATE INDEX IF NOT EXISTS rows_table_date ON rows (account, tbl, " KIRRO_PG_DATE " COLLATE \"C\")"};
const char* const kDaysSql[] = {"SELECT tbl, id, hlc, seq, body FROM rows WHERE account = ? AND " KIRRO_LITE_DATE
                                " BETWEEN ? AND ? AND tbl IN ('items', 'food', 'training')",
    "SELECT tbl, id, hlc, seq, body FROM rows WHERE account = ? AND " KIRRO_PG_DATE
    " BETWEEN ? AND ? AND tbl IN ('items', 'food', 'training')"};

// The stored text of a row holds each text column as its JSON string, so a
// text held in a column is held, escaped the same way, in the stored text.
// SQLite's LIKE ignores the case of ASCII letters as the app's search does;
// PostgreSQL's ILIKE ignores case more widely, which only finds more.
// Newest first, as the search shows them; PostgreSQL orders the dates by
// their bytes as SQLite does.
const char* const kContainingSql[] = {
    "SELECT tbl, id, hlc, seq, body FROM rows WHERE account = ? AND tbl = ? AND body LIKE ? ESCAPE '\\' ORDER BY "
    KIRRO_LITE_DATE " DESC",
    "SELECT tbl, id, hlc, seq, body FROM rows WHERE account = ? AND tbl = ? AND body ILIKE ? ESCAPE '\\' ORDER BY "
    KIRRO_PG_DATE " COLLATE \"C\" DESC"};
const char* const kNotesContainingSql[] = {
    "SELECT tbl, id, hlc, seq, body FROM rows WHERE account = ? AND tbl = ? AND body LIKE ? ESCAPE '\\' ORDER BY id DESC",
    "SELECT tbl, id, hlc, seq, body FROM rows WHERE account = ? AND tbl = ? AND body ILIKE ? ESCAPE '\\' ORDER BY id "
    "COLLATE \"C\" DESC"};

const char* const kChangedSql[] = {
    "SELECT 1 FROM rows WHERE account = ? AND " KIRRO_LITE_DATE " = ? AND tbl = ? AND seq > ? LIMIT 1",
    "SELECT 1 FROM rows WHERE account = ? AND " KIRRO_PG_DATE " = ? AND tbl = ? AND seq > ? LIMIT 1"};

SeqRow seqRowFrom(QSqlQuery& q)
{
    return SeqRow{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toLongLong(),
        parseJson(q.value(4).toString().toUtf8())};
}

} // namespace

void ServerDb::chatSchema()
{
    transaction([&] {
        QSqlQuery q(db_);
        if (!q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS chat_undo (id TEXT PRIMARY KEY, account TEXT NOT NULL, "
                                   "created BIGINT NOT NULL, seq BIGINT NOT NULL, body TEXT NOT NULL)"))
            || !q.exec(QString::fromLatin1(kDateIndex[postgres_])) || !q.exec(QString::fromLatin1(kTableDateIndex[postgres_])))
            throw StoreError(q.lastError().text().toStdString());
    });
}

std::vector<SeqRow> ServerDb::datedRows(const QString& account, const QStringList& dates)
{
    std::vector<SeqRow> out;
    if (dates.isEmpty()) return out;
    const QSet<QString> wanted(dates.begin(), dates.end());
    const auto [first, last] = std::minmax_element(dates.begin(), dates.end());
    QSqlQuery& q = run(kDaysSql[postgres_], {account, *first, *last}, "rows of days");
    while (q.next()) {
        SeqRow r = seqRowFrom(q);
        if (r.row.is_object() && wanted.contains(jsonString(r.row, "date"))) out.push_back(std::move(r));
    }
    q.finish();
    return out;
}

void ServerDb::rowsContaining(const QString& account, const QString& table, const QString& text,
    const std::function<bool(SeqRow&&)>& take)
{
    std::string escaped;
    try {
        escaped = dumpJson(OJson(toStd(text))).toStdString();
    } catch (const std::exception&) {
        for (SeqRow& r : tableRows(account, {table}))
            if (!take(std::move(r))) break;
        return;
    }
    QString pattern = QStringLiteral("%");
    for (QChar c : QString::fromStdString(escaped.substr(1, escaped.size() - 2))) {
        if (c == u'%' || c == u'_' || c == u'\\') pattern += u'\\';
        pattern += c;
    }
    pattern += u'%';
    const char* sql = table == u"notes" ? kNotesContainingSql[postgres_] : kContainingSql[postgres_];
    QSqlQuery& q = run(sql, {account, table, pattern}, "rows containing");
    while (q.next())
        if (!take(seqRowFrom(q))) break;
    q.finish();
}

std::vector<SeqRow> ServerDb::tableRows(const QString& account, const QStringList& tables)
{
    std::vector<SeqRow> out;
    for (const QString& table : tables) {
        QSqlQuery& q = run("SELECT tbl, id, hlc, seq, body FROM rows WHERE account = ? AND tbl = ?", {account, table},
            "rows of a table");
        while (q.next()) out.push_back(seqRowFrom(q));
        q.finish();
    }
    return out;
}

std::optional<SeqRow> ServerDb::seqRow(const QString& account, const QString& table, const QString& id)
{
    QSqlQuery& q = run("SELECT tbl, id, hlc, seq, body FROM rows WHERE account = ? AND tbl = ? AND id = ?",
        {account, table, id}, "row");
    std::optional<SeqRow> out;
    if (q.next()) out = seqRowFrom(q);
    q.finish();
    return out;
}

bool ServerDb::changedAfter(const QString& account, const QString& table, const QString& date, qint64 seq)
{
    QSqlQuery& q = run(kChangedSql[postgres_], {account, date, table, seq}, "changed since");
    const bool changed = q.next();
    q.finish();
    return changed;
}

void ServerDb::keepUndo(const QString& account, const QString& handle, qint64 seq, const OJson& body)
{
    run("INSERT INTO chat_undo (id, account, created, seq, body) VALUES (?, ?, ?, ?, ?)",
        {handle, account, QDateTime::currentMSecsSinceEpoch(), seq, QString::fromUtf8(dumpJson(body))}, "keep undo");
}

std::optional<ChatUndo> ServerDb::undoOf(const QString& account, const QString& handle)
{
    QSqlQuery& q = run("SELECT seq, body FROM chat_undo WHERE account = ? AND id = ?", {account, handle}, "undo");
    std::optional<ChatUndo> out;
    if (q.next()) out = ChatUndo{q.value(0).toLongLong(), parseJson(q.value(1).toString().toUtf8())};
    q.finish();
    return out;
}

bool ServerDb::dropUndo(const QString& account, const QString& handle)
{
    return run("DELETE FROM chat_undo WHERE account = ? AND id = ?", {account, handle}, "drop undo").numRowsAffected() > 0;
}

} // namespace kirro::server
