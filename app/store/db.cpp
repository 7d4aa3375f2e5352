// Statements on the journal's connection, reading and writing rows, and the
// dirty rows of a push with the flags cleared after it.
#include "store/db.h"
#include "store/db_columns.h"
#include "store/journal.h"

#include <QHash>
#include <QScopeGuard>
#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>
#include <sqlite3.h>
#include <unicode/utf8.h>

namespace kirro {

using detail::columnVariant;
using detail::isDated;
using detail::PullTable;
using detail::pullTables;

namespace {

// The one list of each table's own columns. The SQL texts, the bound values and the wire rows are
// built from it in this order, so a change here reaches them all. The columns id, hlc, deleted and
// dirty are not listed, because the statements add them themselves.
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

} // namespace

namespace detail {

// Dated tables have the date and sort columns that the range queries below filter and order by.
bool isDated(const QString& table)
{
    return table == QLatin1String("items") || table == QLatin1String("food") || table == QLatin1String("training");
}

// A column as a Row holds it.
QVariant columnVariant(sqlite3_stmt* st, int c)
{
    // The stored type of this value decides, not the declared type of the column. Lengths are
    // passed on, so a text with a zero byte inside stays whole, and NULL becomes an invalid
    // QVariant.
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

} // namespace detail

namespace {

// A value on its way into a column: bools are stored as 1/0.
QVariant columnValue(const QVariant& v)
{
    if (v.typeId() == QMetaType::Bool) return qint64(v.toBool() ? 1 : 0);
    return v;
}

bool isTrueish(const QVariant& v)
{
    if (v.typeId() == QMetaType::Bool) return v.toBool();
    // Text is false whatever it says, so a stored "1" does not count as a set flag. Numbers must
    // convert to 1; a 2 is false as well.
    if (v.typeId() == QMetaType::QString || !v.isValid() || v.isNull()) return false;
    bool ok = false;
    return v.toLongLong(&ok) == 1 && ok;
}

OJson toJson(const QVariant& v)
{
    if (!v.isValid() || v.isNull()) return nullptr;
    switch (v.typeId()) {
    // Flags travel as 1 and 0, not as true and false, the same as they are stored.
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

// For 3 this gives "?, ?, ?".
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
    // QString::fromUtf8 drops a leading byte-order mark, so such a text would not come back with
    // the same bytes.
    if (size >= 3 && std::memcmp(s, "\xEF\xBB\xBF", 3) == 0) return false;
    const auto n = int32_t(size);
    // U8_NEXT counts in 32 bits. A size that does not survive the cast is sent down the QString
    // path instead of being checked in part.
    if (size_t(n) != size) return false;
    int32_t i = 0;
    while (i < n) {
        UChar32 c;
        U8_NEXT(s, i, n, c);
        // U8_NEXT reports an ill-formed sequence as a negative code point.
        if (c < 0) return false;
    }
    return true;
}

std::string utf8Of(const char* s, size_t size)
{
    if (plainUtf8(s, size)) return std::string(s, size);
    return toStd(QString::fromUtf8(s, qsizetype(size)));
}

// toJson(columnVariant(st, c)) without the QVariant.
OJson columnJson(sqlite3_stmt* st, int c)
{
    // Must agree with toJson() and columnVariant() type by type, or a row read straight from the
    // statement would differ from the same row built by wireRow().
    switch (sqlite3_column_type(st, c)) {
    case SQLITE_INTEGER: return qint64(sqlite3_column_int64(st, c));
    case SQLITE_FLOAT: return sqlite3_column_double(st, c);
    case SQLITE_TEXT:
        return utf8Of(reinterpret_cast<const char*>(sqlite3_column_text(st, c)), size_t(sqlite3_column_bytes(st, c)));
    case SQLITE_BLOB: {
        const int n = sqlite3_column_bytes(st, c);
        // SQLite returns a null pointer for a blob of length zero, so that case does not go
        // through utf8Of().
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

namespace detail {

// Built once, in the order of syncedTables(). The index handed out by readDirty() is used to look
// up this array, so both must keep the same order.
const std::array<PullTable, 5>& pullTables()
{
    static const std::array<PullTable, 5> tables = [] {
        std::array<PullTable, 5> out;
        for (size_t i = 0; i < out.size(); ++i) {
            PullTable& t = out[i];
            t.name = Db::syncedTables()[qsizetype(i)];
            t.wireName = toStd(t.name);
            t.dated = isDated(t.name);
            // Dereferenced without a check: each name in syncedTables() has its entry in synced().
            // A table added to one must be added to the other.
            for (const QString& c : *Db::columnsOf(t.name)) {
                PullTable::Col col{toStd(c)};
                // Limits by column: the text of notes has a limit of its own, other texts and the
                // food's name, meal and qty share the row limit, and the remaining columns keep
                // the default of Col.
                if (c == QLatin1String("text"))
                    col.cap = t.name == QLatin1String("notes") ? kMaxNotesText : kMaxRowText;
                else if (c == QLatin1String("name") || c == QLatin1String("meal") || c == QLatin1String("qty"))
                    col.cap = kMaxRowText;
                col.depth = c == QLatin1String("depth");
                col.flag = c == QLatin1String("done") || c == QLatin1String("note");
                t.cols.push_back(std::move(col));
            }
        }
        return out;
    }();
    return tables;
}

} // namespace detail

namespace {

// A statement for each synced table, in their order; %1 is the table.
std::array<QString, 5> perTable(const QString& sql)
{
    std::array<QString, 5> out;
    for (size_t i = 0; i < out.size(); ++i) out[i] = sql.arg(Db::syncedTables()[qsizetype(i)]);
    return out;
}

// A text as dumpJson writes it: quotes, backslashes and control
// characters escaped, everything else (UTF-8 included) as it is. The text
// must be well-formed UTF-8.
void appendJsonText(QByteArray& out, const char* s, size_t size)
{
    // Copies stretches that need no escaping in one piece; from marks where the current stretch
    // begins. For a"b the quote at index 1 writes a, then the escaped quote, and the last append
    // writes b.
    out.append('"');
    size_t from = 0;
    for (size_t i = 0; i < size; ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(s + from, qsizetype(i - from));
        from = i + 1;
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\b': out.append("\\b"); break;
        case '\t': out.append("\\t"); break;
        case '\n': out.append("\\n"); break;
        case '\f': out.append("\\f"); break;
        case '\r': out.append("\\r"); break;
        default: {
            static const char hex[] = "0123456789abcdef";
            const char escaped[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
            out.append(escaped, qsizetype(sizeof escaped));
        }
        }
    }
    out.append(s + from, qsizetype(size - from));
    out.append('"');
}

// dumpJson(columnJson(st, c)) appended, without the value in between.
void appendColumnJson(QByteArray& out, sqlite3_stmt* st, int c, std::string& scratch)
{
    const auto text = [&](const char* s, size_t size) {
        // Well-formed text is escaped straight from SQLite's buffer. Other text is repaired into
        // scratch first, because appendJsonText() copies its bytes unchecked and the page must be
        // valid UTF-8.
        if (plainUtf8(s, size)) return appendJsonText(out, s, size);
        scratch = utf8Of(s, size);
        appendJsonText(out, scratch.data(), scratch.size());
    };
    switch (sqlite3_column_type(st, c)) {
    case SQLITE_INTEGER: {
        // The longest 64-bit integer takes 20 characters with its sign, so the conversion fits.
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, sqlite3_column_int64(st, c)).ptr;
        out.append(digits, qsizetype(end - digits));
        break;
    }
    case SQLITE_FLOAT: {
        // The library's own shortest form, as rare as it is particular.
        const std::string number = OJson(sqlite3_column_double(st, c)).dump();
        out.append(number.data(), qsizetype(number.size()));
        break;
    }
    case SQLITE_TEXT:
        text(reinterpret_cast<const char*>(sqlite3_column_text(st, c)), size_t(sqlite3_column_bytes(st, c)));
        break;
    case SQLITE_BLOB: {
        const int n = sqlite3_column_bytes(st, c);
        text(n == 0 ? "" : static_cast<const char*>(sqlite3_column_blob(st, c)), size_t(n));
        break;
    }
    default: out.append("null");
    }
}

} // namespace

// The position in this list is the table's number in the arrays of five: the statements, the
// marks, the push cursor and the keys of a page. A new table means a change of all those sizes.
const QStringList& Db::syncedTables()
{
    static const QStringList tables = {"items", "food", "training", "notes", "settings"};
    return tables;
}

// Null for an unknown name. Callers use that as their check before the table name is put into SQL
// text, where it cannot be bound as a parameter.
const QStringList* Db::columnsOf(const QString& table)
{
    auto it = synced().constFind(table);
    return it == synced().constEnd() ? nullptr : &*it;
}

sqlite3_stmt* Db::prepare(const QString& sql)
{
    auto it = statements_.constFind(sql);
    // A statement is shared by everyone who asks with the same text, so a caller must finish with
    // it and reset it before that text is used again.
    if (it != statements_.constEnd()) return *it;
    sqlite3_stmt* st = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    if (sqlite3_prepare_v2(db_, utf8.constData(), int(utf8.size()), &st, nullptr) != SQLITE_OK) fail("prepare");
    statements_.insert(sql, st);
    return st;
}

void Db::bind(sqlite3_stmt* st, const QVariantList& params)
{
    // A cached statement may still hold its last run. SQLite refuses to bind to one that is not
    // reset, and clearing makes parameters missing from the list NULL instead of leftovers.
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    for (int i = 0; i < params.size(); ++i) {
        const QVariant v = columnValue(params[i]);
        // SQLite numbers parameters from 1.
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
                // The bytes live only until the end of this block, so SQLite has to make its own
                // copy.
                rc = sqlite3_bind_text(st, at, b.constData(), int(b.size()), SQLITE_TRANSIENT);
            }
            }
        }
        if (rc != SQLITE_OK) fail("bind");
    }
}

// Steps the statement to its end and returns the rows; a statement without results gives an empty
// list. It is reset on success and before a failure is reported, so the cached statement does not
// stay open.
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
    // Columns are visited in the order of their names, which is the order of the keys in a Row.
    // That lets slot move through the map in step with the columns, without a lookup for each
    // value.
    std::sort(order.begin(), order.end(), [&](int a, int b) { return names[a] < names[b]; });
    Row first;
    for (int c : std::as_const(order)) first.insert(first.cend(), names[c], QVariant());
    // Two columns with the same name make one key, so the map has fewer entries than the query has
    // columns. Then slot would fall out of step, and each row is filled by inserting instead.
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
                // haveText tells a column with no text read yet from one whose last text was
                // empty; their remembered bytes look the same.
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
            // NULL leaves the value as the invalid QVariant it was copied with.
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
        // With lasts the caller promises that the text stays unchanged until the statement has
        // run, and SQLite reads it in place. The converted copy below ends with its block, so it
        // is copied whatever the caller says.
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
    // The text is bound without a copy, so the JSON value must outlive the run of the statement.
    // Both calls in pushed() meet this, since they run it while the row is still in the list.
    case OJson::value_t::string: return bindText(st, at, j->get_ref<const std::string&>(), true);
    case OJson::value_t::boolean: rc = sqlite3_bind_int64(st, at, j->get<bool>() ? 1 : 0); break;
    case OJson::value_t::number_integer: rc = sqlite3_bind_int64(st, at, j->get<std::int64_t>()); break;
    case OJson::value_t::number_unsigned: rc = sqlite3_bind_int64(st, at, qint64(j->get<std::uint64_t>())); break;
    case OJson::value_t::number_float: rc = sqlite3_bind_double(st, at, j->get<double>()); break;
    case OJson::value_t::null:
    case OJson::value_t::discarded: rc = sqlite3_bind_null(st, at); break;
    // dump() returns a temporary, so this text must be copied by SQLite.
    default: return bindText(st, at, j->dump(), false);
    }
    if (rc != SQLITE_OK) fail("bind");
}

// For statements whose rows do not matter: any are stepped over and dropped. The reset at the end
// releases the bound texts for the next use.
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
    // Runs the statement to its end and drops what it returns; a failing step is reported from
    // there.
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
    // Deleted rows are found too, unlike in rows() and journalRows(); a caller has to look at the
    // deleted column.
    const QList<Row> r = query(QStringLiteral("SELECT * FROM %1 WHERE id = ?").arg(table), {id});
    if (r.isEmpty()) return std::nullopt;
    return r.first();
}

