// CSV export: fields, and the four files byte for byte.
#include "store/export.h"
#include "store/store.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kirro;

namespace {

// These tests export a store to a directory and compare the CSV files there byte for byte with
// literal text. Rows go in through the database or as unsaved edits to a day, exportCsv writes
// four files, and readAll fetches each one raw. A file that cannot be opened reads as a marker
// string, so a file that was never written cannot pass for an empty one.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    return f.readAll();
}

} // namespace

TEST(CsvField, Table)
{
    // A semicolon or a tab stays bare; a quote with a comma, a line feed or a carriage return puts
    // the field in quotes, and inner quotes are doubled. Doubles take the shortest text that reads
    // back as the same value, so 0.1 stays short while 0.1 + 0.2 needs 17 digits. Negative zero
    // loses its sign.
    struct Case {
        QVariant value;
        const char* want;
    } cases[] = {
        {QVariant(), ""},
        {QVariant(12.0), "12"},
        {QVariant(-3.0), "-3"},
        {QVariant(-0.0), "0"},
        {QVariant(12.5), "12.5"},
        {QVariant(0.1), "0.1"},
        {QVariant(0.1 + 0.2), "0.30000000000000004"},
        {QVariant(qint64(380)), "380"},
        {QVariant(qint64(-7)), "-7"},
        {QVariant(QStringLiteral("plain; with\ttab")), "plain; with\ttab"},
        {QVariant(QStringLiteral("say \"hi\", then")), "\"say \"\"hi\"\", then\""},
        {QVariant(QStringLiteral("two\nlines")), "\"two\nlines\""},
        {QVariant(QStringLiteral("cr\rhere")), "\"cr\rhere\""},
        {QVariant(QStringLiteral("Zoë")), "Zoë"},
        {QVariant(QString()), ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(csvField(c.value), QString::fromUtf8(c.want)) << c.want;
    }
}

TEST(CsvExport, EmptyJournalGivesHeadersOnly)
{
    Store store{QString()};
    QTemporaryDir dir;
    // filePath only builds the name, so the export has to create this directory itself.
    const QString out = dir.filePath(QStringLiteral("Kirro 2024-03-06 CSV"));
    exportCsv(store, out);
    EXPECT_EQ(readAll(out + "/todos.csv"), "date,depth,text,done,note,id\r\n");
    EXPECT_EQ(readAll(out + "/food.csv"), "date,meal,qty,name,kcal,protein,carbs,fat,fiber,id\r\n");
    EXPECT_EQ(readAll(out + "/training.csv"), "date,text,id\r\n");
    EXPECT_EQ(readAll(out + "/notes.csv"), "week,text\r\n");
}

TEST(CsvExport, RowsInOrderLiveOnlyAndExactlyQuoted)
{
    Store store{QString()};
    Db& db = store.db();
    // Inserted before 01A but expected after it: sort key G comes before V, so insertion order
    // must not show.
    db.put("items", {{"id", "01B"}, {"date", "2024-03-05"}, {"sort", "V"}, {"depth", 1}, {"text", "say \"hi\", then"},
                     {"done", 1}, {"note", 0}});
    db.put("items", {{"id", "01A"}, {"date", "2024-03-05"}, {"sort", "G"}, {"depth", 0}, {"text", "Work; a\tb"},
                     {"done", 0}, {"note", 1}});
    db.put("items", {{"id", "01C"}, {"date", "2024-03-04"}, {"sort", "V"}, {"depth", 0}, {"text", "gone"}, {"done", 0}, {"note", 0}});
    db.remove("items", "01C");
    // The null protein and fiber must come out as empty fields, not as 0, and 66.0 as 66.
    db.put("food", {{"id", "F1"}, {"date", "2024-03-05"}, {"meal", "Breakfast"}, {"sort", "V"}, {"qty", "1bowl"},
                    {"name", "Oatmeal"}, {"kcal", 380}, {"protein", QVariant()}, {"carbs", 66.0}, {"fat", 7.5},
                    {"fiber", QVariant()}});
    db.put("training", {{"id", "T1"}, {"date", "2024-03-05"}, {"sort", "V"}, {"text", "Bench 60 8x3\nnote"}});
    db.put("notes", {{"id", "2024-W10"}, {"text", "Good week"}});
    // An empty note gets no line, so 2024-W09 is absent below.
    db.put("notes", {{"id", "2024-W09"}, {"text", ""}});
    // Unsaved edits (in another week) reach the export too.
    store.day(QDate(2024, 3, 13)).training = QStringLiteral("Rest");
    store.changed(WeekId::of(QDate(2024, 3, 13)));

    QTemporaryDir dir;
    exportCsv(store, dir.path());
    EXPECT_EQ(readAll(dir.filePath("todos.csv")), "date,depth,text,done,note,id\r\n"
                                                  "2024-03-05,0,Work; a\tb,0,1,01A\r\n"
                                                  "2024-03-05,1,\"say \"\"hi\"\", then\",1,0,01B\r\n");
    EXPECT_EQ(readAll(dir.filePath("food.csv")), "date,meal,qty,name,kcal,protein,carbs,fat,fiber,id\r\n"
                                                 "2024-03-05,Breakfast,1bowl,Oatmeal,380,,66,7.5,,F1\r\n");
    const QByteArray training = readAll(dir.filePath("training.csv"));
    // Only the start is compared because the test does not choose the id of the Rest row. The line
    // feed inside the quoted text stays bare while records end in CRLF.
    EXPECT_TRUE(training.startsWith("date,text,id\r\n2024-03-05,\"Bench 60 8x3\nnote\",T1\r\n2024-03-13,Rest,"));
    EXPECT_EQ(readAll(dir.filePath("notes.csv")), "week,text\r\n2024-W10,Good week\r\n");
}

TEST(CsvExport, ReplacesFilesAndReportsFailures)
{
    Store store{QString()};
    QTemporaryDir dir;
    QFile old(dir.filePath("notes.csv"));
    old.open(QIODevice::WriteOnly);
    old.write("stale contents that are longer than the header");
    // Closing flushes the old text, which is longer than the new header, so a leftover tail would
    // show.
    old.close();
    exportCsv(store, dir.path());
    EXPECT_EQ(readAll(dir.filePath("notes.csv")), "week,text\r\n");

    // A plain file used as a parent directory makes creating the path fail.
    QFile blocker(dir.filePath("file"));
    blocker.open(QIODevice::WriteOnly);
    blocker.close();
    EXPECT_THROW(exportCsv(store, dir.filePath("file/sub")), std::runtime_error);
}
