#pragma once
// The year page's figures: one pass over every calendar day of a year that
// gathers each day's state and the year's totals, the dot each day shows on
// a layer, and the texts of the month cards and the totals.

#include "store/nav.h"
#include "views/week_model.h"

#include <QColor>
#include <QDate>
#include <QList>
#include <QPointF>
#include <QString>
#include <array>
#include <optional>
#include <utility>

namespace kirro {

class Store;

struct YearDay {
    QDate date;
    Counts counts;
    bool trained = false;
    bool rest = false;
    std::optional<qint64> kcal; // none without a meal
    bool operator==(const YearDay&) const = default;
};

using Tally = QList<std::pair<QString, int>>; // in first-seen order
// The first entry with the highest count; none for an empty tally.
std::optional<std::pair<QString, int>> topOf(const Tally& tally);

struct YearStats {
    int year = 0;
    int kcalGoal = 2200;
    std::array<QList<YearDay>, 12> months;
    int done = 0;
    int total = 0;
    int trainedDays = 0;
    qint64 kcalSum = 0;
    int foodDays = 0;
    int nearGoalDays = 0;
    std::optional<std::pair<QString, int>> topTopic;
    std::optional<std::pair<QString, int>> topFood;
};

// kcalGoal is the goal already put in place of a setting below 1.
YearStats yearStats(Store& store, int year, int kcalGoal);

enum class Dot { none, l0, l1, l2, l3, tr, rs, lo, ok, hi };
// "Dot.none" and so on.
QString dotName(Dot d);
Dot dotOf(const YearDay& day, Layer layer, QDate today, int kcalGoal);

// The dot grid of a month card: 14 px dots every 19 px, seven to a row.
inline constexpr qreal kDotStep = 19;
inline constexpr qreal kDotSize = 14;
// The day index under a point of the grid; none in the gutters and outside.
std::optional<int> dayAt(QPointF pos, int lead, int days);

// A card's line when no dot is hovered, and the line of a hovered day.
QString monthCount(const QList<YearDay>& days, Layer layer);
QString dayAbout(const YearDay& day);

// Month card columns for the width they stand in.
int yearColumns(qreal width);
// The day of the year shown as passed (1 January is 1): today's ordinal in
// today's year, every day of a past year, none of a future one.
int yearDaysPassed(int year, QDate today);

struct YearPill {
    QString value;
    QString label;
    QColor fill;
    QColor valueColor;
    std::optional<QColor> labelColor;
};
// Four pills: the food totals on the food layer, else the to-do totals.
QList<YearPill> yearPills(const YearStats& stats, Layer layer);

// The legend's dots and labels for a layer, and its hint.
QList<std::pair<Dot, QString>> legendOf(Layer layer);
QString legendHint(Layer layer);

} // namespace kirro
