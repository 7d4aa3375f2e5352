/*
 * Turns a year of journal days into plain figures, then into the dots, texts and coloured pills
 * that show them. yearStats makes the single pass over the store; the other functions work on its
 * result or on single days and do not read the store, so another layer needs no new pass. dotOf
 * maps a day to a dot and legendOf labels the same dots, so their cut-offs have to change
 * together. No function keeps state between calls.
 */
#include "views/year_model.h"

#include "views/calendar_math.h"
#include "food/food.h"
#include "l10n/app_localizations.h"
#include "store/i18n.h"
#include "store/stats.h"
#include "store/store.h"
#include "views/month_model.h"

#include <QHash>
#include <QSet>
#include <cmath>

namespace kirro {

namespace {

// The parameters are 64-bit, so x * 100 is worked out in 64 bits even when the caller passes an
// int.
QString percentText(qint64 x, qint64 y) { return QString::number(roundDiv(x * 100, y)) + QLatin1Char('%'); }

// Counts one more sighting of key. The hash holds each key's position in the tally, which spares a
// search while the list keeps first-seen order. Positions stay right because entries are only
// appended, so a tally must stay paired with its own hash.
void bump(Tally& tally, QHash<QString, qsizetype>& at, const QString& key)
{
    const auto it = at.constFind(key);
    if (it == at.constEnd()) {
        at.insert(key, tally.size());
        tally.append({key, 1});
    } else {
        tally[*it].second += 1;
    }
}

} // namespace

std::optional<std::pair<QString, int>> topOf(const Tally& tally)
{
    // The strict comparison lets the earliest entry win a tie: a 2, b 3, c 3 gives b.
    std::optional<std::pair<QString, int>> best;
    for (const auto& e : tally)
        if (!best || e.second > best->second) best = e;
    return best;
}

YearStats yearStats(Store& store, int year, int kcalGoal)
{
    YearStats s;
    s.year = year;
    s.kcalGoal = kcalGoal;
    Tally topics, foods;
    QHash<QString, qsizetype> topicAt, foodAt;
    for (int m = 1; m <= 12; ++m) {
        QList<YearDay>& list = s.months[m - 1];
        const int days = daysIn(year, m);
        list.reserve(days);
        for (int i = 1; i <= days; ++i) {
            const QDate date(year, m, i);
            const Day& day = store.day(date);
            YearDay y;
            y.date = date;
            y.counts = day.counts();
            // Days still ahead are added too, so done and total cover the whole year and not just
            // the part that has passed.
            s.done += y.counts.first;
            s.total += y.counts.second;
            const DayTraining t = readTraining(day);
            y.trained = t.trained;
            y.rest = t.rest;
            if (y.trained) s.trainedDays += 1;
            // A topic counts at most once a day: two top-level items "Run" and " Run " trim to the
            // same text and add one. Nested and blank items are skipped.
            QSet<QString> seen;
            for (const Item& it : day.items) {
                if (it.depth != 0) continue;
                const QString text = it.text.trimmed();
                if (text.isEmpty() || seen.contains(text)) continue;
                seen.insert(text);
                bump(topics, topicAt, text);
            }
            if (!day.food.trimmed().isEmpty()) {
                const FoodDay food = parsedFood(day.food);
                // Food text that yields no meal leaves kcal unset and keeps the day out of the
                // average. A meal of 0 kcal still makes it a logged day.
                if (!food.meals.isEmpty()) {
                    y.kcal = food.kcal;
                    s.kcalSum += food.kcal;
                    s.foodDays += 1;
                    if (kcalBand(food.kcal, kcalGoal) == KcalBand::near) s.nearGoalDays += 1;
                    // Foods are counted per item, not per day as topics are: the same name in two
                    // meals of one day adds two.
                    for (const Meal& meal : food.meals)
                        for (const FoodItem& item : meal.items) bump(foods, foodAt, item.name);
                }
            }
            list.append(y);
        }
    }
    s.topTopic = topOf(topics);
    s.topFood = topOf(foods);
    return s;
}

QString dotName(Dot d)
{
    // Indexed by the enum's value, so the names must stay in the order in which Dot declares them.
    static const char* names[] = {"none", "l0", "l1", "l2", "l3", "tr", "rs", "lo", "ok", "hi"};
    return QStringLiteral("Dot.") + QLatin1String(names[int(d)]);
}

Dot dotOf(const YearDay& day, Layer layer, QDate today, int kcalGoal)
{
    // Tested before the layer, so a day ahead shows the empty dot even when it already holds
    // planned items or meals.
    if (day.date > today) return Dot::none;
    switch (layer) {
    case Layer::food:
        if (!day.kcal) return Dot::none;
        switch (kcalBand(*day.kcal, kcalGoal)) {
        case KcalBand::under: return Dot::lo;
        case KcalBand::near: return Dot::ok;
        case KcalBand::over: return Dot::hi;
        }
        return Dot::none;
    case Layer::training:
        if (day.trained) return Dot::tr;
        if (day.rest) return Dot::rs;
        return Dot::none;
    case Layer::todos: {
        const auto [done, total] = day.counts;
        // Nothing planned gives none, while 0 done of 3 gives l0. Beyond that only the number done
        // matters: 2 of 2 and 2 of 9 are both l1.
        if (total == 0) return Dot::none;
        if (done == 0) return Dot::l0;
        if (done <= 2) return Dot::l1;
        if (done <= 4) return Dot::l2;
        return Dot::l3;
    }
    }
    return Dot::none;
}

// Undoes the placing in MonthCard::paintEvent. With lead 2, the point (45, 26) lies in column 2,
// row 1, 7 px into the dot both ways, and gives 7 + 2 - 2 = 7, the eighth day.
std::optional<int> dayAt(QPointF pos, int lead, int days)
{
    // floor and not a bare cast: a cast would turn -0.5 into 0 and let a point left of the grid
    // hit the first column.
    const int col = int(std::floor(pos.x() / kDotStep));
    const int row = int(std::floor(pos.y() / kDotStep));
    if (col < 0 || col > 6 || row < 0) return std::nullopt;
    if (pos.x() - col * kDotStep > kDotSize || pos.y() - row * kDotStep > kDotSize) return std::nullopt;
    const int i = row * 7 + col - lead;
    if (i < 0 || i >= days) return std::nullopt;
    return i;
}

// Empty when there is nothing to report. The food average leaves out days without kcal: 2000, 2400
// and an unlogged day give 4400 / 2 = 2200.
QString monthCount(const QList<YearDay>& days, Layer layer)
{
    const AppLocalizations& l = l10n();
    switch (layer) {
    case Layer::food: {
        qint64 sum = 0;
        int n = 0;
        for (const YearDay& d : days)
            if (d.kcal) {
                sum += *d.kcal;
                n += 1;
            }
        return n > 0 ? l.yearAverage(number(roundDiv(sum, n))) : QString();
    }
    case Layer::training: {
        int n = 0;
        for (const YearDay& d : days) n += d.trained ? 1 : 0;
        return n > 0 ? l.yearTrained(n) : QString();
    }
    case Layer::todos: {
        int n = 0;
        for (const YearDay& d : days) n += d.counts.first;
        return n > 0 ? l.yearDone(n) : QString();
    }
    }
    return {};
}

QString dayAbout(const YearDay& day)
{
    const AppLocalizations& l = l10n();
    QStringList parts{dayMonthShort(day.date)};
    if (day.counts.second > 0) parts << l.yearDayDone(day.counts.first, day.counts.second);
    if (day.trained) parts << l.yearDayTrained();
    else if (day.rest) parts << l.yearDayRest();
    if (day.kcal) parts << l.yearDayKcal(number(*day.kcal));
    return parts.join(QStringLiteral(" · "));
}

int yearColumns(qreal width)
{
    if (width >= 820) return 4;
    if (width >= 580) return 3;
    return 2;
}

int yearDaysPassed(int year, QDate today)
{
    if (year < today.year()) return QDate(year, 1, 1).daysInYear();
    if (year > today.year()) return 0;
    // Calendar days, so a clock change in between cannot shift it.
    return today.dayOfYear();
}

// YearView::apply reads entries 0 to 3, so both branches must return four. The to-do and training
// layers share the second one.
QList<YearPill> yearPills(const YearStats& s, Layer layer)
{
    const AppLocalizations& l = l10n();
    const QColor ink(0x1E, 0x1B, 0x2E);
    const QString none = QStringLiteral("—");
    if (layer == Layer::food) {
        return {
            {s.foodDays > 0 ? number(roundDiv(s.kcalSum, s.foodDays)) : none, l.yearKcalAverage(),
             QColor(0x8E, 0xE3, 0xB5), ink, {}},
            {QString::number(s.foodDays), l.yearDaysLogged(), Qt::white, ink, {}},
            {percentText(s.nearGoalDays, s.foodDays), l.yearNearGoal(number(s.kcalGoal)), QColor(0xFF, 0xD4, 0x3B), ink, {}},
            {s.topFood ? s.topFood->first : none, s.topFood ? l.yearMostEatenTimes(s.topFood->second) : l.yearMostEaten(),
             QColor(0xFF, 0xC7, 0xDE), ink, {}},
        };
    }
    return {
        {number(s.done), l.yearTodosDone(), QColor(0x6D, 0x4A, 0xFF), Qt::white, QColor(Qt::white)},
        {percentText(s.done, s.total), l.yearOfPlanned(), Qt::white, ink, {}},
        {QString::number(s.trainedDays), l.yearTrainingDays(), QColor(0xFF, 0x8A, 0x3D), ink, {}},
        {s.topTopic ? s.topTopic->first : none, s.topTopic ? l.yearTopTopicDays(s.topTopic->second) : l.yearTopTopic(),
         QColor(0xFF, 0xD4, 0x3B), ink, {}},
    };
}

// The written ranges repeat the limits in dotOf. Dot::none has no entry on any layer.
QList<std::pair<Dot, QString>> legendOf(Layer layer)
{
    const AppLocalizations& l = l10n();
    switch (layer) {
    case Layer::todos:
        return {{Dot::l0, l.yearLegendNothing()},
                {Dot::l1, QStringLiteral("1–2")},
                {Dot::l2, QStringLiteral("3–4")},
                {Dot::l3, l.yearLegendFivePlus()}};
    case Layer::training: return {{Dot::tr, l.yearLegendTrained()}, {Dot::rs, l.yearLegendRest()}};
    case Layer::food:
        return {{Dot::lo, l.yearLegendUnder()}, {Dot::ok, l.yearLegendNear()}, {Dot::hi, l.yearLegendOver()}};
    }
    return {};
}

QString legendHint(Layer layer)
{
    switch (layer) {
    case Layer::todos: return l10n().yearOpenWeek();
    case Layer::training: return l10n().yearOpenTraining();
    case Layer::food: return l10n().yearOpenFood();
    }
    return {};
}

} // namespace kirro
