#pragma once
// What the week page shows, computed from the journal, the selected date,
// the calorie goal and today: a plain record the page copies into its
// widgets. Also the month grid's day chips, which the day picker shares.

#include "store/journal.h"
#include "store/nav.h"

#include <QColor>
#include <QDate>
#include <QList>
#include <QString>
#include <array>
#include <optional>
#include <utility>

namespace kirro {

class Store;

using Counts = std::pair<int, int>; // done, total

// done × 100 / total, halves away from zero; 0 without to-dos.
int percentOf(Counts c);
// 0..4: which cheer a percent earns.
int cheerIndex(int percent);
QString cheerText(int percent);
// The day card's progress line.
QString dayProgressText(Counts c);
// A goal below 1 counts as the default goal, as on every other page.
int effectiveKcalGoal(int goal);

struct DayButtonModel {
    QDate date;
    Counts counts;
    Counts lastWeek;
    bool today = false;
    bool selected = false;
    int percent = 0;
    // Last week's percent for the same weekday, when it had to-dos.
    std::optional<int> lastPercent;
    // The wide button's label line ("2/5", "gym", "today", ...).
    QString label;
};

struct TrainingRow {
    QString name;
    bool pills = false;
    int done = 0;
    int total = 0;
};

struct TrainingCardModel {
    enum class Kind { empty, rest, session };
    Kind kind = Kind::empty;
    QString title;
    QList<TrainingRow> rows; // the first three exercises
    QString details;
    double fill = 0;
    std::optional<double> mark;
    bool allDone = false;
};

struct FoodRow {
    QString title;
    QString kcal;
};

struct FoodCardModel {
    bool empty = true;
    qint64 kcal = 0;
    int goal = 0;
    QString kcalText;
    QList<FoodRow> rows; // the first three meals in day order
    QString pill;
    double fill = 0;
    QColor fillColor;
};

// Set pills drawn for a number of planned sets: at most 8.
inline int pillCount(int planned) { return qBound(0, planned, 8); }

TrainingCardModel trainingCard(const Day& day);
FoodCardModel foodCard(const Day& day, int kcalGoal);

struct WeekModel {
    QDate date;  // the selected date
    QDate today;
    WeekId id;
    QDate monday;
    int weeksInYear = 0;
    QString weekLine;  // "week 3 of 52" (with " · 2025" for another year)
    int doneThisWeek = 0;
    int doneLastWeek = 0;
    int diff = 0;
    // Days of last week compared (1..7).
    int comparedDays = 7;
    std::array<DayButtonModel, 7> days;
    Counts counts;
    int percent = 0;
    QString title;
    QString progress;
    bool allDone = false;
    TrainingCardModel training;
    FoodCardModel food;
};

WeekModel weekModel(Store& store, QDate date, int kcalGoal, QDate today);

// The weekday, numeric month and day in the date locale.
QString weekdayDate(QDate date);

// ---- month grid ------------------------------------------------------------

int daysIn(int year, int month);
// The day's to-dos with text, at any depth, in outline order.
QList<const Item*> todosOf(const Day& day);

struct Chip {
    QString text;
    QColor fill;
    QColor ink;
    bool operator==(const Chip&) const = default;
};

// The chip of a day for the layer, or none when the day has nothing for it.
std::optional<Chip> dayChip(const Day& day, Layer layer, int kcalGoal);

struct GridCell {
    QDate date;
    bool outside = false;
    bool today = false;
    bool selected = false;
    double stagger = 0;
    std::optional<Chip> chip;
};

struct MonthGridModel {
    QDate month; // the 1st
    int rows = 0;
    QList<GridCell> cells; // rows × 7, Monday first
};

MonthGridModel monthGrid(Store& store, QDate month, QDate selected, Layer layer, int kcalGoal, QDate today);

// The 1st of the month n months from the month of date.
QDate monthAdd(QDate date, int n);

} // namespace kirro