QList<Row> Db::rows(const QString& table, const QString& from, const QString& to)
{
    if (!isDated(table)) throw std::invalid_argument("not a dated table: " + table.toStdString());
    // Both ends are included. Dates are compared as text, which gives the order of days for the
    // form YYYY-MM-DD, and id settles the order of rows with the same date and sort.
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
    // The same rows in the same order as rows(), but without hlc, deleted and dirty.
    return query(*it, {from, to});
}

void Db::eachText(const QString& table, const QString& from, const QString& to,
                  const std::function<void(QDate date, const QString& text)>& each)
{
    // Food is dated but has no text column, so it is refused here as well.
    if (!isDated(table) || !columnsOf(table)->contains(QStringLiteral("text")))
        throw std::invalid_argument("not a dated table with texts: " + table.toStdString());
    static QHash<QString, QString> sqlFor;
    auto it = sqlFor.constFind(table);
    if (it == sqlFor.constEnd()) {
        it = sqlFor.insert(table,
            QStringLiteral("SELECT date, text FROM %1 WHERE date >= ? AND date <= ? AND deleted = 0 ORDER BY date, sort, id")
                .arg(table));
    }
    sqlite3_stmt* st = prepare(*it);
    bind(st, {from, to});
    // The callback may throw. The statement is reset first, because an unfinished read would
    // otherwise stay open in the cache.
    try {
        for (;;) {
            const int rc = sqlite3_step(st);
            if (rc == SQLITE_DONE) break;
            if (rc != SQLITE_ROW) fail("step");
            // "YYYY-MM-DD" read from its bytes; any other form as Qt reads it.
            QDate date;
            const auto* d = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            const int size = sqlite3_column_bytes(st, 0);
            const auto digits = [&](int at, int n) {
                int v = 0;
                for (int i = at; i < at + n; ++i) {
                    if (d[i] < '0' || d[i] > '9') return -1;
                    v = v * 10 + (d[i] - '0');
                }
                return v;
            };
            // The length is tested first, so the bytes are not touched when there are fewer than
            // ten. Each further part is read only if the one before it was all digits, and -1
            // marks a failure.
            const int y = size == 10 && d[4] == '-' && d[7] == '-' ? digits(0, 4) : -1;
            const int m = y >= 0 ? digits(5, 2) : -1;
            const int day = m >= 0 ? digits(8, 2) : -1;
            if (day >= 0)
                date = QDate(y, m, day);
            else
                date = QDate::fromString(columnVariant(st, 0).toString(), Qt::ISODate);
            // The statement is in the middle of its rows here. The callback must not call
            // eachText() for the same table, since that would reset and rebind this very
            // statement.
            each(date, columnVariant(st, 1).toString());
        }
    } catch (...) {
        sqlite3_reset(st);
        throw;
    }
    sqlite3_reset(st);
}

