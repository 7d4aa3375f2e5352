#pragma once
// The training-text grammar: a day's training is one free text, one entry per
// line. Nothing structured is stored; every view parses on demand and every
// structured change is a text-to-text edit below.

#include <QList>
#include <QStringList>
#include <QString>

#include <concepts>
#include <cstddef>
#include <optional>

namespace kirro {

// One set: reps, at a weight in kg or without one (bodyweight).
struct TSet {
    qint64 reps = 0;
    std::optional<double> kg;

    TSet() = default;
    TSet(qint64 r, std::optional<double> w = std::nullopt) : reps(r), kg(w) {}

    bool operator==(const TSet&) const = default;

    // "12" without a weight, "12@60" with one.
    QString text() const;
};

size_t qHash(const TSet& set, size_t seed = 0) noexcept;

// Minutes, distance, speed and incline of an exercise.
struct Extent {
    std::optional<qint64> minutes;
    std::optional<double> km;
    std::optional<double> kmh;
    std::optional<double> slope; // incline in percent

    bool operator==(const Extent&) const = default;
    bool any() const { return minutes || km || kmh || slope; }
};

struct Exercise {
    QString name; // may be empty
    QList<TSet> sets;
    // Every weight token read on the exercise's lines, whether a set follows it or not.
    QList<double> weights;
    std::optional<qint64> minutes;
    std::optional<double> km;
    std::optional<double> slope;
    std::optional<double> kmh;
    // False when one of its set tokens could not be read.
    bool clean = true;
    // Tokens of its lines that give it nothing, in text order: words and
    // numbers the grammar does not read, and weights that no set takes.
    // The writer keeps them, so a rewrite never loses what the user wrote.
    QStringList unread;
    // Sets written before the first "|"; absent means all done.
    std::optional<qint64> doneCount;
    // Line indexes in the text split at "\n" (blank lines count).
    qsizetype firstLine = 0;
    qsizetype lastLine = 0;
    QList<qsizetype> lines;

    Exercise() = default;
    Exercise(QString n, qsizetype first, qsizetype last) : name(std::move(n)), firstLine(first), lastLine(last) {}

    // No sets, but a time, distance, speed or incline.
    bool timed() const;
    qint64 total() const;
    qint64 done() const;
    Extent extent() const { return {minutes, km, kmh, slope}; }
};

struct Session {
    QList<Exercise> exercises;
    // The last whole-line time of the day.
    std::optional<qint64> minutes;
    // A rest line and no exercise.
    bool rest = false;
    // A kind key, "Rest", "" or an exercise name.
    QString title;

    // The day's own time, else the sum of the exercises' minutes when any has some.
    std::optional<qint64> totalMinutes() const;
};

// The eight kind keys, in map order.
const QStringList& trainingKinds();

Session parseTraining(const QString& text);
// Compiles the parser's patterns now, on the calling thread; they compile on
// first use otherwise. Safe to call from any thread.
void compileTrainingPatterns();
// The same, remembered for texts read lately (see parsedFood).
Session parsedTraining(const QString& text);

// True when the trimmed, lower-cased text is exactly one of the rest-day words.
bool isRestLine(const QString& text);
// True when the trimmed line is only a time ("45 min", "45m").
bool isTimeLine(const QString& line);
// The kind key whose words hold the trimmed, lower-cased line.
std::optional<QString> kindOf(const QString& line);

// The most sets one "NxS" token or one run written by serialize may hold:
// more would be read as unreadable rather than filling memory.
inline constexpr qint64 kMaxSetsPerToken = 999;
// The longest time a line is read with, in minutes (as many as the minutes
// field takes); a longer one stays in the text unread.
inline constexpr qint64 kMaxMinutes = 99999;
// The most reps one set is read with, and the heaviest weight in kg (as many
// as the card's reps and weight fields take); a larger number stays in the
// text unread.
inline constexpr qint64 kMaxReps = 999;
inline constexpr double kMaxKg = 99999;

// Shortest decimal that reads back as the same number, never with an exponent.
QString fmtNum(double x);
template <std::integral T>
QString fmtNum(T n)
{
    return QString::number(static_cast<qint64>(n));
}

// One exercise line that parseTraining reads back as the same name, sets, done
// count and extents (except a weightless set after a weighted one, and a first
// bare number that reads as a weight).
QString serialize(const QString& name, const QList<TSet>& sets, std::optional<qint64> done = std::nullopt,
                  const Extent& extent = {});

// The day as a plan: the kind line and every exercise with nothing done.
QString planOf(const QString& text);
QString mergeTraining(const QString& existing, const QString& incoming);
// Rewrites the exercise's own lines; absent sets remove it. A given extent
// replaces all four values; absent done keeps the exercise's done count.
// What the exercise's lines held unread stays, after the rest of the line.
QString replaceExercise(const QString& text, const Exercise& exercise, const std::optional<QList<TSet>>& sets,
                        std::optional<qint64> done = std::nullopt,
                        const std::optional<Extent>& extent = std::nullopt);
QString moveExercise(const QString& text, qsizetype from, qsizetype to);
QString setSessionMinutes(const QString& text, std::optional<qint64> minutes);

} // namespace kirro
