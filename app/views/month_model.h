#pragma once
// What the month page shows, computed from the journal, the navigation date
// and layer, the calorie goal and today: the month's totals, the header, the
// cells of the wide grid and the peek card of the selected day.

#include "food/food.h"
#include "store/journal.h"
#include "store/nav.h"
#include "training/training.h"
#include "views/week_model.h"

#include <QColor>
#include <QDate>
#include <QList>
#include <QString>
#include <optional>

namespace kirro {

class Store;

// Where a day's kcal stands against the goal: under below 80 %, near from
// 80 % up to and including 110 %, over above. Compared in whole numbers so
// that exactly 80 % and exactly 110 % are near.
enum class KcalBand { under, near, over };
KcalBand kcalBand(qint64 kcal, int goal);

// One parse of a day's training text and what the pages read from it.
struct DayTraining {
    bool has = false;     // training written that is not a rest day
    bool rest = false;    // a rest line and nothing else
    bool trained = false; // a time line, or an exercise without sets or with one done
    Session session;
};
DayTraining readTraining(const Day& day);

struct MonthTotals {
    int done = 0;
    int total = 0;
    int trainedDays = 0;
    qint64 minutes = 0; // session time lines of trained days only
    qint64 kcalSum = 0;
    int foodDays = 0;
};
MonthTotals monthTotals(Store& store, int year, int month);

// The three totals as texts: value and label per layer, wide and compact.
struct MonthTotalTexts {
    QString doneWide;     // "3 / 8"
    QString doneCompact;  // "3/8"
    QString doneSpoken;   // "3 of 8 done", what assistive tools read
    QString trainedValue; // monthDays
    QString trainedWide;  // monthTrained(h, m)
    QString trainedCompact;
    QString average;      // grouped digits or "—"
    QString foodWide;     // monthKcalADay
    QString foodCompact;  // monthKcalPerDay
};
MonthTotalTexts monthTotalTexts(const MonthTotals& t);

// The title: the year found by its plain digits stands apart (its own
// colour); split is false when the locale writes it otherwise.
struct TitleSpans {
    QString before;
    QString year;
    QString after;
    bool split = false;
    QString whole() const { return before + year + after; }
};
TitleSpans monthTitle(int year, int month);

// The 1st of the month delta months away, or today for today's month.
QDate goMonth(QDate date, int delta, QDate today);

// A wide cell's content for the layer.
struct WideCell {
    enum class Body { none, food, rest, session, todos };
    QDate date;
    bool outside = false;
    bool today = false;
    bool selected = false;
    bool badge = false;
    bool planned = false;
    double stagger = 0;
    Body body = Body::none;
    // food
    qint64 kcal = 0;
    double fill = 0; // clamp(kcal / goal, 0, 1)
    KcalBand band = KcalBand::under;
    // training: kind name or rest; to-dos: the first topic
    QString text;
    QString tag;
    // to-dos: done flags of the first ten
    QList<bool> dots;
    bool operator==(const WideCell&) const = default;
};

struct PeekMeal {
    MealKey key = MealKey::other;
    QString names;
    qint64 kcal = 0;
};

struct PeekExercise {
    QString name;
    QString summary; // empty: no sets and not timed
    bool allDone = false;
};

struct PeekGroup {
    int done = 0;
    QString text;
    int total = 0;
    bool operator==(const PeekGroup&) const = default;
};

// Topics with their children's progress, in outline order.
QList<PeekGroup> peekGroups(const Day& day);

struct PeekModel {
    QDate date;
    Layer layer = Layer::todos;
    QString eyebrow;
    QString dateText;
    QString first;       // the first line of the layer
    QColor firstColor;
    // food
    QList<PeekMeal> meals;
    // training
    bool session = false;
    QString kind;
    QList<PeekExercise> exercises; // at most six
    QString more;
    // to-dos
    bool bar = false;
    double fraction = 0;
    QList<PeekGroup> groups; // at most five
};
PeekModel peekModel(const Day& day, Layer layer, QDate today, int kcalGoal);

// The header's ticks: the highlighted tick, days + 1 for a past month, 0
// for a future one; and the line beside them.
struct MonthHeader {
    int days = 0;
    int current = 0;
    QString subtitle;
    TitleSpans title;
};
MonthHeader monthHeader(QDate date, QDate today);

// Dots a row of width w holds: one per 12 px, 1 to 10.
int dotsThatFit(qreal w);

struct MonthModel {
    QDate date;
    QDate today;
    Layer layer = Layer::todos;
    int goal = 2200;
    int days = 0;
    int lead = 0; // 0 Monday … 6 Sunday
    int rows = 0;
    MonthTotals totals;
    MonthTotalTexts texts;
    MonthHeader header;
    QList<WideCell> cells; // rows × 7, Monday first
    PeekModel peek;
};
// cells is filled only when wide is set (the small grid has its own model).
MonthModel monthModel(Store& store, QDate date, Layer layer, int kcalGoal, QDate today, bool wide);

} // namespace kirro
