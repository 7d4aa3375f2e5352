#pragma once
// Small shared readings of the journal: trained and rest days, streaks,
// topics, and the carry-over of yesterday's unfinished to-dos.

#include "store/journal.h"

#include <QDate>
#include <QList>
#include <QStringList>
#include <optional>

namespace kirro {

class Store;

bool isRest(const Day& day);
bool hasTraining(const Day& day);
bool trainedOn(const Day& day);

struct StreakRecord {
    int best = 0;
    int current = 0;
    friend bool operator==(const StreakRecord&, const StreakRecord&) = default;
};

// Remembered until the store notifies or the day changes.
StreakRecord streak(Store& store);

// Trimmed texts of the top-level items that have text.
QStringList topics(const Day& day);

struct CarryOffer {
    QDate day;          // where the to-dos come from
    QList<Item> items;  // fresh copies for the target day
    QList<Item> source; // the source day's items, matched by Item.id
};

std::optional<CarryOffer> carryOverFrom(Store& store, QDate date);
// Takes the carried items off their day and reports the change; returns
// what was removed, last first.
QList<Item> takeCarried(Store& store, const CarryOffer& carry);
// Removes those of items still in list (the same Item.id), not done and
// without children, walking from the last; returns them, last first.
QList<Item> takeOff(QList<Item>& list, const QList<Item>& items);

} // namespace kirro
