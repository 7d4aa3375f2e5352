#pragma once
// The twelve weeks the trends page summarises: to-dos, training, food and
// the topics that come back most often. A week is computed again only when
// its journal week was edited since (TrendMemo).

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <array>
#include <utility>

namespace kirro {

class Store;

// Declared weakest first: the page compares states by order.
enum class TrainDay { none, rest, trained };

struct TrendWeek {
    explicit TrendWeek(QDate monday) : monday(monday) {}

    QDate monday;
    int done = 0;
    int total = 0;
    int trainedDays = 0;
    int kcalDays = 0;
    int proteinDays = 0;
    int kcalSum = 0;
    double proteinSum = 0.0;
    QDate lastFoodDay; // null when no day of the week holds a meal
    QList<int> dailyKcal;
    std::array<TrainDay, 7> trainDays{TrainDay::none, TrainDay::none, TrainDay::none, TrainDay::none,
                                      TrainDay::none, TrainDay::none, TrainDay::none};
    int trainedMinutes = 0;
    // Topic key → days of the week it occurs on, in order of first occurrence.
    QList<std::pair<QString, int>> topicDays;
    // Topic key → the topic as last written in the week.
    QHash<QString, QString> topicLabels;

    // Calories a day over the days that have some; 0 without any.
    int kcalADay() const;
};

// Weeks computed before, by Monday, with the edition of the journal week
// each was computed from.
using TrendMemo = QHash<QDate, std::pair<quint64, TrendWeek>>;

// Twelve weeks, oldest first; the last holds date. With a memo, a week whose
// journal week is at the same edition is taken from it, and the memo keeps
// the twelve weeks returned.
QList<TrendWeek> trendWeeks(Store& store, QDate date, TrendMemo* memo = nullptr);

// A topic: its key (trimmed, lower-cased) and its label (as last written).
struct TopicEntry {
    QString key;
    QString label;
    friend bool operator==(const TopicEntry&, const TopicEntry&) = default;
};

// At most eight topics, the one on most days first (ties keep first occurrence).
QList<TopicEntry> topTopics(const QList<TrendWeek>& weeks);

} // namespace kirro
