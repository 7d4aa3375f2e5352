/*
 * Moves change cards between JSON, records and the one-line text for the model, and copies and
 * compares days for undo. Cards from the server come in through Change::fromJson(), which drops
 * what it can't use. DayRecord::of() copies a live day, and differingParts() compares two such
 * copies through storedLines() and sameItems(), so blank lines or new row ids alone don't look
 * like an edit.
 */
#include "assistant/ai.h"

#include <QDateTime>
#include <QTimeZone>

namespace kirro {

namespace {

// In the order of ChangeKind, since both conversions use the enum's value as the index. A new kind
// needs its name here and a higher bound in changeKindFromName().
const char* const kKindNames[] = {"food", "todo", "note", "training"};

std::optional<QString> nonEmptyText(const OJson& obj, const char* key)
{
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_string()) return std::nullopt;
    QString s = fromStd(it->get<std::string>());
    if (s.isEmpty()) return std::nullopt;
    return s;
}

// A date or a date-time; a time with an offset counts in UTC, as written
// without one.
std::optional<QDate> parseIsoDay(const QString& text)
{
    // Only a text of exactly ten characters is taken as a plain date; a longer one goes on as a
    // date-time, so that its offset counts. "2026-10-13T23:30:00-05:00" is 04:30 UTC the next day
    // and gives 2026-10-14, while the same text without the offset gives 2026-10-13.
    const QDate d = QDate::fromString(text, Qt::ISODate);
    if (d.isValid() && text.size() == 10) return d;
    const QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid()) return std::nullopt;
    if (t.timeSpec() == Qt::LocalTime) return t.date();
    return t.toUTC().date();
}

// The training as the store keeps it: blank lines and trailing blanks go.
QStringList storedLines(const QString& training)
{
    QStringList out;
    for (QString line : training.split(QLatin1Char('\n'))) {
        while (!line.isEmpty() && line.back().isSpace()) line.chop(1);
        if (!line.trimmed().isEmpty()) out << line;
    }
    return out;
}

bool sameItems(const QList<Item>& a, const QList<Item>& b)
{
    // Rows are compared by position, so the same rows in another order count as different.
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const Item& x = a[i];
        const Item& y = b[i];
        if (x.text != y.text || x.done != y.done || x.note != y.note || x.depth != y.depth) return false;
    }
    return true;
}

} // namespace

QString changeKindName(ChangeKind kind)
{
    return QString::fromLatin1(kKindNames[int(kind)]);
}

std::optional<ChangeKind> changeKindFromName(const QString& name)
{
    for (int i = 0; i < 4; ++i) {
        if (name == QLatin1String(kKindNames[i])) return ChangeKind(i);
    }
    return std::nullopt;
}

QString toString(ChangeKind kind)
{
    return QStringLiteral("ChangeKind.") + changeKindName(kind);
}

// Kind and verb are required; without them there is no card. Other fields that are missing or of
// the wrong type are left empty, and so is a date that can't be read.
std::optional<Change> Change::fromJson(const OJson& value)
{
    if (!value.is_object()) return std::nullopt;
    auto kindIt = value.find("kind");
    if (kindIt == value.end() || !kindIt->is_string()) return std::nullopt;
    const auto kind = changeKindFromName(fromStd(kindIt->get<std::string>()));
    if (!kind) return std::nullopt;
    auto verbIt = value.find("verb");
    if (verbIt == value.end() || !verbIt->is_string()) return std::nullopt;

    Change c;
    c.kind = *kind;
    c.verb = fromStd(verbIt->get<std::string>());
    c.title = nonEmptyText(value, "title").value_or(QString());
    if (const auto d = nonEmptyText(value, "date")) c.date = parseIsoDay(*d);
    auto linesIt = value.find("lines");
    if (linesIt != value.end() && linesIt->is_array()) {
        for (const OJson& line : *linesIt) {
            // A line that isn't text keeps its JSON form, so the number 5 becomes "5".
            c.lines << (line.is_string() ? fromStd(line.get<std::string>()) : fromStd(line.dump()));
        }
    }
    c.before = nonEmptyText(value, "before");
    c.detail = nonEmptyText(value, "detail");
    return c;
}

OJson Change::toJson() const
{
    OJson lineList = OJson::array();
    for (const QString& line : lines) lineList.push_back(toStd(line));
    // Absent values are written as null, which fromJson() reads back as absent.
    return OJson{{"kind", toStd(changeKindName(kind))}, {"verb", toStd(verb)}, {"title", toStd(title)},
        {"date", date ? OJson(toStd(isoDate(*date))) : OJson()}, {"lines", std::move(lineList)},
        {"before", before ? OJson(toStd(*before)) : OJson()}, {"detail", detail ? OJson(toStd(*detail)) : OJson()}};
}

QString Change::text() const
{
    // A training change with verb "Moved", no title, before "80 kg" and the line "85 kg" reads
    // "Moved training 80 kg → 85 kg"; a date would come after the title.
    QStringList parts{verb + QLatin1Char(' ') + (title.isEmpty() ? changeKindName(kind) : title)};
    if (date) parts << isoDate(*date);
    if (before) parts << *before + QStringLiteral(" \u2192");
    parts << lines;
    if (detail) parts << *detail;
    return parts.join(QLatin1Char(' '));
}

QList<Item> copyItems(const QList<Item>& items)
{
    QList<Item> out;
    out.reserve(items.size());
    for (const Item& it : items) {
        // Fields are named one by one, so a field added to Item has to be added here too, or undo
        // would lose it.
        out.append(Item(it.text, {.depth = it.depth, .done = it.done, .id = it.id, .note = it.note, .uid = it.uid}));
    }
    return out;
}

DayRecord DayRecord::of(const Day& day)
{
    return DayRecord{day.food, copyItems(day.items), day.training};
}

bool DayRecord::sameAs(const Day& day) const
{
    return food == day.food && storedLines(training) == storedLines(day.training) && sameItems(items, day.items);
}

DayParts differingParts(const DayRecord& a, const DayRecord& b)
{
    // The values fill DayParts by position: food, items, training.
    return {a.food != b.food, !sameItems(a.items, b.items), storedLines(a.training) != storedLines(b.training)};
}

} // namespace kirro
