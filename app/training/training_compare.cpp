/*
 * Turns the training texts of two dates into one model: totals with deltas, and a row for each
 * exercise name found on either date. compareTraining orders the dates, parses each text, merges
 * repeated names and derives totals and rows from the merged lists. Done flags are read from the
 * unmerged session instead, so they must follow the joining order of the merge for a flag and a
 * set to share an index. The tone functions map the model's tones to fixed colours.
 */
#include "training/training_compare.h"

#include "l10n/app_localizations.h"
#include "training/training_summary.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kirro {

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr qint64 kMax = std::numeric_limits<qint64>::max();

// A sum can only overflow when both operands have the same sign, so the sign of b alone picks the
// limit to return.
qint64 addSaturating(qint64 a, qint64 b)
{
    qint64 r = 0;
    return __builtin_add_overflow(a, b, &r) ? (b > 0 ? kMax : std::numeric_limits<qint64>::min()) : r;
}

// Halves away from zero, held inside 64 bits.
qint64 roundWhole(double v)
{
    const double r = std::round(v);
    // The negated test also catches NaN, which fails the comparison and so ends up as kMax. The
    // bound lies just under 2^63, because converting a double outside the qint64 range is
    // undefined.
    if (!(r < 9.2e18)) return kMax;
    if (!(r > -9.2e18)) return std::numeric_limits<qint64>::min();
    return qint64(r);
}

// Clears the binary remainder of a subtraction: 5.3 - 5.0 gives 0.2999..., and with places 1
// becomes round(2.999...) / 10 = 0.3.
double roundTo(double v, int places)
{
    const double f = std::pow(10.0, places);
    return std::round(v * f) / f;
}

qint64 setCount(const QList<Exercise>& exercises)
{
    qint64 n = 0;
    for (const Exercise& ex : exercises) n = addSaturating(n, ex.total());
    return n;
}

qint64 repSum(const QList<TSet>& sets)
{
    qint64 n = 0;
    for (const TSet& s : sets) n = addSaturating(n, s.reps);
    return n;
}

qint64 repSum(const QList<Exercise>& exercises)
{
    qint64 n = 0;
    for (const Exercise& ex : exercises) n = addSaturating(n, repSum(ex.sets));
    return n;
}

double volume(const QList<Exercise>& exercises)
{
    double v = 0;
    for (const Exercise& ex : exercises)
        for (const TSet& s : ex.sets) v += double(s.reps) * s.kg.value_or(0.0);
    return v;
}

// Stays empty when no set has a weight, which lets changes() leave out the weight chip; a weight
// of 0 still counts as one.
std::optional<double> topKg(const Exercise& ex)
{
    std::optional<double> top;
    for (const TSet& s : ex.sets)
        if (s.kg && (!top || *s.kg > *top)) top = s.kg;
    return top;
}

// Callers rule out equality first; equal values would come out as Worse.
CompareTone toneOf(bool better)
{
    return better ? CompareTone::Good : CompareTone::Worse;
}

CompareDay dayOf(const QDate& date, const QString& text)
{
    CompareDay d;
    d.date = date;
    d.session = parseTraining(text);
    d.minutes = d.session.totalMinutes();
    d.title = d.session.title.isEmpty() ? l10n().trainingNothing() : kindName(d.session.title);
    if (d.minutes) d.minutesText = minutesText(QString::number(*d.minutes));
    return d;
}

CompareTotal total(const QString& label, std::optional<qint64> earlier, std::optional<qint64> later)
{
    CompareTotal t{label, earlier, later, std::nullopt};
    // Totals are sums of non-negative numbers, so the difference cannot overflow.
    if (earlier && later && *earlier != *later)
        t.delta = CompareChip{signedNum(qint64(*later - *earlier)), toneOf(*later > *earlier)};
    return t;
}

