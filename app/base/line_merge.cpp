/*
 * Merges two edited versions of a base text. Each side is compared with the base through a longest
 * common subsequence, which gives its changes as hunks in base line numbers, sorted and separated
 * by at least one unchanged line. mergeLines() then walks both hunk lists together, grouping hunks
 * that collide into one region and copying the base lines between regions as they are. Only a
 * region that both sides changed can be a conflict.
 */
#include "base/line_merge.h"

#include <QList>
#include <QStringList>

#include <algorithm>
#include <tuple>
#include <vector>

namespace kirro {

namespace {

// For each line of a, the index of the line of b it is matched with by the
// longest common subsequence, or -1.
QList<qsizetype> matchLines(const QStringList& a, const QStringList& b)
{
    const qsizetype n = a.size(), m = b.size();
    // len[i][j] is the length of the longest common subsequence of a from line i and b from line
    // j. The extra row and column stay 0 for the exhausted ends. Filling backwards lets the walk
    // below go forwards; time and memory grow with n times m.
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
            // A tie skips a's line: with a = A B and b = B A, A stays unmatched and B is matched
            // with B.
            ++i;
        } else {
            ++j;
        }
    }
    return match;
}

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
    // The ranges are half-open, so [2, 3) and [3, 4) are neighbours and do not overlap.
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
        // The unchanged base lines before the hunk, then its replacement; this needs the hunks in
        // ascending order.
        out << o.mid(pos, h.from - pos) << h.lines;
        pos = h.to;
    }
    out << o.mid(pos, to - pos);
    return out;
}

} // namespace

std::optional<QString> mergeLines(const QString& base, const QString& draft, const QString& stored,
                                  LineConflict onConflict)
{
    if (stored == base) return draft;
    if (draft == base) return stored;
    // Splitting keeps an empty last piece, so a trailing newline survives the final join.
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
            // Widening the region for one side can make it reach another hunk of the other, so the
            // search repeats until nothing joins. With draft hunks [1, 3) and [4, 6) and a stored
            // hunk [2, 5), the region grows from [1, 3) to [1, 5) and then to [1, 6).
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
            if (va == vb) {
                out << va;
            } else {
                if (onConflict == LineConflict::refuse) return std::nullopt;
                // For base a b, draft a X and stored a Y, the result is a Y X.
                out << vb << va;
            }
        }
        pos = to;
    }
    out << o.mid(pos);
    return out.join(u'\n');
}

} // namespace kirro
