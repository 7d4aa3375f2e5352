/*
 * Writes the live rows of four tables as CSV, driven by kFiles, which pairs each file name with
 * columns and a query. exportCsv saves the store first, because the rows are then read from the
 * database, and builds each file fully in memory before writing it. csvField formats each value;
 * the header names go out as they are.
 */
#include "store/export.h"

#include "store/db.h"
#include "store/store.h"

#include <QDir>
#include <QLocale>
#include <QSaveFile>
#include <cmath>
#include <stdexcept>

namespace kirro {

namespace {

struct CsvFile {
    const char* name;
    // Both the header line and the keys for row.value(), so each name must match a result column
    // of sql; that is why notes selects id AS week.
    QStringList columns;
    const char* sql;
};

const CsvFile kFiles[] = {
    {"todos.csv",
     {"date", "depth", "text", "done", "note", "id"},
     "SELECT date, depth, text, done, note, id FROM items WHERE deleted = 0 ORDER BY date, sort, id"},
    {"food.csv",
     {"date", "meal", "qty", "name", "kcal", "protein", "carbs", "fat", "fiber", "id"},
     "SELECT date, meal, qty, name, kcal, protein, carbs, fat, fiber, id FROM food WHERE deleted = 0 "
     "ORDER BY date, sort, id"},
    {"training.csv",
     {"date", "text", "id"},
     "SELECT date, text, id FROM training WHERE deleted = 0 ORDER BY date, sort, id"},
    {"notes.csv", {"week", "text"}, "SELECT id AS week, text FROM notes WHERE deleted = 0 AND text != '' ORDER BY id"},
};

} // namespace

QString csvField(const QVariant& value)
{
    QString text;
    if (value.isNull() || !value.isValid()) {
        return QString();
    } else if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
        const double d = value.toDouble();
        if (std::isfinite(d) && d == std::trunc(d)) {
            // A negative zero would print as "-0", so it is replaced by plain zero; 12.0 gives
            // "12".
            text = QString::number(d == 0 ? 0.0 : d, 'f', 0);
        } else {
            text = QString::number(d, 'f', QLocale::FloatingPointShortest);
        }
    } else {
        text = value.toString();
    }
    static const QString special = QStringLiteral("\",\r\n");
    if (std::any_of(text.begin(), text.end(), [](QChar c) { return special.contains(c); })) {
        // Inner quotes are doubled before the outer pair goes on: 5" pan becomes "5"" pan".
        return QLatin1Char('"') + QString(text).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
    }
    return text;
}

void exportCsv(Store& store, const QString& folder)
{
    store.save();
    if (!QDir().mkpath(folder)) throw std::runtime_error("cannot create " + folder.toStdString());
    const QDir dir(folder);
    for (const CsvFile& f : kFiles) {
        QString out = f.columns.join(QLatin1Char(',')) + QStringLiteral("\r\n");
        for (const Row& row : store.db().query(QString::fromLatin1(f.sql))) {
            QStringList fields;
            for (const QString& c : f.columns) fields << csvField(row.value(c));
            out += fields.join(QLatin1Char(',')) + QStringLiteral("\r\n");
        }
        const QString path = dir.filePath(QString::fromLatin1(f.name));
        // QSaveFile writes to a temporary file and replaces the target only on commit(), so a
        // failed write leaves an earlier export of this name intact.
        QSaveFile file(path);
        const QByteArray bytes = out.toUtf8();
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
            throw std::runtime_error("cannot write " + path.toStdString() + ": " + file.errorString().toStdString());
        }
    }
}

} // namespace kirro
