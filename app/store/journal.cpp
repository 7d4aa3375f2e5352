/*
 * Holds the calendar arithmetic and the editing rules of a weekly journal. A week is named by the
 * year of its Monday and counted from that year's first Monday, so WeekId builds on mondayOf and
 * firstMonday. A day's rows form a flat list in which depth makes the tree: a row's subtree is the
 * run of deeper rows after it, and indent, outdent and move act on that whole run. bound() trims
 * oversized content and then restores the depth rule.
 */
#include "store/journal.h"

#include "base/clock.h"
#include "base/js_regex.h"
#include "training/training.h"

#include <QRegularExpression>
#include <algorithm>

namespace kirro {

QDateTime midnight(const QDateTime& d)
{
    return QDateTime::fromMSecsSinceEpoch(localMidnightMs(d.toLocalTime().date()));
}

QDate addDays(QDate d, int n)
{
    return d.addDays(n);
}

QString isoDate(QDate d)
{
    return QStringLiteral("%1-%2-%3")
        .arg(d.year(), 4, 10, QLatin1Char('0'))
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'));
}

QDate dateFromIso(const QString& text)
{
    // Exactly "dddd-dd-dd" in ASCII digits, read by hand: every pulled row
    // and every stored date passes here.
    if (text.size() != 10 || text[4] != u'-' || text[7] != u'-') return {};
    const auto number = [&text](qsizetype from, qsizetype to, int& out) {
        out = 0;
        for (qsizetype i = from; i < to; ++i) {
            const char16_t c = text[i].unicode();
            if (c < u'0' || c > u'9') return false;
            out = out * 10 + (c - u'0');
        }
        return true;
    };
    int y, m, d;
    if (!number(0, 4, y) || !number(5, 7, m) || !number(8, 10, d)) return {};
    return QDate(y, m, d);
}

bool sameDate(QDate a, QDate b)
{
    return a == b;
}

QDate mondayOf(QDate d)
{
    return addDays(d, 1 - d.dayOfWeek());
}

QDate firstMonday(int year)
{
    const QDate jan1(year, 1, 1);
    // Days to the next Monday, 0 when 1 January is one: in 2025 it is a Wednesday, (8 - 3) % 7 =
    // 5, so 6 January.
    return addDays(jan1, (8 - jan1.dayOfWeek()) % 7);
}

// The week holding today opens on today; otherwise a step back lands on Sunday and a step forward
// on Monday, the near end of the week.
QDate weekStep(QDate date, int n, QDate today)
{
    const QDate t = addDays(mondayOf(date), 7 * n);
    if (t == mondayOf(today)) return today;
    return n < 0 ? addDays(t, 6) : t;
}

WeekId WeekId::of(QDate date)
{
    const QDate m = mondayOf(date);
    // The Monday's year counts: 1 January 2025 belongs to Monday 30 December 2024, 364 days after
    // that year's first Monday, so it is 2024-W53.
    const int year = m.year();
    // Whole calendar days, so a clock change inside the span cannot matter.
    const qint64 days = firstMonday(year).daysTo(m);
    return {year, int(days / 7) + 1};
}

std::optional<WeekId> WeekId::tryParse(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("\\A([0-9]{4})-W([0-9]{1,2})\\z"));
    const auto m = re.match(text);
    if (!m.hasMatch()) return std::nullopt;
    return WeekId{m.captured(1).toInt(), m.captured(2).toInt()};
}

int WeekId::weeksIn(int year)
{
    return of(addDays(firstMonday(year + 1), -7)).week;
}

QDate WeekId::monday() const
{
    return addDays(firstMonday(year), 7 * week - 7);
}

WeekId WeekId::add(int n) const
{
    return of(addDays(monday(), 7 * n));
}

QString WeekId::toString() const
{
    return QStringLiteral("%1-W%2").arg(year).arg(week, 2, 10, QLatin1Char('0'));
}

Item::Item(QString text, Opts o)
    : id(o.id ? *o.id : nextItemId()), uid(std::move(o.uid)), text(std::move(text)), done(o.done), note(o.note),
      depth(o.depth)
{
}

