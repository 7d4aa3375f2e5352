#pragma once
// The two-day training comparison: what each day was, totals with their
// changes, and exercise by exercise the sets of both days with chips that say
// what changed. A model only; the dialog draws it.

#include "training/training.h"

#include <QColor>
#include <QDate>
#include <QList>
#include <QString>

#include <optional>

namespace kirro {

// Good = the later day did better, Worse = it did less, Neutral = no judgement.
enum class CompareTone { Good, Worse, Neutral };

struct CompareChip {
    QString text;
    CompareTone tone = CompareTone::Neutral;
    bool operator==(const CompareChip&) const = default;
};

struct CompareDay {
    QDate date;
    Session session;
    std::optional<qint64> minutes; // Session::totalMinutes
    QString title;                 // kindName of the title, or "Nothing"
    QString minutesText;           // "45 min", empty without minutes
};

struct CompareTotal {
    QString label;
    std::optional<qint64> earlier;
    std::optional<qint64> later;
    std::optional<CompareChip> delta; // both present and different
};

// Bubble colours: the earlier side is always Earlier; on the later side a set
// is compared with the earlier exercise's set at the same position.
enum class BubbleTone { Earlier, Same, More, Fewer };

struct CompareItem {
    enum Kind { Weight, Bubble };
    Kind kind = Bubble;
    QString text; // "60 kg" for a weight chip, the reps for a bubble
    BubbleTone tone = BubbleTone::Same;
    bool done = true; // a set written after the exercise's "|" is still to do
};

struct CompareSide {
    bool present = false;
    QString notDone; // shown when the day lacks the exercise
    QList<CompareItem> items;
    QString extent; // extentSummary, may be empty
};

struct CompareRow {
    QString name;
    std::optional<Exercise> earlier;
    std::optional<Exercise> later;
    QList<CompareChip> changes;
    CompareSide earlierSide;
    CompareSide laterSide;
};

struct Comparison {
    CompareDay earlier;
    CompareDay later;
    QList<CompareTotal> totals;
    QList<CompareRow> rows; // empty: neither day has exercises
};

// Compares two days' training texts; the dates may come in either order.
Comparison compareTraining(const QDate& dateA, const QString& textA, const QDate& dateB, const QString& textB);

// A day's exercises merged by exact name, in order of first occurrence: sets
// joined, minutes and km summed, the larger incline and speed.
QList<Exercise> mergeByName(const Session& session);

// "+n", "−n" (U+2212) or "±0".
QString signedNum(double n);
QString signedNum(qint64 n);
// The signed difference later - earlier with no more decimals than the two
// numbers are written with; "±0" when they are written alike.
QString signedDiff(double later, double earlier);

QColor compareToneFill(CompareTone tone);
QColor compareToneText(CompareTone tone);
QColor bubbleFill(BubbleTone tone);

} // namespace kirro
