#pragma once
// The assistant's plain records: a journal change it made (shown as a card
// and told back to the model as one line), and the days as a turn found and
// left them, which undo puts back.

#include "onboarding/photo.h"
#include "store/journal.h"
#include "base/json.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

namespace kirro {

enum class ChangeKind { food, todo, note, training };

// "food", "todo", "note", "training": the JSON form.
QString changeKindName(ChangeKind kind);
std::optional<ChangeKind> changeKindFromName(const QString& name);
// "ChangeKind.food" and so on.
QString toString(ChangeKind kind);

struct Change {
    ChangeKind kind = ChangeKind::food;
    QString verb;
    QString title;
    std::optional<QDate> date;
    QStringList lines;
    std::optional<QString> before;
    std::optional<QString> detail;

    // A card as the server sends it; none when it cannot be one.
    static std::optional<Change> fromJson(const OJson& value);
    // The card as the server sends it.
    OJson toJson() const;
    // One line of English for the model.
    QString text() const;

    bool operator==(const Change&) const = default;
};

// New Item records with the same id, uid, text, done, note and depth.
QList<Item> copyItems(const QList<Item>& items);

// A day's three texts: items are copies, so later edits of the live day do
// not reach them.
struct DayRecord {
    QString food;
    QList<Item> items;
    QString training;

    static DayRecord of(const Day& day);
    // The same food, training and outline rows (text, done, note, depth);
    // row ids are left out because saving and reloading assign them.
    bool sameAs(const Day& day) const;
};

// Which of a day's three texts differ between two records, compared as
// DayRecord::sameAs does.
struct DayParts {
    bool food = false;
    bool items = false;
    bool training = false;
    bool any() const { return food || items || training; }
    bool meets(const DayParts& o) const { return (food && o.food) || (items && o.items) || (training && o.training); }
};
DayParts differingParts(const DayRecord& a, const DayRecord& b);

// A day as the turn first touched it, and as the turn left it: undo puts
// back only what the turn changed, and only where that still reads as the
// turn left it.
struct DaySnapshot : DayRecord {
    std::optional<DayRecord> after;
};

// In the order the turn first touched the days.
using DaySnapshots = QList<std::pair<QDate, DaySnapshot>>;

// One row of the conversation as the chat panel shows it.
struct ChatMessage {
    bool fromUser = false;
    QString text;
    QList<Photo> photos;
    QList<Change> changes;
    DaySnapshots before;
    std::optional<QString> undoToken;
    bool isError = false;
    bool undone = false;
    // Days an undo of this reply left as they were, since they changed
    // after the reply.
    QList<QDate> keptDays;
    // Milliseconds from the start of the send to this row.
    std::optional<qint64> took;

    bool undoable() const { return !undone && (!before.isEmpty() || undoToken.has_value()); }
};

} // namespace kirro
