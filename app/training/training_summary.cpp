/*
 * Turns a parsed exercise and its title into short display texts. Titles are matched against fixed
 * English keys and answered through l10n(), while numbers pass through fmtNum before a unit is
 * joined on. The functions keep no state, and the extent summary is put together from the small
 * formatters further down.
 */
#include "training/training_summary.h"

#include "l10n/app_localizations.h"

#include <QStringList>

#include <cmath>

namespace kirro {

using namespace Qt::Literals::StringLiterals;

QString minutesUnitText()
{
    return l10n().trainingMinutesUnit();
}

QString kindName(const QString& title)
{
    const AppLocalizations& t = l10n();
    if (title == u"Leg day") return t.trainingKindLegDay();
    if (title == u"Push day") return t.trainingKindPushDay();
    if (title == u"Pull day") return t.trainingKindPullDay();
    if (title == u"Upper body") return t.trainingKindUpperBody();
    if (title == u"Full body") return t.trainingKindFullBody();
    if (title == u"Core") return t.trainingKindCore();
    if (title == u"Cardio") return t.trainingKindCardio();
    if (title == u"Mobility") return t.trainingKindMobility();
    if (title == u"Rest") return t.trainingKindRest();
    if (title == u"Training") return t.trainingKindTraining();
    return title;
}

std::optional<QString> kindWord(const QString& title)
{
    const AppLocalizations& t = l10n();
    if (title == u"Leg day") return t.trainingKindWordLegs();
    if (title == u"Push day") return t.trainingKindWordPush();
    if (title == u"Pull day") return t.trainingKindWordPull();
    if (title == u"Upper body") return t.trainingKindWordUpper();
    if (title == u"Full body") return t.trainingKindWordFull();
    if (title == u"Core") return t.trainingKindWordCore();
    if (title == u"Cardio") return t.trainingKindWordCardio();
    if (title == u"Mobility") return t.trainingKindWordMobility();
    // Rest and Training end here too, although kindName translates both, so callers must expect no
    // word for a known title.
    return std::nullopt;
}

QString minutesText(const QString& minutes)
{
    return l10n().trainingMinutes(minutes);
}

QString inclineText(const QString& slope)
{
    return l10n().trainingIncline(slope);
}

QString setsSummary(const Exercise& exercise)
{
    if (exercise.sets.isEmpty()) {
        QStringList parts;
        for (double w : exercise.weights) parts << fmtNum(w) + u" kg"_s;
        return parts.join(u" → "_s);
    }
    const qint64 first = exercise.sets.first().reps;
    const bool same = std::all_of(exercise.sets.begin(), exercise.sets.end(),
                                  [first](const TSet& s) { return s.reps == first; });
    // Reps come first, then the count: three sets of 10 give "10 × 3". A single set of 10 stays
    // "10", and 12, 10, 8 become "12 10 8".
    if (exercise.sets.size() >= 2 && same) return QString::number(first) + u" × "_s + QString::number(exercise.sets.size());
    QStringList reps;
    for (const TSet& s : exercise.sets) reps << QString::number(s.reps);
    return reps.join(u' ');
}

QString weightSummary(const Exercise& exercise)
{
    if (exercise.weights.isEmpty() && exercise.timed()) return {};
    QList<double> distinct;
    for (const TSet& s : exercise.sets)
        if (s.kg && !distinct.contains(*s.kg)) distinct << *s.kg;
    // No set carries a weight. Bodyweight is claimed only if the exercise lists no weights either;
    // otherwise the text stays empty.
    if (distinct.isEmpty()) return exercise.weights.isEmpty() ? l10n().trainingBodyweight() : QString();
    if (distinct.size() == 1) return fmtNum(distinct.first()) + u" kg"_s;
    // First and last in order of appearance, not lowest and highest: 60, 80, 70 gives "60 → 70
    // kg".
    return fmtNum(distinct.first()) + u" → "_s + fmtNum(distinct.last()) + u" kg"_s;
}

QString extentSummary(const Exercise& exercise)
{
    // The tests below ask whether a value is present, so a stored 0 is still written.
    QStringList parts;
    if (exercise.minutes) parts << minutesText(QString::number(*exercise.minutes));
    if (exercise.km) parts << fmtKm(*exercise.km);
    if (exercise.kmh) parts << fmtKmh(*exercise.kmh);
    if (exercise.slope) parts << fmtSlope(*exercise.slope);
    return parts.join(u" · "_s);
}

// Below 1 km the value becomes metres with one decimal: 0.12346 gives 123.5 m. 0.99996 rounds up
// to 1000 m and does not switch to km.
QString fmtKm(double km)
{
    // std::round rounds halves away from zero.
    if (km < 1) return fmtNum(std::round(km * 1000 * 10) / 10) + u" m"_s;
    return fmtNum(km) + u" km"_s;
}

QString fmtKmh(double kmh)
{
    return fmtNum(kmh) + u" km/h"_s;
}

QString fmtSlope(double slope)
{
    return inclineText(fmtNum(slope));
}

} // namespace kirro
