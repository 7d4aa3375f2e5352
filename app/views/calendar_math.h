#pragma once
// Arithmetic the month and year totals share.

#include <QtGlobal>

namespace kirro {

// Whole-number rounding, halves away from zero, for a non-negative quotient;
// 0 when there is nothing to divide by.
inline qint64 roundDiv(qint64 num, qint64 den)
{
    if (den <= 0) return 0;
    return (num * 2 + den) / (den * 2);
}

} // namespace kirro