void Db::upsert(const QString& table, const QStringList& cols, const QVariantList& params, bool dirty)
{
    execute(upsertSql(table, cols, dirty), params);
}

const QString& Db::upsertSql(const QString& table, const QStringList& cols, bool dirty)
{
    // Built once per table and flag: the statement cache is keyed by text.
    static QHash<QString, QString> sqlFor;
    // The columns are not part of the key, so a table must be given the same list on each call; a
    // different one would get the text built for the first.
    const QString cacheKey = table + (dirty ? QStringLiteral("/1") : QStringLiteral("/0"));
    auto it = sqlFor.constFind(cacheKey);
    if (it == sqlFor.constEnd()) {
        QStringList sets;
        // For notes with the flag set the result is: INSERT INTO notes (id, text, hlc, deleted,
        // dirty) VALUES (?, ?, ?, ?, 1) ON CONFLICT(id) DO UPDATE SET text = excluded.text, hlc =
        // excluded.hlc, deleted = excluded.deleted, dirty = 1.
        for (const QString& c : cols) sets << QStringLiteral("%1 = excluded.%1").arg(c);
        sets << QStringLiteral("hlc = excluded.hlc") << QStringLiteral("deleted = excluded.deleted");
        const QString flag = dirty ? QStringLiteral("1") : QStringLiteral("0");
        it = sqlFor.insert(cacheKey,
            insertHead(table, cols, flag) + QStringLiteral(" ON CONFLICT(id) DO UPDATE SET %1, dirty = %2").arg(sets.join(QStringLiteral(", ")), flag));
    }
    // A reference into the cache: use it before a later call can insert another entry and move
    // this one.
    return *it;
}

