#pragma once
// The rows a save writes for what a day's texts hold, one row at a time: for
// writers of rows that do not go through a day's text (the server's import),
// so that what they write is what the app's next save of the week keeps.

#include "store/db.h"

#include <QList>
#include <QStringList>
#include <optional>

namespace kirro {

// A food row (meal, qty, name, kcal, protein, carbs, fat, fiber) as a save
// keeps it: the line a day's text holds for it, read back. lost names the
// values given that the row does not keep: a meal that is no meal's name, a
// kcal the line cannot hold, grams other than the line writes them. Nothing
// when the line holds no item.
struct KeptFood {
    Row row;
    QStringList lost;
};
std::optional<KeptFood> keptFood(const Row& row);
// A day's training text as training rows without id, date and sort: one for
// each line that is not blank, without its trailing white space.
QList<Row> trainingRows(const QString& training);

} // namespace kirro
