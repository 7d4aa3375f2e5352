// Wire rows: their checks and canonical form, and the last-writer-wins
// merge of rows pulled from other devices.
#include "store/db.h"
#include "store/db_columns.h"

#include "store/journal.h"
#include "base/clock.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <list>
#include <string>
#include <vector>
#include <sqlite3.h>

namespace kirro {

using detail::columnVariant;
using detail::isDated;
using detail::PullTable;
using detail::pullTables;

namespace {

bool jsonTrueish(const OJson& j)
{
    if (j.is_boolean()) return j.get<bool>();
    if (j.is_number_integer() || j.is_number_unsigned()) return j.get<std::int64_t>() == 1;
    if (j.is_number_float()) return j.get<double>() == 1.0;
    return false;
}

} // namespace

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

} // namespace kirro
