#pragma once
// What the database's files share about its columns.

#include <QString>
#include <QVariant>

#include <array>
#include <string>
#include <vector>

struct sqlite3_stmt;

namespace kirro::detail {

// Whether a synced table's rows carry a date.
bool isDated(const QString& table);
// A column of the current row as a Row holds it.
QVariant columnVariant(sqlite3_stmt* st, int c);

// What reading and pulling rows of a synced table need, worked out once
// instead of per row.
struct PullTable {
    QString name;
    std::string wireName;
    bool dated = false;
    struct Col {
        std::string name;
        int cap = 0; // characters a text is cut to; 0 for none
        bool depth = false;
        bool flag = false; // done and note: 1 or 0 on the wire
    };
    std::vector<Col> cols;
};

const std::array<PullTable, 5>& pullTables();

} // namespace kirro::detail
