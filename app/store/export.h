#pragma once
// The whole live journal as four CSV files for a spreadsheet.

#include <QString>
#include <QVariant>

namespace kirro {

class Store;

// Saves the store, creates folder and writes todos.csv, food.csv,
// training.csv and notes.csv into it (UTF-8, CRLF). Any failure throws;
// files already written stay.
void exportCsv(Store& store, const QString& folder);
// One field: NULL empty, whole reals as integers, other reals in their
// shortest round-trip form; quoted when it holds a quote, comma, CR or LF.
QString csvField(const QVariant& value);

} // namespace kirro
