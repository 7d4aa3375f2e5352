#pragma once
// The journal's records (weeks, days, outline items) and the calendar they
// live on. Dates are local calendar dates (QDate): local midnight of that
// date is the moment a Day stands for, and all stepping is by calendar day,
// never by 86,400,000 ms, so clock changes cannot shift a day.

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <array>
#include <compare>
#include <functional>
#include <optional>
#include <utility>

namespace kirro {

// ---- calendar -------------------------------------------------------------

// Local midnight of d's local calendar date.
QDateTime midnight(const QDateTime& d);
// The calendar date n days after d (n may be negative).
QDate addDays(QDate d, int n);
// "YYYY-MM-DD" from the calendar fields.
QString isoDate(QDate d);
// The date of an exact "YYYY-MM-DD" text; an invalid QDate otherwise.
QDate dateFromIso(const QString& text);
bool sameDate(QDate a, QDate b);
// The Monday of d's Monday-to-Sunday week.
QDate mondayOf(QDate d);
// The first Monday on or after 1 January of year (week 1 starts there).
QDate firstMonday(int year);
// The date a view shows after stepping n weeks from date: today when that
// lands in today's week, else the Sunday going back and the Monday going on.
QDate weekStep(QDate date, int n, QDate today);

// ---- limits ---------------------------------------------------------------

// What one row, one day and one week can hold, wherever text comes in:
// typing, paste, the Markdown import and rows pulled from other devices.
inline constexpr int kMaxDepth = 12;          // outline levels below the first
inline constexpr int kMaxRowText = 4000;      // characters of one outline row or food or training line
inline constexpr int kMaxDayRows = 1000;      // outline rows a paste or an import adds to one day
inline constexpr int kMaxDayText = 40000;     // characters of a day's food or training text
inline constexpr int kMaxNotesText = 100000;  // characters of a week's notes

// The first max UTF-16 units of text, never half a surrogate pair.
QString clampText(const QString& text, int max);

// ---- records --------------------------------------------------------------

// A week of the journal's own numbering: week 1 starts on the first Monday on
// or after 1 January and a week belongs to the year of its Monday (not ISO).
struct WeekId {
    int year = 0;
    int week = 0;

    static WeekId of(QDate date);
    // "YYYY-Wn" or "YYYY-Wnn"; the number is taken as written (week 0 too).
    static std::optional<WeekId> tryParse(const QString& text);
    static int weeksIn(int year);

    QDate monday() const;
    WeekId add(int n) const;
    // "2024-W03": the notes row id and the Markdown file name.
    QString toString() const;

    friend bool operator==(const WeekId&, const WeekId&) = default;
    // Year then week: the same order as their Mondays.
    friend auto operator<=>(const WeekId&, const WeekId&) = default;
};

inline size_t qHash(const WeekId& w, size_t seed = 0)
{
    return qHashMulti(seed, w.year, w.week);
}

// Process-local row identities shared by every Item and the Store's id map;
// raised before each use, never reset.
int nextItemId();

// One outline row. uid is the stored row id (empty until first saved); id
// only lives while the app runs.
struct Item {
    struct Opts {
        int depth = 0;
        bool done = false;
        std::optional<int> id = std::nullopt;
        bool note = false;
        QString uid = {};
    };

    Item() : Item(QString()) {}
    explicit Item(QString text) : Item(std::move(text), Opts{}) {}
    // Out of line: inlined into a caller that passes Opts{}, GCC's
    // sanitizer builds take the empty optional's payload for uninitialized.
    Item(QString text, Opts o);

    int id;
    QString uid;
    QString text;
    bool done;
    bool note;
    int depth;
};

// One day: its outline, training text and food text.
struct Day {
    QDate date;
    QList<Item> items;
    QString training;
    QString food;

    // Clamps depths so the first row is at 0, no row is more than one level
    // below the row before it and none deeper than kMaxDepth.
    void normalize();
    // Holds rows, texts and depths to the limits above; true when anything
    // was cut.
    bool bound();
    bool indent(int i);
    bool outdent(int i);
    // Moves the subtree at i past its previous (dir < 0) or next sibling.
    bool move(int i, int dir);
    // (done, total) over to-dos with text; notes and blank rows do not count.
    std::pair<int, int> counts() const;
    // The training text is a rest-day line.
    bool rest() const;
};

// One week, Monday first.
struct Week {
    explicit Week(WeekId id);

    WeekId id;
    std::array<Day, 7> days;
    QString notes;
    // Set by the store when the week is read and at each edit marked on it,
    // from one count that only grows: what was computed from a week holds
    // while its edition is the same.
    quint64 edition = 0;

    // Day::bound for every day, and the notes held to kMaxNotesText.
    bool bound();
};

} // namespace kirro

template <>
struct std::hash<kirro::WeekId> {
    size_t operator()(const kirro::WeekId& w) const noexcept { return kirro::qHash(w); }
};