// Adds a row as clean and leaves a row that already has this id untouched. As in upsertSql(), the
// columns must be the same for a table each time.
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
    // The three extra placeholders are id, hlc and deleted, while dirty is written as a literal.
    // Food with its 10 columns gets 13.
    return QStringLiteral("INSERT INTO %1 (id, %2, hlc, deleted, dirty) VALUES (%3, %4)")
        .arg(table, cols.join(QStringLiteral(", ")), placeholders(cols.size() + 3), dirtyFlag);
}

void Db::put(const QString& table, const Row& row)
{
    const QStringList* cols = columnsOf(table);
    if (!cols) throw std::invalid_argument("not a synced table: " + table.toStdString());
    QVariantList params;
    params.reserve(cols->size() + 3);
    // The order must follow insertHead(): id, the table's columns, hlc, deleted. A column missing
    // from the row is stored as NULL, also over an existing value.
    params << row.value(QStringLiteral("id"));
    for (const QString& c : *cols) params << row.value(c);
    // A fresh stamp is taken for each write and any hlc in the row is ignored. pushed() depends on
    // this to notice a row that was edited while it was being sent.
    params << clock().next();
    params << qint64(isTrueish(row.value(QStringLiteral("deleted"))) ? 1 : 0);
    upsert(table, *cols, params, true);
}

