/*
 * Turns parsed sets, exercises and sessions into text, each level building on the one below, so a
 * test can compare a whole parse as one string.
 */
#pragma once
// Compact text forms of parsed training, so tables can state whole results.

#include "training/training.h"

#include <QStringList>

namespace kirro::test {

using namespace Qt::Literals::StringLiterals;

inline QString describe(const TSet& s) { return s.text(); }

inline QString describe(const Exercise& ex)
{
    QStringList sets, weights, lines;
    for (const TSet& s : ex.sets) sets << s.text();
    for (double w : ex.weights) weights << fmtNum(w);
    for (qsizetype l : ex.lines) lines << QString::number(l);
    QString out = ex.name + u": ["_s + sets.join(u' ') + u']';
    if (!weights.isEmpty()) out += u" w="_s + weights.join(u',');
    if (ex.minutes) out += u" min="_s + QString::number(*ex.minutes);
    if (ex.km) out += u" km="_s + fmtNum(*ex.km);
    if (ex.kmh) out += u" kmh="_s + fmtNum(*ex.kmh);
    if (ex.slope) out += u" slope="_s + fmtNum(*ex.slope);
    if (ex.doneCount) out += u" done="_s + QString::number(*ex.doneCount);
    if (!ex.clean) out += u" unclean"_s;
    out += u" L="_s + lines.join(u',');
    return out;
}

inline QString describe(const Session& s)
{
    QString out = u"title="_s + s.title;
    if (s.minutes) out += u" min="_s + QString::number(*s.minutes);
    if (s.rest) out += u" rest"_s;
    for (const Exercise& ex : s.exercises) out += u"\n"_s + describe(ex);
    return out;
}

} // namespace kirro::test