// At least one side is present, since the names come from the two merged lists. A measure adds its
// chip only when both days have it and the values differ.
QList<CompareChip> changes(const std::optional<Exercise>& earlier, const std::optional<Exercise>& later)
{
    const AppLocalizations& t = l10n();
    if (!earlier) return {{t.trainingCompareNew(), CompareTone::Neutral}};
    if (!later) return {{t.trainingCompareDropped(), CompareTone::Neutral}};
    const Exercise& a = *earlier;
    const Exercise& b = *later;
    QList<CompareChip> chips;
    const std::optional<double> topA = topKg(a), topB = topKg(b);
    if (topA && topB && *topA != *topB)
        chips.append({signedDiff(*topB, *topA) + u" kg"_s, toneOf(*topB > *topA)});
    // Reps compare as sums over the exercise: 10, 10, 10 against 10, 10, 8 gives d = -2 and a
    // Worse chip.
    if (!a.sets.isEmpty() && !b.sets.isEmpty()) {
        const qint64 d = repSum(b.sets) - repSum(a.sets);
        if (d != 0) {
            const qint64 size = d < 0 ? -d : d;
            const int count = size > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : int(size);
            chips.append({t.trainingCompareRepsChange(count, signedNum(d)), toneOf(d > 0)});
        }
    }
    if (a.minutes && b.minutes && *a.minutes != *b.minutes)
        chips.append({minutesText(signedNum(qint64(*b.minutes - *a.minutes))), toneOf(*b.minutes > *a.minutes)});
    if (a.km && b.km && *a.km != *b.km)
        chips.append({signedNum(roundTo(*b.km - *a.km, 2)) + u" km"_s, toneOf(*b.km > *a.km)});
    if (a.kmh && b.kmh && *a.kmh != *b.kmh)
        chips.append({signedNum(roundTo(*b.kmh - *a.kmh, 1)) + u" km/h"_s, toneOf(*b.kmh > *a.kmh)});
    if (a.slope && b.slope && *a.slope != *b.slope)
        chips.append({inclineText(signedNum(roundTo(*b.slope - *a.slope, 1))), toneOf(*b.slope > *a.slope)});
    // Equal sums are not enough for this chip: 10, 8 against 8, 10 yields no rep chip, but the
    // lists differ, so the result stays empty.
    if (chips.isEmpty() && a.sets == b.sets) chips.append({t.trainingCompareSame(), CompareTone::Neutral});
    return chips;
}

// Whether each set of the merged exercise of that name was done, in the
// order mergeByName joins the sets.
QList<bool> setsDone(const Session& session, const QString& name)
{
    QList<bool> done;
    for (const Exercise& ex : session.exercises) {
        if (ex.name != name) continue;
        // Done sets come first within each entry, so the flags restart per entry: 3 sets with 2
        // done, then 2 sets with 2 done, give true, true, false, true, true.
        const qint64 n = ex.done();
        for (qsizetype i = 0; i < ex.sets.size(); ++i) done << (i < n);
    }
    return done;
}

CompareSide side(const std::optional<Exercise>& ex, const std::optional<Exercise>& other, bool later,
                 const QList<bool>& done)
{
    CompareSide s;
    if (!ex) {
        s.notDone = l10n().trainingCompareNotDone();
        return s;
    }
    s.present = true;
    std::optional<double> shown;
    for (qsizetype i = 0; i < ex->sets.size(); ++i) {
        const TSet& set = ex->sets[i];
        // A weight chip starts a run of sets: 60, 60, 70 becomes chip 60, two bubbles, chip 70,
        // one bubble. The first weight gets a chip because shown is still empty.
        if (set.kg && set.kg != shown) {
            s.items.append({CompareItem::Weight, fmtNum(*set.kg) + u" kg"_s, BubbleTone::Same});
            shown = set.kg;
        }
        BubbleTone tone = BubbleTone::Earlier;
        if (later) {
            // Later sets without a counterpart keep Same. Earlier 10, 10 against later 12, 8, 8
            // gives More, Fewer, Same.
            tone = BubbleTone::Same;
            if (other && i < other->sets.size() && set.reps != other->sets[i].reps)
                tone = set.reps > other->sets[i].reps ? BubbleTone::More : BubbleTone::Fewer;
        }
        s.items.append({CompareItem::Bubble, QString::number(set.reps), tone, i >= done.size() || done[i]});
    }
    s.extent = extentSummary(*ex);
    return s;
}

const Exercise* findByName(const QList<Exercise>& list, const QString& name)
{
    for (const Exercise& ex : list)
        if (ex.name == name) return &ex;
    return nullptr;
}

} // namespace

QList<Exercise> mergeByName(const Session& session)
{
    QList<Exercise> merged;
    for (const Exercise& ex : session.exercises) {
        Exercise* entry = nullptr;
        for (Exercise& m : merged)
            if (m.name == ex.name) {
                entry = &m;
                break;
            }
        if (!entry) {
            merged.append(Exercise(ex.name, ex.firstLine, ex.lastLine));
            // Taken after the append and used only within this pass, because a later append may
            // move the elements.
            entry = &merged.last();
        }
        entry->sets += ex.sets;
        // The optional stays empty until an entry has a value, so no minutes at all remains
        // distinct from 0 minutes.
        if (ex.minutes) entry->minutes = addSaturating(entry->minutes.value_or(0), *ex.minutes);
        if (ex.km) entry->km = entry->km.value_or(0) + *ex.km;
        if (ex.slope) entry->slope = std::max(entry->slope.value_or(0), *ex.slope);
        if (ex.kmh) entry->kmh = std::max(entry->kmh.value_or(0), *ex.kmh);
    }
    return merged;
}