void Db::remove(const QString& table, const QString& id)
{
    if (!columnsOf(table)) throw std::invalid_argument("not a synced table: " + table.toStdString());
    // The row stays in the table, marked deleted and dirty, so the next push can report the
    // deletion. One that is already deleted is not matched and keeps its stamp.
    execute(QStringLiteral("UPDATE %1 SET deleted = 1, hlc = ?, dirty = 1 WHERE id = ? AND deleted = 0").arg(table),
        {clock().next(), id});
}

qint64 Db::dataVersion()
{
    // SQLite changes this number when another connection commits to the file, but not for writes
    // on this connection.
    sqlite3_stmt* st = prepare(QStringLiteral("PRAGMA data_version"));
    sqlite3_reset(st);
    qint64 version = -1;
    if (sqlite3_step(st) == SQLITE_ROW) version = sqlite3_column_int64(st, 0);
    sqlite3_reset(st);
    return version;
}

Db::WriteMark Db::writeMark()
{
    // The change count covers this connection and the data version covers the others, so two equal
    // marks mean that no rows were changed in between.
    return {sqlite3_total_changes64(db_), dataVersion()};
}

bool Db::dirtyMarksHold()
{
    // Any write but pushed()'s own, on this connection or another, may
    // have set a flag below a mark.
    const qint64 version = dataVersion();
    const bool hold = marks_.valid && marks_.changes == sqlite3_total_changes64(db_) && marks_.version == version;
    if (!hold) marks_ = {};
    // Stored even when the marks were dropped, since readDirty() is about to build new ones. It is
    // read before the rows are, so a commit by another connection during the read is noticed next
    // time.
    marks_.version = version;
    return hold;
}

qint64 Db::foreignChanges()
{
    // Changes on this connection apart from the flags cleared by pushed(). With 120 changes of
    // which 50 were clears this is 70, and it is still 70 after 50 more clears.
    return sqlite3_total_changes64(db_) - cleared_;
}

