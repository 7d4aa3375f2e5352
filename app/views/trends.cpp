#include "views/trends.h"

#include "food/food.h"
#include "store/journal.h"
#include "store/stats.h"
#include "store/store.h"
#include "training/training.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <limits>

namespace kirro {

namespace {

// Adds without wrapping past the int range: a journal of absurd numbers
// must not show negative sums.
int addClamped(int a, qint64 b)
{
    const qint64 s = qint64(a) + b;
    return int(std::clamp<qint64>(s, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

void trainingOf(const Day& day, int weekday, TrendWeek& w)
{
    const QString text = day.training.trimmed();
    if (text.isEmpty()) return;
    const Session s = parsedTraining(text);
    if (s.rest) {
        w.trainDays[size_t(weekday)] = TrainDay::rest;
        return;
    }
    const bool trained = s.minutes.has_value()
        || std::any_of(s.exercises.begin(), s.exercises.end(),
                       [](const Exercise& e) { return e.total() == 0 || e.done() >= 1; });
    if (!trained) return;
    ++w.trainedDays;
    w.trainDays[size_t(weekday)] = TrainDay::trained;
    w.trainedMinutes = addClamped(w.trainedMinutes, s.totalMinutes().value_or(0));
}

void foodOf(const Day& day, TrendWeek& w)
{
    const FoodDay f = parsedFood(day.food);
    if (!f.isEmpty) w.lastFoodDay = day.date;
    if (f.kcal > 0) {
        const int kcal = int(std::min<qint64>(f.kcal, std::numeric_limits<int>::max()));
        ++w.kcalDays;
        w.kcalSum = addClamped(w.kcalSum, kcal);
        w.dailyKcal << kcal;
    }
    if (f.macros.protein > 0) {
        ++w.proteinDays;
        w.proteinSum += f.macros.protein;
    }
}

// A topic's key, its lower case. Most topics are ASCII, which toLower()
// would still look up char by char in the Unicode tables: a tenth of a
// refresh.
QString keyOf(const QString& t)
{
    bool upper = false;
    for (const QChar c : t) {
        if (c.unicode() >= 0x80) return t.toLower();
        upper = upper || (c >= u'A' && c <= u'Z');
    }
    if (!upper) return t;
    QString key = t;
    for (QChar& c : key)
        if (c >= u'A' && c <= u'Z') c = QChar(c.unicode() + (u'a' - u'A'));
    return key;
}

void topicsOf(const Day& day, TrendWeek& w, QHash<QString, int>& index)
{
    QSet<QString> seen;
    for (const QString& t : topics(day)) {
        const QString key = keyOf(t);
        w.topicLabels.insert(key, t);
        if (seen.contains(key)) continue;
        seen.insert(key);
        auto it = index.find(key);
        if (it == index.end()) {
            index.insert(key, int(w.topicDays.size()));
            w.topicDays.append({key, 1});
        } else {
            ++w.topicDays[*it].second;
        }
    }
}

} // namespace

int TrendWeek::kcalADay() const
{
    if (kcalDays == 0) return 0;
    return int(std::lround(double(kcalSum) / kcalDays));
}

QList<TrendWeek> trendWeeks(Store& store, QDate date, TrendMemo* memo)
{
    const QDate monday = mondayOf(date);
    QList<TrendWeek> weeks;
    weeks.reserve(12);
    TrendMemo kept;
    for (int k = 11; k >= 0; --k) {
        const QDate start = addDays(monday, -7 * k);
        const quint64 edition = store.week(WeekId::of(start)).edition;
        if (memo) {
            if (auto it = memo->constFind(start); it != memo->constEnd() && it->first == edition) {
                weeks.append(it->second);
                kept.insert(start, *it);
                continue;
            }
        }
        TrendWeek w(start);
        QHash<QString, int> index;
        for (int i = 0; i < 7; ++i) {
            const Day& day = store.day(addDays(w.monday, i));
            const auto [done, total] = day.counts();
            w.done += done;
            w.total += total;
            trainingOf(day, i, w);
            foodOf(day, w);
            topicsOf(day, w, index);
        }
        if (memo) kept.insert(start, {edition, w});
        weeks.append(std::move(w));
    }
    if (memo) *memo = std::move(kept);
    return weeks;
}

QList<TopicEntry> topTopics(const QList<TrendWeek>& weeks)
{
    QList<std::pair<QString, int>> sums;
    QHash<QString, int> index;
    for (const TrendWeek& w : weeks) {
        for (const auto& [key, days] : w.topicDays) {
            auto it = index.find(key);
            if (it == index.end()) {
                index.insert(key, int(sums.size()));
                sums.append({key, days});
            } else {
                sums[*it].second += days;
            }
        }
    }
    std::stable_sort(sums.begin(), sums.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    if (sums.size() > 8) sums.resize(8);

    QList<TopicEntry> out;
    out.reserve(sums.size());
    for (const auto& s : sums) {
        // As last written: the last week that holds it wrote it last.
        QString label;
        for (auto w = weeks.crbegin(); w != weeks.crend() && label.isEmpty(); ++w) label = w->topicLabels.value(s.first);
        out.append({s.first, label.isEmpty() ? s.first : label});
    }
    return out;
}

} // namespace kirro