int nextItemId()
{
    static int counter = 0;
    return ++counter;
}

namespace {
int subtreeEnd(const QList<Item>& items, int i)
{
    const int d = items[i].depth;
    int e = i + 1;
    while (e < items.size() && items[e].depth > d) ++e;
    return e;
}
} // namespace

void Day::normalize()
{
    int bound = 0;
    for (Item& it : items) {
        // The first row is at depth 0 and each later one at most one deeper than the row before:
        // depths 1, 3, 3 become 0, 1, 2 if kMaxDepth allows.
        it.depth = std::clamp(it.depth, 0, bound);
        bound = std::min(it.depth + 1, kMaxDepth);
    }
}

QString clampText(const QString& text, int max)
{
    if (text.size() <= max) return text;
    qsizetype n = max;
    // Does not split a surrogate pair, so the result may be one unit shorter than max.
    if (n > 0 && text.at(n - 1).isHighSurrogate()) --n;
    return text.left(n);
}

bool Day::bound()
{
    bool cut = false;
    if (items.size() > kMaxDayRows) {
        items.resize(kMaxDayRows);
        cut = true;
    }
    for (Item& it : items) {
        if (it.text.size() > kMaxRowText) {
            it.text = clampText(it.text, kMaxRowText);
            cut = true;
        }
    }
    for (QString* t : {&training, &food}) {
        if (t->size() > kMaxDayText) {
            *t = clampText(*t, kMaxDayText);
            cut = true;
        }
    }
    normalize();
    return cut;
}

bool Week::bound()
{
    bool cut = false;
    // d.bound() comes first because || would skip the remaining days once cut is true.
    for (Day& d : days) cut = d.bound() || cut;
    if (notes.size() > kMaxNotesText) {
        notes = clampText(notes, kMaxNotesText);
        cut = true;
    }
    return cut;
}

bool Day::indent(int i)
{
    if (i <= 0 || i >= items.size()) return false;
    // A row deeper than the one before is a first child and has no earlier sibling to go under.
    if (items[i - 1].depth < items[i].depth) return false;
    const int e = subtreeEnd(items, i);
    // The whole subtree is checked before any row changes, so a refusal leaves the day as it was.
    for (int k = i; k < e; ++k)
        if (items[k].depth >= kMaxDepth) return false;
    for (int k = i; k < e; ++k) ++items[k].depth;
    return true;
}

bool Day::outdent(int i)
{
    if (i < 0 || i >= items.size() || items[i].depth == 0) return false;
    const int e = subtreeEnd(items, i);
    // Later siblings keep their depth and so become children of the outdented row.
    for (int k = i; k < e; ++k) --items[k].depth;
    return true;
}

bool Day::move(int i, int dir)
{
    if (i < 0 || i >= items.size()) return false;
    const int d = items[i].depth;
    const int e = subtreeEnd(items, i);
    if (dir < 0) {
        int p = i - 1;
        while (p >= 0 && items[p].depth > d) --p;
        if (p < 0 || items[p].depth < d) return false;
        // [p, i) then [i, e) becomes [i, e) then [p, i).
        std::rotate(items.begin() + p, items.begin() + i, items.begin() + e);
        return true;
    }
    if (e >= items.size() || items[e].depth != d) return false;
    const int f = subtreeEnd(items, e);
    std::rotate(items.begin() + i, items.begin() + e, items.begin() + f);
    return true;
}

std::pair<int, int> Day::counts() const
{
    int done = 0;
    int total = 0;
    for (const Item& it : items) {
        // Notes and blank rows are left out of both numbers.
        if (it.note || jsTrim(it.text).isEmpty()) continue;
        ++total;
        if (it.done) ++done;
    }
    return {done, total};
}

bool Day::rest() const
{
    return isRestLine(training);
}

Week::Week(WeekId id_) : id(id_)
{
    const QDate monday = id.monday();
    for (int i = 0; i < 7; ++i) days[size_t(i)].date = addDays(monday, i);
}

} // namespace kirro
