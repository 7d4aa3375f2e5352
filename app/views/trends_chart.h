#pragma once
// The figures and geometry the trends page draws from its twelve weeks: plain
// functions, so every bar height, line position and text is checked without a
// display.

#include "views/trends.h"

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QList>
#include <QString>

namespace kirro {

// ---- Done per week ---------------------------------------------------------

struct DoneFigures {
    int sumDone = 0;
    int sumTotal = 0;
    int scale = 1;       // the largest total, at least 1
    int best = 0;        // index of the week with most done, ties to the later
    double average = 0;  // done a week over the weeks with something planned
};
DoneFigures doneFigures(const QList<TrendWeek>& weeks);

// done × 100 / total rounded, halves up; 0 without to-dos.
int percentOf(qint64 done, qint64 total);
inline int weekRate(const TrendWeek& w) { return percentOf(w.done, w.total); }

inline constexpr qreal kDoneChartHeight = 174;
inline constexpr qreal kDoneScaleHeight = 150;

struct DoneColumn {
    bool planned = false;   // total above 0: outline, bar and count drawn
    qreal plannedH = 0;     // height of the dashed outline from the bottom
    qreal doneH = 0;        // 0 when nothing is done
    bool countInside = false;
    bool strong = false;    // rate of 80 or more
    QString countLabel;     // over the outline
};
DoneColumn doneColumn(const TrendWeek& w, int scale);
// Distance of the dashed average line's box bottom above the chart's bottom.
inline qreal averageLineBottom(double average, int scale) { return average / scale * kDoneScaleHeight - 1; }

// ---- Training --------------------------------------------------------------

struct TrainingFigures {
    int sumTrained = 0;
    int sumMinutes = 0;
    int mostOftenDay = 1;   // 1 (Monday) … 7, ties to the earlier
    int mostOftenWeeks = 0; // weeks trained on that weekday
};
TrainingFigures trainingFigures(const QList<TrendWeek>& weeks);

// ---- Food ------------------------------------------------------------------

inline constexpr qreal kFoodChartHeight = 152;
inline constexpr qreal kFoodMid = 76;

struct FoodFigures {
    int goal = 2200;        // calorie goal, 2200 below 1
    int proteinGoal = 0;    // 0: no protein goal
    int sumKcalDays = 0;
    int sumProteinDays = 0;
    double avgKcal = 0;
    double avgProtein = 0;
    int calorieWeeks = 0;
    int nearWeeks = 0;
    int proteinWeeks = 0;
    double span = 300;
};
FoodFigures foodFigures(const QList<TrendWeek>& weeks, int kcalGoal, int proteinGoal);

// The offset of a calorie value from the goal line, −70 … 70, up is over.
qreal calorieDy(const FoodFigures& f, double kcal);

enum class Band { under, near, over };
// Calories a day against the goal: over above 1.1 × goal, under below 0.8.
Band bandOf(qint64 kcal, int goal);
// Within 10 % of the goal, both ends included.
bool nearGoal(qint64 kcal, int goal);

struct CalorieBar {
    qreal top = 0;   // from the chart's top
    qreal height = 0;
    bool over = false;
    QColor color;
};
CalorieBar calorieBar(const FoodFigures& f, int kcalADay);
// Centre of each day's dot: x as a fraction of the column's width from its
// left edge, y from the chart's top.
QList<QPointF> calorieDots(const FoodFigures& f, const TrendWeek& w);

// "+250", "±0", "−1,250"; compact and 1000 or more: "+1.2k", "−1.0k".
QString offsetText(int diff, bool compact);
QColor offsetColor(int kcalADay, int goal);

// The hover text of a week's calorie column and protein ring.
QString foodTip(const TrendWeek& w);

struct RingLook {
    double fraction = 0;
    bool met = false;
    bool empty = true;
    double average = 0;
    friend bool operator==(const RingLook&, const RingLook&) = default;
};
RingLook ringLook(const TrendWeek& w, int proteinGoal);

// ---- Topics ----------------------------------------------------------------

// Days of the week the topic came up on.
int topicDaysIn(const TrendWeek& w, const QString& key);
qreal bubbleDiameter(int days, qreal cellWidth, qreal lineHeight);
// 0 for a muted dot, else the colour step 1 … 4.
int bubbleStep(int days);
QColor bubbleColor(int days);

// ---- Shared ----------------------------------------------------------------

// Equal columns across width with gap between neighbours, after lead and
// before trail px of blank.
QList<QRectF> columnRects(qreal width, int count, qreal gap, qreal lead = 0, qreal trail = 0);
// "the last 12 weeks · Mar 4 to now" or "12 weeks · …  to …".
QString trendsSubtitle(const QList<TrendWeek>& weeks, QDate today);

} // namespace kirro
