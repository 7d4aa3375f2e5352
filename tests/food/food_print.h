/*
 * Prints Macros, FoodItem and QString values readably when a gtest check fails. gtest finds the
 * overloads by argument-dependent lookup, so each one sits in the namespace of its type.
 */
#pragma once
// Readable gtest output for the food records.

#include "food/food.h"

#include <ostream>

namespace kirro {

inline void PrintTo(const Macros& m, std::ostream* os)
{
    *os << "Macros(" << m.protein << ", " << m.carbs << ", " << m.fat << ", ";
    // Absent fiber prints as "none" because it compares unequal to 0.
    if (m.fiber)
        *os << *m.fiber;
    else
        *os << "none";
    *os << ")";
}

inline void PrintTo(const FoodItem& i, std::ostream* os)
{
    *os << "FoodItem(\"" << i.amount.toStdString() << "\", \"" << i.name.toStdString() << "\", ";
    if (i.kcal)
        *os << *i.kcal;
    else
        *os << "none";
    *os << ", ";
    if (i.macros)
        PrintTo(*i.macros, os);
    else
        *os << "none";
    *os << ")";
}

} // namespace kirro

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
