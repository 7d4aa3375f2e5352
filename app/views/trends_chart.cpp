#include "views/trends_chart.h"

#include "base/clock.h"
#include "kit/theme.h"
#include "kit/ui.h"
#include "l10n/app_localizations.h"
#include "store/i18n.h"
#include "store/journal.h"

#include <QtMath>
#include <algorithm>
#include <cmath>

namespace kirro {

int percentOf(qint64 done, qint64 total)
{
    if (total <= 0) return 0;
    // Exact: halves go up (away from zero) without floating point.
    return int((200 * done + total) / (2 * total));
}

DoneFigures doneFigures(const QList<TrendWeek>& weeks)
{
    DoneFigures f;
    qint64 done = 0, total = 0;
    int planned = 0;
    for (int i = 0; i < weeks.size(); ++i) {
        const TrendWeek& w = weeks[i];
        done += w.done;
        total += w.total;
        f.scale = std::max(f.scale, w.total);
        if (w.done >= weeks[f.best].done) f.best = i;
        if (w.total >= 1) ++planned;
    }
    f.sumDone = int(std::min<qint64>(done, INT_MAX));
    f.sumTotal = int(std::min<qint64>(total, INT_MAX));
    f.average = planned ? double(done) / planned : 0;
    return f;
}

DoneColumn doneColumn(const TrendWeek& w, int scale)
{
    DoneColumn c;
    if (w.total <= 0) return c;
    c.planned = true;
    c.plannedH = std::max<qreal>(10, qreal(w.total) / scale * kDoneScaleHeight);
    c.strong = weekRate(w) >= 80;
    if (w.done > 0) c.doneH = std::max<qreal>(8, qreal(w.done) / scale * kDoneScaleHeight);
    c.countInside = c.doneH >= 24;
    c.countLabel = (c.countInside ? QString() : QString::number(w.done)) + QLatin1Char('/') + QString::number(w.total);
    return c;
}

TrainingFigures trainingFigures(const QList<TrendWeek>& weeks)
{
    TrainingFigures f;
    qint64 minutes = 0;
    std::array<int, 7> perDay{};
    for (const TrendWeek& w : weeks) {
        f.sumTrained += w.trainedDays;
        minutes += w.trainedMinutes;
        for (size_t d = 0; d < 7; ++d)
            if (w.trainDays[d] == TrainDay::trained) ++perDay[d];
    }
    f.sumMinutes = int(std::min<qint64>(minutes, INT_MAX));
    for (int d = 0; d < 7; ++d)
        if (perDay[size_t(d)] > f.mostOftenWeeks) {
            f.mostOftenWeeks = perDay[size_t(d)];
            f.mostOftenDay = d + 1;
        }
    return f;
}

bool nearGoal(qint64 kcal, int goal)
{
    // |kcal / goal − 1| ≤ 0.1, in integers so the boundary is exact.
    return std::llabs(kcal - goal) * 10 <= qint64(goal);
}

Band bandOf(qint64 kcal, int goal)
{
    if (kcal * 10 > qint64(goal) * 11) return Band::over;
    if (kcal * 10 >= qint64(goal) * 8) return Band::near;
    return Band::under;
}

FoodFigures foodFigures(const QList<TrendWeek>& weeks, int kcalGoal, int proteinGoal)
{
    FoodFigures f;
    f.goal = kcalGoal < 1 ? 2200 : kcalGoal;
    f.proteinGoal = proteinGoal < 1 ? 0 : proteinGoal;
    qint64 kcalSum = 0;
    double proteinSum = 0;
    for (const TrendWeek& w : weeks) {
        f.sumKcalDays += w.kcalDays;
        f.sumProteinDays += w.proteinDays;
        kcalSum += w.kcalSum;
        proteinSum += w.proteinSum;
        if (w.kcalDays >= 1) {
            ++f.calorieWeeks;
            if (nearGoal(w.kcalADay(), f.goal)) ++f.nearWeeks;
            f.span = std::max(f.span, 1.25 * std::abs(double(w.kcalADay()) - f.goal));
        }
        if (f.proteinGoal && w.proteinDays > 0 && w.proteinSum / w.proteinDays >= f.proteinGoal) ++f.proteinWeeks;
    }
    f.avgKcal = f.sumKcalDays ? double(kcalSum) / f.sumKcalDays : 0;
    f.avgProtein = f.sumProteinDays ? proteinSum / f.sumProteinDays : 0;
    return f;
}

qreal calorieDy(const FoodFigures& f, double kcal)
{
    return std::clamp((kcal - f.goal) / f.span * 70, -70.0, 70.0);
}

CalorieBar calorieBar(const FoodFigures& f, int kcalADay)
{
    CalorieBar b;
    b.height = std::max<qreal>(6, std::abs(calorieDy(f, kcalADay)));
    b.over = qint64(kcalADay) - f.goal >= 1;
    b.top = b.over ? kFoodMid - b.height : kFoodMid;
    switch (bandOf(kcalADay, f.goal)) {
    case Band::over: b.color = QColor(0xFF, 0x8F, 0x7A); break;
    case Band::near: b.color = argb(palette::green); break;
    case Band::under: b.color = QColor(0xB8, 0xEC, 0xD0); break;
    }
    return b;
}

QList<QPointF> calorieDots(const FoodFigures& f, const TrendWeek& w)
{
    QList<QPointF> out;
    const bool spread = w.dailyKcal.size() >= 2;
    for (int i = 0; i < w.dailyKcal.size(); ++i) {
        const qreal x = 0.5 + (spread ? (i % 2 == 0 ? -0.12 : 0.12) : 0);
        out << QPointF(x, kFoodMid - calorieDy(f, w.dailyKcal[i]));
    }
    return out;
}

QString offsetText(int diff, bool compact)
{
    static const QString minus = QStringLiteral("\u2212");
    const qint64 abs = std::llabs(qint64(diff));
    if (compact && abs > 999) {
        const QString sign = diff < 0 ? minus : QStringLiteral("+");
        return sign + oneDecimal(double(abs) / 1000) + QLatin1Char('k');
    }
    const QString sign = diff >= 1 ? QStringLiteral("+") : diff == 0 ? QStringLiteral("\u00B1") : minus;
    return sign + number(abs);
}

QColor offsetColor(int kcalADay, int goal)
{
    switch (bandOf(kcalADay, goal)) {
    case Band::over: return QColor(0xC2, 0x41, 0x2D);
    case Band::under: return argb(palette::muted);
    case Band::near: break;
    }
    return argb(palette::forest);
}

QString foodTip(const TrendWeek& w)
{
    const AppLocalizations& l = l10n();
    QString text;
    if (w.kcalDays == 0 && w.proteinDays == 0) text = l.trendsNoFoodWeek();
    else {
        const QString kcal = w.kcalDays > 0 ? l.trendsKcalOver(number(w.kcalADay()), w.kcalDays) : l.trendsNoCalories();
        const QString protein = w.proteinDays > 0 ? l.trendsProteinOver(grams(w.proteinSum / w.proteinDays), w.proteinDays)
                                                  : l.trendsNoProtein();
        text = kcal + QStringLiteral(" · ") + protein;
    }
    return l.trendsTooltip(rangeLabel(w.monday), text);
}

RingLook ringLook(const TrendWeek& w, int proteinGoal)
{
    RingLook r;
    if (w.proteinDays <= 0) return r;
    r.empty = false;
    r.average = w.proteinSum / w.proteinDays;
    if (proteinGoal >= 1) {
        r.fraction = std::clamp(r.average / proteinGoal, 0.0, 1.0);
        r.met = r.average >= proteinGoal;
    }
    return r;
}

int topicDaysIn(const TrendWeek& w, const QString& key)
{
    for (const auto& [k, n] : w.topicDays)
        if (k == key) return n;
    return 0;
}

qreal bubbleDiameter(int days, qreal cellWidth, qreal lineHeight)
{
    if (days <= 0) return 4;
    return std::max<qreal>(8, std::min(cellWidth, lineHeight - 2) * std::sqrt(days / 7.0));
}

int bubbleStep(int days)
{
    if (days <= 0) return 0;
    // ⌈0.7 × n⌉ in integers: 0.7 is not exact in binary.
    return std::min(4, (7 * days + 9) / 10);
}

QColor bubbleColor(int days)
{
    switch (bubbleStep(days)) {
    case 0: return argb(palette::line);
    case 1: return argb(palette::lilac);
    case 2: return QColor(0xB4, 0xA4, 0xFF);
    case 3: return QColor(0x8B, 0x6D, 0xFF);
    default: return argb(palette::violet);
    }
}

QList<QRectF> columnRects(qreal width, int count, qreal gap, qreal lead, qreal trail)
{
    QList<QRectF> out;
    if (count <= 0) return out;
    const qreal w = std::max<qreal>(0, (width - lead - trail - gap * (count - 1)) / count);
    for (int i = 0; i < count; ++i) out << QRectF(lead + i * (w + gap), 0, w, 0);
    return out;
}

QString trendsSubtitle(const QList<TrendWeek>& weeks, QDate today)
{
    if (weeks.isEmpty()) return {};
    auto write = [today](QDate d) { return d.year() == today.year() ? dayMonthShort(d) : dayMonthYearShort(d); };
    const QDate first = weeks.first().monday;
    const QDate last = weeks.last().monday;
    if (last == mondayOf(today)) return l10n().trendsSubNow(write(first));
    return l10n().trendsSubRange(write(first), write(last.addDays(6)));
}

} // namespace kirro
