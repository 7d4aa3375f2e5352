#pragma once
// What the database's files share about its columns.

#include <QString>
#include <QVariant>

struct sqlite3_stmt;

namespace kirro::detail {

// Whether a synced table's rows carry a date.
bool isDated(const QString& table);
// A column of the current row as a Row holds it.
QVariant columnVariant(sqlite3_stmt* st, int c);

} // namespace kirro::detail
