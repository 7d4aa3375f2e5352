#include "store/stats.h"

#include "base/clock.h"
#include "store/store.h"
#include "training/training.h"

#include <QPointer>

namespace kirro {

namespace {

// The last streak of a store, valid until it notifies (any edit, reload,
// pull or direct write) or the calendar day moves on.
class StreakMemo : public QObject {
public:
    explicit StreakMemo(Store* store) : QObject(store)
    {
        setObjectName(QStringLiteral("kirro-streak-memo"));
        connect(store, &Store::notified, this, [this] { valid = false; });
    }
    bool valid = false;
    QDate today;
    std::optional<WeekId> first;
    StreakRecord result;
};

StreakMemo* memoOf(Store& store)
{
    auto* m = store.findChild<QObject*>(QStringLiteral("kirro-streak-memo"), Qt::FindDirectChildrenOnly);
    return m ? static_cast<StreakMemo*>(m) : new StreakMemo(&store);
}

bool counts(Store& store, QDate d)
{
    const Day& day = store.day(d);
    return trainedOn(day) || isRest(day);
}

StreakRecord computeStreak(Store& store, QDate today, const QList<WeekId>& weeks)
{
    StreakRecord r;
    QDate d = counts(store, today) ? today : addDays(today, -1);
    while (counts(store, d)) {
        ++r.current;
        d = addDays(d, -1);
    }
    r.best = r.current;
    if (!weeks.isEmpty()) {
        int run = 0;
        for (QDate day = weeks.first().monday(); day <= today; day = addDays(day, 1)) {
            run = counts(store, day) ? run + 1 : 0;
            r.best = std::max(r.best, run);
        }
    }
    return r;
}

} // namespace

bool isRest(const Day& day)
{
    const QString t = day.training.trimmed();
    return !t.isEmpty() && parseTraining(t).rest;
}

bool hasTraining(const Day& day)
{
    const QString t = day.training.trimmed();
    if (t.isEmpty()) return false;
    const Session s = parseTraining(t);
    return !s.rest && (!s.exercises.isEmpty() || s.minutes.has_value());
}

bool trainedOn(const Day& day)
{
    if (!hasTraining(day)) return false;
    const Session s = parseTraining(day.training.trimmed());
    if (s.minutes) return true;
    return std::any_of(s.exercises.begin(), s.exercises.end(),
                       [](const Exercise& e) { return e.total() == 0 || e.done() >= 1; });
}

StreakRecord streak(Store& store)
{
    const QDate today = kirro::today();
    const QList<WeekId> weeks = store.weeks();
    const std::optional<WeekId> first = weeks.isEmpty() ? std::nullopt : std::optional<WeekId>(weeks.first());
    StreakMemo* memo = memoOf(store);
    if (memo->valid && memo->today == today && memo->first == first) return memo->result;
    memo->result = computeStreak(store, today, weeks);
    memo->today = today;
    memo->first = first;
    memo->valid = true;
    return memo->result;
}

QStringList topics(const Day& day)
{
    QStringList out;
    for (const Item& it : day.items) {
        if (it.depth != 0) continue;
        const QString t = it.text.trimmed();
        if (!t.isEmpty()) out << t;
    }
    return out;
}

std::optional<CarryOffer> carryOverFrom(Store& store, QDate date)
{
    const QDate from = addDays(date, -1);
    const QList<Item>& items = store.day(from).items;
    QList<bool> marked(items.size(), false);
    bool any = false;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const Item& it = items[i];
        if (it.note || it.done || it.text.trimmed().isEmpty()) continue;
        marked[i] = true;
        any = true;
        int d = it.depth;
        for (qsizetype j = i - 1; j >= 0 && d > 0; --j) {
            if (items[j].depth < d) {
                marked[j] = true;
                d = items[j].depth;
            }
        }
    }
    if (!any) return std::nullopt;
    CarryOffer c;
    c.day = from;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (!marked[i]) continue;
        const Item& it = items[i];
        c.source << it;
        c.items << Item(it.text, Item::Opts{.depth = it.depth, .done = false, .id = std::nullopt, .note = it.note, .uid = {}});
    }
    return c;
}

QList<Item> takeCarried(Store& store, const CarryOffer& carry)
{
    QList<Item> removed = takeOff(store.day(carry.day).items, carry.source);
    store.changed(WeekId::of(carry.day));
    return removed;
}

QList<Item> takeOff(QList<Item>& list, const QList<Item>& items)
{
    QList<Item> removed;
    for (qsizetype k = items.size() - 1; k >= 0; --k) {
        const int id = items[k].id;
        const auto it = std::find_if(list.begin(), list.end(), [id](const Item& x) { return x.id == id; });
        if (it == list.end() || it->done) continue;
        const qsizetype i = it - list.begin();
        if (i + 1 < list.size() && list[i + 1].depth > list[i].depth) continue;
        removed << list.takeAt(i);
    }
    return removed;
}

} // namespace kirro
