#include "food/food_page.h"

#include "base/js_regex.h"
#include "food/food_estimate.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <vector>

namespace kirro {

QString itemLabel(const FoodItem& item) { return itemText(FoodItem(item.amount, item.name)); }

std::optional<qint64> readKcalField(const QString& text)
{
    static const QRegularExpression unit(QStringLiteral("\\s*kcal$"), QRegularExpression::CaseInsensitiveOption);
    QString c = jsTrim(text);
    c.remove(unit);
    c = jsTrim(c);
    if (c.isEmpty()) return std::nullopt;
    // Plain ASCII digits with at most one decimal point: no sign, no
    // exponent, no words such as NaN or Infinity.
    static const QRegularExpression whole(QStringLiteral("^[0-9]+$"));
    static const QRegularExpression decimal(QStringLiteral("^[0-9]*\\.[0-9]+$|^[0-9]+\\.$"));
    if (whole.match(c).hasMatch()) {
        bool ok = false;
        const qint64 v = c.toLongLong(&ok);
        if (ok) return v;
        return std::nullopt;
    }
    if (!decimal.match(c).hasMatch()) return std::nullopt;
    bool ok = false;
    const double d = c.toDouble(&ok);
    if (!ok || !std::isfinite(d)) return std::nullopt;
    const double r = std::round(d);
    if (r >= 9.0e18) return std::nullopt;
    return qint64(r);
}

std::optional<FoodItem> readRow(const RowFields& row)
{
    if (row.composing) return row.item;
    const QString t = jsTrim(row.text);
    if (t.isEmpty()) return std::nullopt;

    const std::optional<qint64> k0 = row.item.kcal;
    FoodItem candidate;
    if (t == itemLabel(row.item)) {
        candidate = row.item;
    } else {
        const FoodItem p = parseItem(t);
        const bool oldWasEstimate = !k0 || k0 == estimate(row.item.amount, row.item.name);
        std::optional<qint64> kcal = p.kcal;
        if (!kcal) kcal = oldWasEstimate ? estimate(p.amount, p.name) : k0;
        const std::optional<Macros> macros = p.macros ? p.macros : estimateMacros(p.name, kcal);
        candidate = FoodItem(p.amount, p.name, kcal, macros);
    }

    static const QRegularExpression unit(QStringLiteral("\\s*kcal$"), QRegularExpression::CaseInsensitiveOption);
    QString c = jsTrim(row.kcal);
    c.remove(unit);
    const bool cleared = jsTrim(c).isEmpty();
    const std::optional<qint64> q = cleared ? std::nullopt : readKcalField(c);
    if (q != k0 && (q || cleared)) {
        candidate = candidate.withKcal(q);
        if (!candidate.macros && q) candidate.macros = estimateMacros(candidate.name, q);
    }
    return candidate;
}

std::optional<FoodItem> readNewItem(const QString& text)
{
    const QString a = jsTrim(text);
    if (a.isEmpty()) return std::nullopt;
    const FoodItem p = parseItem(a);
    const std::optional<qint64> kcal = p.kcal ? p.kcal : estimate(p.amount, p.name);
    const std::optional<Macros> macros = p.macros ? p.macros : estimateMacros(p.name, kcal);
    return FoodItem(p.amount, p.name, kcal, macros);
}

bool sameItems(const QList<FoodItem>& a, const QList<FoodItem>& b) { return a == b; }

int headerGoal(int kcalGoal) { return kcalGoal < 1 ? 2200 : kcalGoal; }

KcalStatus kcalStatus(qint64 kcal, int goal)
{
    KcalStatus s;
    const int g = std::max(goal, 1);
    s.fraction = std::min(1.0, std::max(0.0, double(kcal) / double(g)));
    s.over = kcal > g;
    if (s.over) s.excess = kcal - g;
    else s.remainder = g - kcal;
    return s;
}

QList<Meal> sortedMeals(const FoodDay& food)
{
    QList<Meal> meals = food.meals;
    std::stable_sort(meals.begin(), meals.end(), [](const Meal& a, const Meal& b) {
        if (a.key != b.key) return int(a.key) < int(b.key);
        return a.start < b.start;
    });
    return meals;
}

QList<MealKey> missingMeals(const FoodDay& food)
{
    QList<MealKey> out;
    for (MealKey k : {MealKey::breakfast, MealKey::lunch, MealKey::dinner, MealKey::snack}) {
        const bool has = std::any_of(food.meals.begin(), food.meals.end(), [k](const Meal& m) { return m.key == k; });
        if (!has) out << k;
    }
    return out;
}

QString mealCardKey(const Meal& meal)
{
    static const char* names[] = {"breakfast", "lunch", "dinner", "snack", "other"};
    return QString::number(meal.start) + u'-' + QLatin1String(names[int(meal.key)]);
}

QString withMealHeading(const QString& text, MealKey key)
{
    QStringList parts;
    const QString trimmed = jsTrim(text);
    if (!trimmed.isEmpty()) parts << trimmed;
    parts << mealLabel(key);
    return parts.join(u'\n');
}

QStringList copyBlocks(const QList<Meal>& meals)
{
    QStringList blocks;
    for (const Meal& m : meals) blocks << mealLines(m, m.items).join(u'\n');
    return blocks;
}

bool showsNutrition(const FoodDay& food)
{
    const Macros& m = food.macros;
    return m.protein != 0 || m.carbs != 0 || m.fat != 0 || m.fiber.value_or(0) != 0;
}

MacroGoals macroGoals(int kcalGoal, int proteinGoal)
{
    return MacroGoals{proteinGoal, int(std::round(kcalGoal * 0.45 / 4)), int(std::round(kcalGoal * 0.3 / 9))};
}

SplitPercent splitPercent(double p, double c, double f)
{
    const double total = p + c + f;
    if (total <= 0) return {};
    SplitPercent s;
    s.protein = int(std::round(p * 100 / total));
    s.carbs = int(std::round(c * 100 / total));
    s.fat = 100 - s.protein - s.carbs;
    return s;
}

double segmentWeight(double kcal) { return std::max(1.0, std::round(kcal * 100)); }

ProteinChart proteinChart(const QList<double>& values, int goal, double chartHeight)
{
    ProteinChart c;
    c.top = std::max(0.0, goal * 1.2);
    for (double v : values) c.top = std::max(c.top, v);
    for (double v : values) c.heights << (c.top > 0 ? std::max(4.0, v / c.top * chartHeight) : 4.0);
    if (goal > 0 && c.top > 0) c.goalLine = goal / c.top * chartHeight;
    return c;
}

// ---- draft merge -------------------------------------------------------------

namespace {

// For each line of a, the index of the line of b it is matched with by the
// longest common subsequence, or -1.
QList<qsizetype> matchLines(const QStringList& a, const QStringList& b)
{
    const qsizetype n = a.size(), m = b.size();
    std::vector<std::vector<int>> len(size_t(n + 1), std::vector<int>(size_t(m + 1), 0));
    for (qsizetype i = n - 1; i >= 0; --i)
        for (qsizetype j = m - 1; j >= 0; --j)
            len[size_t(i)][size_t(j)] = a[i] == b[j] ? len[size_t(i + 1)][size_t(j + 1)] + 1
                                                  : std::max(len[size_t(i + 1)][size_t(j)], len[size_t(i)][size_t(j + 1)]);
    QList<qsizetype> match(n, -1);
    qsizetype i = 0, j = 0;
    while (i < n && j < m) {
        if (a[i] == b[j]) {
            match[i] = j;
            ++i;
            ++j;
        } else if (len[size_t(i + 1)][size_t(j)] >= len[size_t(i)][size_t(j + 1)]) {
            ++i;
        } else {
            ++j;
        }
    }
    return match;
}

} // namespace

namespace {

// One side's change: base lines [from, to) replaced by lines.
struct Hunk {
    qsizetype from = 0;
    qsizetype to = 0;
    QStringList lines;
};

QList<Hunk> hunks(const QStringList& o, const QStringList& x)
{
    const QList<qsizetype> match = matchLines(o, x);
    QList<Hunk> out;
    qsizetype i = 0, j = 0;
    for (qsizetype k = 0; k < o.size(); ++k) {
        if (match[k] < 0) continue;
        if (i < k || j < match[k]) out << Hunk{i, k, x.mid(j, match[k] - j)};
        i = k + 1;
        j = match[k] + 1;
    }
    if (i < o.size() || j < x.size()) out << Hunk{i, o.size(), x.mid(j)};
    return out;
}

bool overlaps(const Hunk& h, qsizetype from, qsizetype to)
{
    if (h.from < to && from < h.to) return true;
    // Two changes at one point (an insertion there) cannot be ordered.
    return h.from == from && (h.from == h.to || from == to);
}

// Base lines [from, to) with one side's hunks inside that range applied.
QStringList version(const QStringList& o, const QList<Hunk>& hs, qsizetype from, qsizetype to)
{
    QStringList out;
    qsizetype pos = from;
    for (const Hunk& h : hs) {
        out << o.mid(pos, h.from - pos) << h.lines;
        pos = h.to;
    }
    out << o.mid(pos, to - pos);
    return out;
}

} // namespace

QString mergeDraft(const QString& base, const QString& draft, const QString& stored)
{
    if (stored == base) return draft;
    if (draft == base) return stored;
    const QStringList o = base.split(u'\n');
    const QList<Hunk> a = hunks(o, draft.split(u'\n'));
    const QList<Hunk> b = hunks(o, stored.split(u'\n'));
    QStringList out;
    qsizetype pos = 0, ai = 0, bi = 0;
    while (ai < a.size() || bi < b.size()) {
        const bool takeA = bi >= b.size() || (ai < a.size() && a[ai].from <= b[bi].from);
        const Hunk& first = takeA ? a[ai] : b[bi];
        qsizetype from = first.from, to = first.to;
        QList<Hunk> ha, hb;
        (takeA ? ha : hb) << first;
        (takeA ? ai : bi) += 1;
        // Gather every change of either side that touches the region.
        for (bool grew = true; grew;) {
            grew = false;
            for (auto [list, idx, mine] : {std::tuple{&a, &ai, &ha}, std::tuple{&b, &bi, &hb}}) {
                while (*idx < list->size() && (overlaps((*list)[*idx], from, to) ||
                                               (!mine->isEmpty() && (*list)[*idx].from < to))) {
                    const Hunk& h = (*list)[*idx];
                    from = std::min(from, h.from);
                    to = std::max(to, h.to);
                    *mine << h;
                    ++*idx;
                    grew = true;
                }
            }
            if (ha.isEmpty() || hb.isEmpty()) break;
        }
        out << o.mid(pos, from - pos);
        if (ha.isEmpty() || hb.isEmpty()) {
            out << version(o, ha.isEmpty() ? hb : ha, from, to);
        } else {
            const QStringList va = version(o, ha, from, to), vb = version(o, hb, from, to);
            // Where both sides changed the same lines nothing is dropped:
            // the stored lines, then the draft's.
            out << vb;
            if (va != vb) out << va;
        }
        pos = to;
    }
    out << o.mid(pos);
    return out.join(u'\n');
}

} // namespace kirro
