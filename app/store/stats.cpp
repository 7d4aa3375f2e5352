#include "store/stats.h"

#include "base/clock.h"
#include "base/guard.h"
#include "store/db_check.h"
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

// The runs of counting days up to some day: the longest that ends by then
// and the one reaching it.
struct Runs {
    int best = 0;
    int run = 0;
};

Runs extend(Runs r, const std::vector<bool>& counts, size_t upTo)
{
    for (size_t i = 0; i < upTo && i < counts.size(); ++i) {
        r.run = counts[i] ? r.run + 1 : 0;
        r.best = std::max(r.best, r.run);
    }
    return r;
}

// counts runs from the day after the one base was taken on to today.
StreakRecord computeStreak(const std::vector<bool>& counts, Runs base)
{
    StreakRecord r;
    qint64 at = qint64(counts.size()) - 1;
    if (at >= 0 && !counts[size_t(at)]) --at;
    while (at >= 0 && counts[size_t(at)]) {
        ++r.current;
        --at;
    }
    if (at < 0) r.current += base.run;
    r.best = std::max(r.current, extend(base, counts, counts.size()).best);
    return r;
}

// The stored runs up to a day, kept in meta so a start reads only the days
// after it. The schema's triggers drop it with any write of a training row
// on or before that day; the tag goes up when what counts changes.
const QString kSummaryKey = QStringLiteral("streak");
const QString kSummaryTag = QStringLiteral("1");

struct Summary {
    QDate day;
    Runs runs;
};

std::optional<Summary> readSummary(Db& db)
{
    const std::optional<QString> v = db.meta(kSummaryKey);
    if (!v) return std::nullopt;
    const QStringList f = v->split(QLatin1Char(' '));
    if (f.size() != 4 || f[3] != kSummaryTag) return std::nullopt;
    bool okBest = false, okRun = false;
    Summary s{QDate::fromString(f[0], Qt::ISODate), Runs{f[1].toInt(&okBest), f[2].toInt(&okRun)}};
    if (!s.day.isValid() || !okBest || !okRun || s.runs.run < 0 || s.runs.best < s.runs.run) return std::nullopt;
    return s;
}

// Where a summary goes: far enough back that today's edits and the weeks a
// start loads leave it standing.
QDate summaryDay(QDate today)
{
    return WeekId::of(today).monday().addDays(-8 * 7 - 1);
}

void writeSummary(Db& db, const QString& value)
{
    try {
        db.setMeta(kSummaryKey, value);
    } catch (const std::exception&) {
        // A journal that cannot be written reads every day each time.
    }
}

// A commit waits for the check of the journal file, which a start leaves
// for after its first frame: a summary taken before then waits for the
// check instead of starting it, and goes in only if nothing was written
// meanwhile (the rows it was taken from may have changed; the next reading
// stores it then).
void storeSummary(Db& db, QObject& memo, const QString& value)
{
    if (!journalCheckUnstarted(db)) {
        writeSummary(db, value);
        return;
    }
    whenJournalChecked(db, &memo, [&db, value, mark = db.writeMark()](const std::optional<std::string>& damage) {
        guarded("streak", [&] {
            if (!damage && db.writeMark() == mark) writeSummary(db, value);
        });
    });
}

// Whether no week held in memory reaches day: only then do the rows up to
// it say all there is.
bool nothingLoadedBy(Store& store, QDate day)
{
    const std::optional<WeekId> first = store.firstLoaded();
    return !first || first->monday() > day;
}

StreakRecord computeStreak(Store& store, StreakMemo& memo, QDate today)
{
    Runs base;
    QDate from = firstTrainingDay(store, today);
    std::optional<Summary> stored;
    try {
        stored = readSummary(store.db());
    } catch (const std::exception&) {
    }
    if (stored && stored->day < today && stored->day >= from.addDays(-1) && nothingLoadedBy(store, stored->day)) {
        base = stored->runs;
        from = stored->day.addDays(1);
    } else {
        stored.reset();
    }
    const std::vector<bool> counts = countingDays(store, memo, from, today);
    const StreakRecord r = computeStreak(counts, base);
    const QDate day = summaryDay(today);
    if ((!stored || stored->day < day) && day >= from && day < today && nothingLoadedBy(store, day)) {
        const Runs runs = extend(base, counts, size_t(from.daysTo(day) + 1));
        storeSummary(store.db(), memo,
            QStringLiteral("%1 %2 %3 %4").arg(isoDate(day)).arg(runs.best).arg(runs.run).arg(kSummaryTag));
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
    memo->result = computeStreak(store, *memo, today);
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
