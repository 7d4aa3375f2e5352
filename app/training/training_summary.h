#pragma once
// Short localized texts about parsed training: kind names and one-line
// summaries of an exercise's sets, weights and extents.

#include "training/training.h"

#include <QString>

#include <optional>

namespace kirro {

// The localized title for a Session::title; any other text comes back unchanged.
QString kindName(const QString& title);
// A short lower-case word for one of the eight kind keys.
std::optional<QString> kindWord(const QString& title);

QString setsSummary(const Exercise& exercise);
QString weightSummary(const Exercise& exercise);
QString extentSummary(const Exercise& exercise);

QString fmtKm(double km);
QString fmtKmh(double kmh);
QString fmtSlope(double slope);

// "N min" and "N% incline" of a ready number text (also a signed one).
QString minutesText(const QString& minutes);
QString inclineText(const QString& slope);
// "min", the unit alone.
QString minutesUnitText();

} // namespace kirro