QString signedNum(double n)
{
    if (n > 0) return u'+' + fmtNum(n);
    if (n < 0) return u"\u2212"_s + fmtNum(-n);
    return u"±0"_s;
}

QString signedDiff(double later, double earlier)
{
    // As many decimals as the two weights are written with, so 60.1 - 60
    // reads +0.1 and not the binary remainder.
    const QString a = fmtNum(later), b = fmtNum(earlier);
    if (a == b) return u"±0"_s;
    auto decimals = [](const QString& s) {
        const qsizetype dot = s.indexOf(u'.');
        return dot < 0 ? 0 : int(s.size() - dot - 1);
    };
    // 62.5 against 60 has 1 and 0 decimals, so places is 1, scale is 10 and the result is
    // round(25) / 10 = 2.5.
    const int places = std::max(decimals(a), decimals(b));
    const double scale = std::pow(10.0, places);
    const double d = std::round((later - earlier) * scale) / scale;
    return signedNum(d);
}

QString signedNum(qint64 n)
{
    if (n > 0) return u'+' + QString::number(n);
    // Through unsigned, so the smallest value has a magnitude too.
    if (n < 0) return u"\u2212"_s + QString::number(0 - quint64(n));
    return u"±0"_s;
}

Comparison compareTraining(const QDate& dateA, const QString& textA, const QDate& dateB, const QString& textB)
{
    // Equal dates do not swap, so the first argument then counts as the earlier day.
    const bool swap = dateB < dateA;
    Comparison c;
    c.earlier = dayOf(swap ? dateB : dateA, swap ? textB : textA);
    c.later = dayOf(swap ? dateA : dateB, swap ? textA : textB);

    const QList<Exercise> a = mergeByName(c.earlier.session);
    const QList<Exercise> b = mergeByName(c.later.session);

    const AppLocalizations& t = l10n();
    c.totals.append(total(t.trainingCompareSets(), setCount(a), setCount(b)));
    c.totals.append(total(t.trainingCompareReps(), repSum(a), repSum(b)));
    const double volA = volume(a), volB = volume(b);
    // Two days without any weight get no lifted total; if one day has weights, the other is shown
    // as 0.
    if (volA > 0 || volB > 0) c.totals.append(total(t.trainingCompareLifted(), roundWhole(volA), roundWhole(volB)));
    if (c.earlier.minutes || c.later.minutes)
        c.totals.append(total(minutesUnitText(), c.earlier.minutes, c.later.minutes));

    // Rows follow the later day's order, then the exercises found only on the earlier day. Merging
    // has made names unique per list, so no row repeats.
    QStringList names;
    for (const Exercise& ex : b) names << ex.name;
    for (const Exercise& ex : a)
        if (!findByName(b, ex.name)) names << ex.name;
    for (const QString& name : names) {
        CompareRow row;
        row.name = name;
        if (const Exercise* ex = findByName(a, name)) row.earlier = *ex;
        if (const Exercise* ex = findByName(b, name)) row.later = *ex;
        row.changes = changes(row.earlier, row.later);
        row.earlierSide = side(row.earlier, std::nullopt, false, setsDone(c.earlier.session, name));
        row.laterSide = side(row.later, row.earlier, true, setsDone(c.later.session, name));
        c.rows.append(row);
    }
    return c;
}

QColor compareToneFill(CompareTone tone)
{
    switch (tone) {
    case CompareTone::Good:
        return QColor(0xD7F5E5);
    case CompareTone::Worse:
        return QColor(0xFFE3CF);
    case CompareTone::Neutral:
        break;
    }
    return QColor(0xE3DBFF);
}

QColor compareToneText(CompareTone tone)
{
    switch (tone) {
    case CompareTone::Good:
        return QColor(0x0B5A35);
    case CompareTone::Worse:
        return QColor(0x8A3300);
    case CompareTone::Neutral:
        break;
    }
    return QColor(0x4B2FD6);
}

// Only the later side gets the green and red tones; Earlier is a paler shade of the orange used
// for Same.
QColor bubbleFill(BubbleTone tone)
{
    switch (tone) {
    case BubbleTone::Earlier:
        return QColor(0xFFD6B8);
    case BubbleTone::More:
        return QColor(0x8EE3B5);
    case BubbleTone::Fewer:
        return QColor(0xFF8F7A);
    case BubbleTone::Same:
        break;
    }
    return QColor(0xFF8A3D);
}

} // namespace kirro
