#pragma once
// What the training page and its exercise cards decide without a display:
// card keys, the rest switch, the completion rule, the week cells, the
// progress note, the copy list, the editor's weight groups, set drags and
// the tap rule of a set bubble.

#include "training/training.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace kirro {

// Keys both a card and its drag listener: cards of another date, place or
// name never share state.
QString trainingCardKey(QDate date, qsizetype index, const QString& name);

// The stored text after switching the rest day on or off: rest lines go,
// kind lines go too when switching on, and "Rest" comes first.
QString restSwitched(const QString& text, bool on);

// At least one exercise with a set or extent, and every exercise done.
bool dayComplete(const Session& session);

// The week panel's cell of one day's training text.
struct TrainingCell {
    QString state;  // "gym", "light", "planned", "rest" or empty
    QString letter; // one grapheme or empty
    bool operator==(const TrainingCell&) const = default;
};
// kindTitle turns a parsed title into its shown name (kindName).
TrainingCell trainingCell(const QString& text, const std::function<QString(const QString&)>& kindTitle);

// The last time the day's first exercise with sets was done in the 21 days
// before date: the change of the first set's reps.
struct ProgressMatch {
    QString name;
    qint64 change = 0;
    QDate when;
    bool operator==(const ProgressMatch&) const = default;
};
std::optional<ProgressMatch> progressMatch(const Session& day, QDate date,
                                           const std::function<QString(QDate)>& textOf);
// "+2", "-3" or "0".
QString progressChangeText(qint64 change);

// The copy list: of the given dates (newest first), those whose text has an
// exercise, at most limit.
QList<QDate> copyableDays(const QList<QDate>& dates, const std::function<QString(QDate)>& textOf, int limit = 12);

// How the sheet's editor paints one word of a trimmed line.
enum class TrainingTokenStyle { plain, heading, number, detail };
TrainingTokenStyle trainingTokenStyle(const QString& line, const QString& token);

// ---- the exercise card ----------------------------------------------------

// Set i shows its weight: it has one and it differs from the set before.
bool showKg(const QList<TSet>& sets, qsizetype i);
// Row tokens: a set's chip (~i, when showKg) then its bubble (i).
QList<int> setTokens(const QList<TSet>& sets);
// Editor fields in Enter order: "k<i>", "r<i>", then the four extents.
QStringList fieldOrder(const Exercise& exercise);
bool hasExtent(const Exercise& exercise);
// The texts the editor's fields are filled with.
QHash<QString, QString> fieldTexts(const Exercise& exercise);

// The sets the editor's fields describe; a typed weight applies to every
// following set that shared the group's stored weight. drop leaves a set out.
QList<TSet> collectSets(const QList<TSet>& sets, const QHash<QString, QString>& fields,
                        std::optional<qsizetype> drop = std::nullopt);
// The four extent fields; absent unless the exercise has an extent and the
// "min" field is there.
std::optional<Extent> collectExtent(const Exercise& exercise, const QHash<QString, QString>& fields);

// Dropping the dragged token at slot (among the tokens without it). None
// when nothing changes, a chip would stand last or before a chip, or the
// line written would not read back as the new sets.
struct SetMove {
    QList<TSet> sets;
    int token = 0; // the moved item's token afterwards
};
std::optional<SetMove> moveSet(const Exercise& exercise, int dragged, int slot);
// The row's tokens with the dragged one taken out and put back at slot.
QList<int> tokensWithDrag(const QList<int>& tokens, int dragged, int slot);

// A tap on a bubble: single taps set the done count; a second tap on the
// same bubble within 350 ms takes the first one back and opens the editor.
struct TapMemory {
    qint64 lastMs = 0;
    std::optional<int> lastIndex;
    qint64 doneBefore = 0;
};
struct TapOutcome {
    std::optional<qint64> done; // the new done count to report
    bool edit = false;          // a double tap: open the editor on this set
    std::optional<std::pair<qint64, qint64>> celebrate; // from, to
};
inline constexpr qint64 kDoubleTapMs = 350;
TapOutcome tapBubble(TapMemory& memory, int index, qint64 done, qint64 nowMs);

} // namespace kirro