void Db::readDirty(int limit, std::array<qint64, 5>* after, const std::function<void(size_t, sqlite3_stmt*)>& row)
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
    int count = 0;
    for (size_t i = 0; i < sqlFor.size(); ++i) {
        if (count >= limit) break;
        // Rows skipped for a cursor may still be dirty (on their way), so
        // a read past them says nothing of where the clean rows end.
        const bool skipping = after && (*after)[i] != kNoMark && (*after)[i] >= marks_.from[i];
        sqlite3_stmt* st = prepare(sqlFor[i]);
        sqlite3_reset(st);
        sqlite3_bind_int64(st, 1, skipping ? (*after)[i] + 1 : marks_.from[i]);
        // The limit holds for all tables together: with a limit of 500 and 300 rows from items,
        // food may add 200.
        sqlite3_bind_int64(st, 2, qint64(limit - count));
        bool first = true;
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            const qint64 rowid = sqlite3_column_int64(st, 0);
            // The first dirty row at or after the mark becomes the new mark, because everything
            // before it was just seen to be clean. With the mark at 40 and dirty rows 57 and 60 it
            // moves to 57.
            if (first && !skipping) marks_.from[i] = rowid;
            if (after) (*after)[i] = rowid;
            first = false;
            ++count;
            // The callback reads the columns of the current row in place and must not step or
            // reset the statement.
            row(i, st);
        }
        sqlite3_reset(st);
        if (rc != SQLITE_DONE) {
            // After a failed read nothing is known for certain, so the next read starts from the
            // beginning of each table.
            marks_ = {};
            fail("step");
        }
        // None from the mark on: the whole table is clean up to its end.
        if (first && !skipping) {
            sqlite3_stmt* last = prepare(QStringLiteral("SELECT max(rowid) FROM %1").arg(syncedTables()[qsizetype(i)]));
            sqlite3_reset(last);
            // An empty table has NULL as its largest rowid and keeps its mark. Otherwise, with 90
            // as the largest, the mark becomes 91 and the next read of this table has nothing to
            // scan.
            if (sqlite3_step(last) == SQLITE_ROW && sqlite3_column_type(last, 0) == SQLITE_INTEGER)
                marks_.from[i] = sqlite3_column_int64(last, 0) + 1;
            sqlite3_reset(last);
        }
    }
    marks_.valid = true;
    marks_.changes = sqlite3_total_changes64(db_);
}

QList<WireRow> Db::dirty(int limit)
{
    QList<WireRow> out;
    // Without a cursor the same rows come back on each call until pushed() clears their flags.
    readDirty(limit, nullptr, [&](size_t i, sqlite3_stmt* st) {
        const PullTable& table = pullTables()[i];
        // Built as wireRow() builds it from the row, without the row.
        WireRow w(OJson::value_t::object);
        // Members are appended directly, without the search for an existing key that operator[]
        // would make. This relies on the names being different and sets the order in which they
        // are written.
        auto& members = w.get_ref<OJson::object_t&>();
        members.reserve(table.cols.size() + 4);
        members.emplace_back("table", table.wireName);
        members.emplace_back("id", columnJson(st, 1));
        // Column 0 is the rowid and 1 the id, as readDirty() selects them. For food the ten
        // columns are 2 to 11, hlc is 12 and deleted is 13.
        int col = 2;
        for (const PullTable::Col& c : table.cols) {
            if (c.flag)
                members.emplace_back(c.name, columnTrueish(st, col) ? 1 : 0);
            else
                members.emplace_back(c.name, columnJson(st, col));
            ++col;
        }
        members.emplace_back("hlc", columnJson(st, col));
        members.emplace_back("deleted", columnTrueish(st, col + 1) ? 1 : 0);
        out.append(std::move(w));
    });
    return out;
}

// Writes the request body directly from the statement and notes a key for each row, so that
// pushed() can clear exactly what was sent. With a cursor the next page can be read before this
// one is confirmed. No dirty rows give an empty rows list and no keys.
Db::PushPage Db::dirtyPage(int limit, PushCursor* cursor)
{
    PushPage page;
    QByteArray& out = page.body;
    out.reserve(qsizetype(limit) * 256 + 16);
    out.append(R"({"rows":[)");
    std::string scratch;
    readDirty(limit, cursor ? &cursor->after : nullptr, [&](size_t i, sqlite3_stmt* st) {
        const PullTable& table = pullTables()[i];
        // Each row adds its key at the end, so no keys yet means this is the first row and needs
        // no comma.
        if (!page.keys.empty()) out.append(',');
        // The keys are plain ASCII and the table's own, so they go in as
        // they are, in wireRow()'s order.
        out.append(R"({"table":")").append(table.wireName.data(), qsizetype(table.wireName.size())).append(R"(","id":)");
        appendColumnJson(out, st, 1, scratch);
        int col = 2;
        for (const PullTable::Col& c : table.cols) {
            out.append(",\"").append(c.name.data(), qsizetype(c.name.size())).append("\":");
            if (c.flag)
                out.append(columnTrueish(st, col) ? '1' : '0');
            else
                appendColumnJson(out, st, col, scratch);
            ++col;
        }
        out.append(R"(,"hlc":)");
        appendColumnJson(out, st, col, scratch);
        out.append(R"(,"deleted":)").append(columnTrueish(st, col + 1) ? '1' : '0').append('}');
        const auto text = [st](int c) {
            const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
            return t ? std::string(t, size_t(sqlite3_column_bytes(st, c))) : std::string();
        };
        // After the loop col stands at hlc. The id and stamp are kept as raw bytes, without the
        // repair made for JSON, because pushed() compares them with what is stored.
        page.keys.push_back(PushPage::Key{int(i), sqlite3_column_int64(st, 0), text(1), text(col)});
    });
    out.append("]}");
    // Together with the version this records the state the page was read in. Clears of other pages
    // do not alter it, so several pages can be under way at once.
    page.changes = foreignChanges();
    page.version = marks_.version;
    return page;
}

