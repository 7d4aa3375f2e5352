#pragma once

// The ink, the orange and the circle constant the training page's drawings
// share.

#include "kit/theme.h"

#include <QColor>
#include <numbers>

namespace kirro {

inline constexpr qreal kPi = std::numbers::pi;
inline QColor ink() { return argb(palette::ink); }
inline QColor orange() { return argb(palette::orange); }

} // namespace kirro
