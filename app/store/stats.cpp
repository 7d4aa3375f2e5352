#include "store/stats.h"

#include "base/clock.h"
#include "store/store.h"
#include "training/training.h"

#include <QPointer>

namespace kirro {

namespace {

// Whether a day with this training text counts as trained or as rest.
bool countsText(const QString& training)
{
    const QString t = training.trimmed();
    if (t.isEmpty()) return false;
    const Session s = parseTraining(t);
    if (s.rest) return true;
    if (s.minutes) return true;
    return std::any_of(s.exercises.begin(), s.exercises.end(),
                       [](const Exercise& e) { return e.total() == 0 || e.done() >= 1; });
}

// The last streak of a store, valid until it notifies (any edit, reload,
// pull or direct write) or the calendar day moves on. The verdicts of the
// training texts it has read outlive that: most days never change.
class StreakMemo : public QObject {
public:
    explicit StreakMemo(Store* store) : QObject(store)
    {
        setObjectName(QStringLiteral("kirro-streak-memo"));
        connect(store, &Store::notified, this, [this] { valid = false; });
    }
    bool counts(const QString& training)
    {
        auto it = verdicts.constFind(training);
        if (it != verdicts.constEnd()) return *it;
        const bool v = countsText(training);
        // Bounded: an edited text leaves its earlier forms behind.
        if (verdicts.size() > 50000) verdicts.clear();
        verdicts.insert(training, v);
        return v;
    }
    bool valid = false;
    QDate today;
    StreakRecord result;
    QHash<QString, bool> verdicts;
};

StreakMemo* memoOf(Store& store)
{
    auto* m = store.findChild<QObject*>(QStringLiteral("kirro-streak-memo"), Qt::FindDirectChildrenOnly);
    return m ? static_cast<StreakMemo*>(m) : new StreakMemo(&store);
}

// Which days from `from` to `today` count, one flag a day. Weeks the store
// holds answer from memory (with their unsaved edits); the rest come from
// the training rows alone, so no week is loaded for this.
std::vector<bool> countingDays(Store& store, StreakMemo& memo, QDate from, QDate today)
{
    const qint64 n = from.daysTo(today) + 1;
    std::vector<bool> out(size_t(std::max<qint64>(n, 0)), false);
    if (n <= 0) return out;
    // A day's rows joined as its week joins them, and its verdict once its
    // last row is in; no row is kept.
    qint64 day = -1;
    QString text;
    const auto settle = [&] {
        if (day >= 0 && day < n && !text.isEmpty()) out[size_t(day)] = memo.counts(text);
    };
    store.db().eachText(QStringLiteral("training"), isoDate(from), isoDate(today), [&](QDate d, const QString& t) {
        const qint64 at = d.isValid() ? from.daysTo(d) : -1;
        if (at != day) {
            settle();
            day = at;
            text.clear();
        }
        if (!text.isEmpty()) text += QLatin1Char('\n');
        text += t;
    });
    settle();
    // Weeks the store holds answer with their unsaved edits.
    std::optional<WeekId> week;
    Week* held = nullptr;
    for (qint64 i = 0; i < n; ++i) {
        const QDate d = from.addDays(i);
        const WeekId id = WeekId::of(d);
        if (id != week) {
            week = id;
            held = store.loaded(id);
        }
        if (!held) continue;
        const QString& t = held->days[size_t(d.dayOfWeek() - 1)].training;
        out[size_t(i)] = !t.isEmpty() && memo.counts(t);
    }
    return out;
}

// The first day that can count: only training rows and loaded weeks hold
// training, so nothing before the earliest of them needs reading.
QDate firstTrainingDay(Store& store, QDate today)
{
    QDate from = today;
    if (const std::optional<QString> first = store.db().firstDate(QStringLiteral("training")))
        from = std::min(from, QDate::fromString(*first, Qt::ISODate));
    if (const std::optional<WeekId> loaded = store.firstLoaded()) from = std::min(from, loaded->monday());
    return from.isValid() ? from : today;
}

StreakRecord computeStreak(Store& store, StreakMemo& memo, QDate today, QDate from)
{
    StreakRecord r;
    const std::vector<bool> counts = countingDays(store, memo, from, today);
    qint64 at = qint64(counts.size()) - 1;
    if (!counts[size_t(at)]) --at;
    while (at >= 0 && counts[size_t(at)]) {
        ++r.current;
        --at;
    }
    // Before the first day read nothing counts, so no run reaches past it.
    r.best = r.current;
    int run = 0;
    for (bool c : counts) {
        run = c ? run + 1 : 0;
        r.best = std::max(r.best, run);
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
    StreakMemo* memo = memoOf(store);
    if (memo->valid && memo->today == today) return memo->result;
    memo->result = computeStreak(store, *memo, today, firstTrainingDay(store, today));
    memo->today = today;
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