WireRow Db::wireRow(const QString& table, const Row& row)
{
    WireRow w = WireRow::object();
    w["table"] = toStd(table);
    w["id"] = toJson(row.value(QStringLiteral("id")));
    // The members must keep the names, order and values that dirty() and dirtyPage() write. For an
    // unknown table just table, id, hlc and deleted are filled.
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
    // The stamp must match as well as the id. A row edited after it was read carries a newer hlc,
    // so it is not matched and stays dirty for the next push.
    static const std::array<QString, 5> sqlFor = perTable(QStringLiteral("UPDATE %1 SET dirty = 0 WHERE id = ? AND hlc = ?"));
    // Clearing flags keeps every mark true.
    const bool marksHeld = dirtyMarksHold();
    const qint64 before = sqlite3_total_changes64(db_);
    // Runs on leaving the function, also by an exception, so that foreignChanges() does not take
    // these clears for edits.
    const auto clears = qScopeGuard([&] { cleared_ += sqlite3_total_changes64(db_) - before; });
    transaction([&] {
        for (const WireRow& w : rows) {
            auto tableIt = w.find("table");
            if (tableIt == w.end() || !tableIt->is_string()) continue;
            const std::string& table = tableIt->get_ref<const std::string&>();
            size_t i = 0;
            while (i < sqlFor.size() && syncedTables()[qsizetype(i)] != QLatin1String(table.data(), qsizetype(table.size())))
                ++i;
            // A row without a known table name is skipped; the others are still cleared.
            if (i == sqlFor.size()) continue;
            sqlite3_stmt* st = prepare(sqlFor[i]);
            sqlite3_reset(st);
            auto id = w.find("id");
            auto hlc = w.find("hlc");
            // A missing id or hlc is bound as NULL, which equals nothing in SQL, so no row is
            // changed.
            bindJson(st, 1, id == w.end() ? nullptr : &*id);
            bindJson(st, 2, hlc == w.end() ? nullptr : &*hlc);
            run(st);
        }
    });
    if (marksHeld) {
        // Takes the new change count as the reference. Without this the clears would drop the
        // marks, and each page of a push would scan the tables from the start again.
        marks_.valid = true;
        marks_.changes = sqlite3_total_changes64(db_);
    }
}

