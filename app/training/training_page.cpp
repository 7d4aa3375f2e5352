/*
 * Turns training text, parsed sessions and editor input into plain results; no widget is touched,
 * and day texts and kind titles come in through callbacks. The card editor rests on one key
 * scheme: showKg decides which sets carry a weight chip, fieldOrder and fieldTexts name the fields
 * from that, and collectSets and collectExtent read the same names back. Drags use the tokens of
 * setTokens, which moveSet turns back into sets. tapBubble keeps its state in the caller's
 * TapMemory.
 */
#include "training/training_page.h"

#include <QRegularExpression>
#include <QStringList>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace kirro {

QString trainingCardKey(QDate date, qsizetype index, const QString& name)
{
    return date.toString(u"yyyy-MM-dd"_s) + u'-' + QString::number(index) + u'-' + name;
}

QString restSwitched(const QString& text, bool on)
{
    QStringList kept;
    for (const QString& line : text.split(u'\n')) {
        if (isRestLine(line)) continue;
        // Nothing remembers a kind line dropped here, so switching the rest day off again does not
        // bring it back.
        if (on && kindOf(line)) continue;
        kept << line;
    }
    if (on) kept.prepend(u"Rest"_s);
    return kept.join(u'\n').trimmed();
}

bool dayComplete(const Session& session)
{
    // A day without exercises, or with only 0 of 0 ones, passes the loop below but must not count
    // as complete. With 3 of 3 beside 0 of 0 it does.
    bool any = false;
    for (const Exercise& e : session.exercises) {
        if (e.total() >= 1) any = true;
        if (e.done() < e.total()) return false;
    }
    return any;
}

namespace {

QString firstGrapheme(const QString& s)
{
    if (s.isEmpty()) return {};
    // Cutting at a grapheme boundary keeps surrogate pairs and combining marks whole.
    QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, s);
    const qsizetype end = f.toNextBoundary();
    return s.left(end > 0 ? end : 1);
}

} // namespace

TrainingCell trainingCell(const QString& text, const std::function<QString(const QString&)>& kindTitle)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return {};
    const Session s = parsedTraining(text);
    // Rest wins over exercises standing in the same text.
    if (s.rest) return {u"rest"_s, u"\u2013"_s};
    if (s.exercises.isEmpty() && !s.minutes) return {};
    const QString letter = s.title.isEmpty() ? QString() : firstGrapheme(kindTitle(s.title)).toUpper();
    // An exercise with no sets to tick counts as trained once it is written down; one with sets
    // needs at least one done. Minutes alone are enough too.
    const bool trained = s.minutes || std::any_of(s.exercises.begin(), s.exercises.end(), [](const Exercise& e) {
                             return e.total() == 0 || e.done() >= 1;
                         });
    if (!trained) return {u"planned"_s, letter};
    // Compares the parsed title, not the one from kindTitle, so the shown language plays no part.
    if (s.title == u"Core"_s || s.title == u"Cardio"_s) return {u"light"_s, letter};
    return {u"gym"_s, letter};
}

std::optional<ProgressMatch> progressMatch(const Session& day, QDate date,
                                           const std::function<QString(QDate)>& textOf)
{
    const auto ex = std::find_if(day.exercises.begin(), day.exercises.end(),
                                 [](const Exercise& e) { return !e.sets.isEmpty(); });
    if (ex == day.exercises.end()) return std::nullopt;
    // Walks back from the day before, so the nearest match wins; textOf runs at most 21 times.
    for (int i = 1; i <= 21; ++i) {
        const QDate d = date.addDays(-i);
        const Session earlier = parsedTraining(textOf(d));
        for (const Exercise& prev : earlier.exercises) {
            // Entries without sets are skipped, which also keeps first() below valid.
            if (prev.name != ex->name || prev.sets.isEmpty()) continue;
            // 8 reps now against 6 then gives 2; weights are not compared.
            return ProgressMatch{ex->name, ex->sets.first().reps - prev.sets.first().reps, d};
        }
    }
    return std::nullopt;
}

QString progressChangeText(qint64 change)
{
    return change > 0 ? u'+' + QString::number(change) : QString::number(change);
}

QList<QDate> copyableDays(const QList<QDate>& dates, const std::function<QString(QDate)>& textOf, int limit)
{
    QList<QDate> out;
    for (const QDate& d : dates) {
        // Checked before textOf, so no further day is read once the list is full.
        if (out.size() >= limit) break;
        if (!parsedTraining(textOf(d)).exercises.isEmpty()) out << d;
    }
    return out;
}

