// The assistant's storage: reading an account's rows by day and keeping what
// a turn wrote until it is undone.
#include "server_db.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>

namespace kirro::server {

namespace {

// Rows are kept as their canonical wire form, where a dated row's date
// follows its id as "date":"YYYY-MM-DD"; a LIKE on that narrows the scan,
// and the parsed date decides.
QString datePattern(const QString& date)
{
    return QStringLiteral("%\"date\":\"") + date + QStringLiteral("\"%");
}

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
                                   "created BIGINT NOT NULL, seq BIGINT NOT NULL, body TEXT NOT NULL)")))
            throw StoreError(q.lastError().text().toStdString());
    });
}

std::vector<SeqRow> ServerDb::datedRows(const QString& account, const QStringList& dates)
{
    std::vector<SeqRow> out;
    for (const QString& date : dates) {
        QSqlQuery& q = run("SELECT tbl, id, hlc, seq, body FROM rows WHERE account = ? "
                           "AND tbl IN ('items', 'food', 'training') AND body LIKE ?",
            {account, datePattern(date)}, "rows of a day");
        while (q.next()) {
            SeqRow r = seqRowFrom(q);
            if (r.row.is_object() && jsonString(r.row, "date") == date) out.push_back(std::move(r));
        }
        q.finish();
    }
    return out;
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
    QSqlQuery& q = run("SELECT body FROM rows WHERE account = ? AND seq > ? AND tbl = ? AND body LIKE ?",
        {account, seq, table, datePattern(date)}, "changed since");
    bool changed = false;
    while (!changed && q.next()) {
        const OJson row = parseJson(q.value(0).toString().toUtf8());
        changed = row.is_object() && jsonString(row, "date") == date;
    }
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