void Db::pushed(const PushPage& page)
{
    static const std::array<QString, 5> rangeSql =
        perTable(QStringLiteral("UPDATE %1 SET dirty = 0 WHERE rowid BETWEEN ? AND ? AND dirty = 1"));
    static const std::array<QString, 5> rowSql =
        perTable(QStringLiteral("UPDATE %1 SET dirty = 0 WHERE rowid = ? AND id = ? AND hlc = ?"));
    if (page.keys.empty()) return;
    // Nothing written since the page was read but other pages' clears:
    // every row still has the stamp it was pushed with, and a table's page
    // is all its dirty rows from the first rowid read to the last, so those
    // ranges are cleared.
    const bool untouched = page.changes == foreignChanges() && page.version == dataVersion();
    const qint64 before = sqlite3_total_changes64(db_);
    const auto clears = qScopeGuard([&] { cleared_ += sqlite3_total_changes64(db_) - before; });
    // Clearing flags keeps every mark true.
    const bool marksHeld = dirtyMarksHold();
    transaction([&] {
        if (untouched) {
            for (size_t from = 0; from < page.keys.size();) {
                // Keys of one table stand together, because readDirty() goes table by table in
                // rowid order. Keys for items 4 and 9 and food 2 give the ranges 4 to 9 and 2 to
                // 2.
                size_t to = from;
                while (to + 1 < page.keys.size() && page.keys[to + 1].table == page.keys[from].table) ++to;
                sqlite3_stmt* st = prepare(rangeSql[size_t(page.keys[from].table)]);
                sqlite3_reset(st);
                sqlite3_bind_int64(st, 1, page.keys[from].rowid);
                sqlite3_bind_int64(st, 2, page.keys[to].rowid);
                run(st);
                from = to + 1;
            }
            return;
        }
        // Something else was written in the meantime, so each row is checked by itself: the rowid
        // finds it, and id and hlc confirm that it is still the row and the version that was sent.
        for (const PushPage::Key& k : page.keys) {
            sqlite3_stmt* st = prepare(rowSql[size_t(k.table)]);
            sqlite3_reset(st);
            // The stored bytes, as they were read.
            if (sqlite3_bind_int64(st, 1, k.rowid) != SQLITE_OK
                || sqlite3_bind_text(st, 2, k.id.data(), int(k.id.size()), SQLITE_STATIC) != SQLITE_OK
                || sqlite3_bind_text(st, 3, k.hlc.data(), int(k.hlc.size()), SQLITE_STATIC) != SQLITE_OK)
                fail("bind");
            run(st);
        }
    });
    if (marksHeld) {
        marks_.valid = true;
        marks_.changes = sqlite3_total_changes64(db_);
    }
}

// No value means the key is absent; a stored empty text is returned as an empty string.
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
    // Deleted rows are included and the stamps stay as they are. The update raises the change
    // count, so the marks are dropped at the next read and these rows are found.
    for (const QString& t : syncedTables()) execute(QStringLiteral("UPDATE %1 SET dirty = 1").arg(t));
}

void Db::transaction(const std::function<void()>& body)
{
    // Outside the try, so a BEGIN that fails has nothing to roll back. Transactions do not nest:
    // SQLite refuses a second BEGIN, so body must not call pushed() or transaction() itself.
    execute(QStringLiteral("BEGIN"));
    try {
        body();
        execute(QStringLiteral("COMMIT"));
    } catch (...) {
        // After some errors SQLite has already rolled back by itself, and autocommit is then on
        // again. A failed COMMIT also gets here. The result of the rollback is ignored so that the
        // first error reaches the caller.
        if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

QSet<QString> Db::noteWeeks()
{
    QSet<QString> out;
    // Notes that are deleted or have an empty text are left out.
    for (const Row& r : query(QStringLiteral("SELECT id FROM notes WHERE deleted = 0 AND text != ''")))
        out.insert(r.value(QStringLiteral("id")).toString());
    return out;
}

QSet<QString> Db::dates()
{
    QSet<QString> out;
    static const QStringList dated = {"items", "food", "training"};
    for (const QString& t : dated) {
        // A day counts if at least one of the three tables has a row for it that is not deleted;
        // the set merges days found in several.
        for (const Row& r : query(QStringLiteral("SELECT DISTINCT date FROM %1 WHERE deleted = 0").arg(t)))
            out.insert(r.value(QStringLiteral("date")).toString());
    }
    return out;
}

std::optional<QString> Db::firstDate(const QString& table)
{
    if (!isDated(table)) throw std::invalid_argument("not a dated table: " + table.toStdString());
    // min() over no rows still returns one row, holding NULL, so the test for null below is what
    // catches a table without live rows.
    const QList<Row> r = query(QStringLiteral("SELECT min(date) AS first FROM %1 WHERE deleted = 0").arg(table));
    const QVariant v = r.isEmpty() ? QVariant() : r.first().value(QStringLiteral("first"));
    if (v.isNull()) return std::nullopt;
    return v.toString();
}

bool Db::empty()
{
    for (const QString& t : syncedTables()) {
        // Deleted rows count as content, so a journal in which everything was deleted is not
        // empty.
        if (!query(QStringLiteral("SELECT 1 FROM %1 LIMIT 1").arg(t)).isEmpty()) return false;
    }
    return true;
}

} // namespace kirro