TrainingTokenStyle trainingTokenStyle(const QString& line, const QString& token)
{
    static const QRegularExpression number(u"^[0-9]+(\\.[0-9]+)?kg$|^[0-9]+\\.[0-9]+$|^[0-9]+@[0-9]"_s,
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression detail(
        u"^[0-9]+(\\.[0-9]+)?(m|min|mins|分钟|分|km|公里|米|%|％)$"_s, QRegularExpression::CaseInsensitiveOption);
    // The line decides before the word: in a rest or kind line even "30min" is painted as heading.
    if (isRestLine(line) || kindOf(line)) return TrainingTokenStyle::heading;
    // "80kg", "62.5" and "5@60" are numbers; a bare "12" matches neither pattern and stays plain.
    if (number.match(token).hasMatch()) return TrainingTokenStyle::number;
    if (detail.match(token).hasMatch() || token == u"|"_s || token == u"｜"_s) return TrainingTokenStyle::detail;
    return TrainingTokenStyle::plain;
}

// ---- the exercise card ----------------------------------------------------

bool showKg(const QList<TSet>& sets, qsizetype i)
{
    if (i < 0 || i >= sets.size() || !sets[i].kg) return false;
    // Weights 60, 60, 70 show on sets 0 and 2. A set without weight breaks the run, so 60, none,
    // 60 shows on 0 and 2 as well.
    return i == 0 || sets[i - 1].kg != sets[i].kg;
}

QList<int> setTokens(const QList<TSet>& sets)
{
    QList<int> out;
    for (qsizetype i = 0; i < sets.size(); ++i) {
        // ~i is negative even for set 0, where a minus sign would clash with the bubble. Weights
        // 60, 60, 70 give -1, 0, 1, -3, 2.
        if (showKg(sets, i)) out << ~int(i);
        out << int(i);
    }
    return out;
}

bool hasExtent(const Exercise& e)
{
    return e.timed() || e.minutes || e.km || e.kmh || e.slope;
}

QStringList fieldOrder(const Exercise& e)
{
    QStringList out;
    for (qsizetype i = 0; i < e.sets.size(); ++i) {
        if (showKg(e.sets, i)) out << u"k"_s + QString::number(i);
        out << u"r"_s + QString::number(i);
    }
    if (hasExtent(e)) out << u"km"_s << u"kmh"_s << u"slope"_s << u"min"_s;
    return out;
}

QHash<QString, QString> fieldTexts(const Exercise& e)
{
    QHash<QString, QString> out;
    for (qsizetype i = 0; i < e.sets.size(); ++i) {
        if (showKg(e.sets, i)) out.insert(u"k"_s + QString::number(i), fmtNum(*e.sets[i].kg));
        out.insert(u"r"_s + QString::number(i), QString::number(e.sets[i].reps));
    }
    if (hasExtent(e)) {
        auto num = [](const std::optional<double>& v) { return v ? fmtNum(*v) : QString(); };
        // Missing extents still get an empty field, so "min" is present whenever the exercise has
        // an extent; collectExtent relies on that.
        out.insert(u"min"_s, e.minutes ? QString::number(*e.minutes) : QString());
        out.insert(u"km"_s, num(e.km));
        out.insert(u"kmh"_s, num(e.kmh));
        out.insert(u"slope"_s, num(e.slope));
    }
    return out;
}

namespace {

std::optional<double> readReal(const QString& s)
{
    bool ok = false;
    const double v = s.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

} // namespace

QList<TSet> collectSets(const QList<TSet>& sets, const QHash<QString, QString>& fields, std::optional<qsizetype> drop)
{
    // w is the weight in force after edits. With stored 60, 60, 70 and 65 typed into "k0", set 1
    // still matches the group's 60 and becomes 65, while set 2 starts its own group and keeps 70.
    QList<TSet> out;
    std::optional<double> w;
    bool override = false;
    std::optional<double> typed;
    std::optional<double> group;
    for (qsizetype i = 0; i < sets.size(); ++i) {
        const QString k = u"k"_s + QString::number(i);
        if (showKg(sets, i) && fields.contains(k)) {
            typed = readReal(fields.value(k));
            group = sets[i].kg;
            // An empty, unreadable or zero weight joins the group before it: 60, 70 with "k1"
            // cleared becomes 60, 60. The first set has nothing before it and loses its weight.
            if (!typed || *typed == 0) typed = i == 0 ? std::nullopt : w;
            override = true;
        } else if (override && sets[i].kg != group) {
            override = false;
        }
        w = override ? typed : sets[i].kg;
        // Skipped only after w is updated, so dropping the set that shows the chip leaves its
        // weight to the sets after it.
        if (drop && *drop == i) continue;
        const QString r = u"r"_s + QString::number(i);
        std::optional<qint64> reps = sets[i].reps;
        if (fields.contains(r)) {
            bool ok = false;
            const qint64 v = fields.value(r).trimmed().toLongLong(&ok);
            reps = ok ? std::optional<qint64>(v) : std::nullopt;
        }
        // Clearing the reps or typing 0 removes the set; a missing field keeps the stored reps.
        if (reps && *reps != 0) out << TSet(*reps, w);
    }
    return out;
}

std::optional<Extent> collectExtent(const Exercise& exercise, const QHash<QString, QString>& fields)
{
    if (!hasExtent(exercise) || !fields.contains(u"min"_s)) return std::nullopt;
    auto positive = [&](const QString& key) -> std::optional<double> {
        const auto v = readReal(fields.value(key));
        if (!v || *v <= 0) return std::nullopt;
        return v;
    };
    Extent e;
    e.km = positive(u"km"_s);
    e.kmh = positive(u"kmh"_s);
    e.slope = positive(u"slope"_s);
    if (const auto m = positive(u"min"_s)) e.minutes = qint64(std::round(*m));
    return e;
}

QList<int> tokensWithDrag(const QList<int>& tokens, int dragged, int slot)
{
    QList<int> order = tokens;
    if (!order.removeOne(dragged)) return tokens;
    // The slot counts tokens after the removal: dragging 0 to slot 2 in -1, 0, 1 gives -1, 1, 0.
    order.insert(std::clamp<qsizetype>(slot, 0, order.size()), dragged);
    return order;
}

std::optional<SetMove> moveSet(const Exercise& exercise, int dragged, int slot)
{
    const QList<TSet>& sets = exercise.sets;
    const QList<int> tokens = setTokens(sets);
    if (!tokens.contains(dragged)) return std::nullopt;
    QList<int> order = tokens;
    order.removeOne(dragged);
    const qsizetype at = std::clamp<qsizetype>(slot, 0, order.size());
    order.insert(at, dragged);
    // A chip needs a bubble right after it, otherwise its weight would apply to no set.
    if (dragged < 0 && (at + 1 >= order.size() || order[at + 1] < 0)) return std::nullopt;
    QList<TSet> moved;
    std::optional<double> w;
    // Replays the row from left to right, each bubble taking the last chip's weight. For 5 at 60
    // and 8 at 70 the tokens are -1, 0, -2, 1; bubble 0 dropped at slot 2 gives -1, -2, 0, 1, so
    // both sets end at 70.
    for (int tok : order) {
        if (tok < 0) w = sets[~tok].kg;
        else moved << TSet(sets[tok].reps, w);
    }
    if (moved == sets) return std::nullopt;
    const Session back = parseTraining(serialize(exercise.name, moved));
    const QList<TSet> readBack = back.exercises.isEmpty() ? QList<TSet>() : back.exercises.first().sets;
    if (readBack != moved) return std::nullopt;
    // Sets are renumbered by position, so the moved bubble's new index is the count of bubbles
    // before it; a chip takes the index of the bubble that follows.
    int bubblesBefore = 0;
    for (qsizetype i = 0; i < at; ++i)
        if (order[i] >= 0) ++bubblesBefore;
    return SetMove{moved, dragged >= 0 ? bubblesBefore : ~bubblesBefore};
}

TapOutcome tapBubble(TapMemory& m, int index, qint64 done, qint64 nowMs)
{
    TapOutcome out;
    if (m.lastIndex == index && nowMs - m.lastMs < kDoubleTapMs) {
        m.lastMs = 0;
        m.lastIndex.reset(); // a third tap starts afresh
        // Reported only if the first tap really changed the count.
        if (done != m.doneBefore) out.done = m.doneBefore;
        out.edit = true;
        return out;
    }
    m.lastMs = nowMs;
    m.lastIndex = index;
    m.doneBefore = done;
    // With 2 done, tapping bubble 3 gives 4, while tapping bubble 1, already done, gives 1. Only a
    // rise is celebrated.
    const qint64 n = index >= done ? index + 1 : index;
    if (n > done) out.celebrate = std::pair{done, n};
    out.done = n;
    return out;
}

} // namespace kirro

