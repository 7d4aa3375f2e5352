#pragma once
// A journal file whose header and tables read well, with a page spoilt
// inside: only the check of every page finds it.
#include "base/clock.h"
#include "store/db.h"
#include "store/ids.h"

#include <QFile>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace kirro::test {

// 400 items of one day, then the root page of their date index overwritten.
inline void journalDamagedInside(const QString& path)
{
    {
        FakeClock clock(1734000000000LL);
        auto db = Db::open(path);
        db->transaction([&] {
            for (int i = 0; i < 400; ++i)
                db->put(QStringLiteral("items"), {{"id", ulid()}, {"date", "2024-01-15"}, {"sort", "V"}, {"depth", 0},
                                                     {"text", QString(200, QLatin1Char('x'))}, {"done", false}, {"note", false}});
        });
    }
    qint64 root = 0, pageSize = 0;
    {
        sqlite3* conn = nullptr;
        ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &conn), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(conn, "SELECT rootpage FROM sqlite_master WHERE name = 'items_date'", -1, &st, nullptr),
                  SQLITE_OK);
        ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
        root = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        ASSERT_EQ(sqlite3_prepare_v2(conn, "PRAGMA page_size", -1, &st, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
        pageSize = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        sqlite3_close(conn);
    }
    ASSERT_GT(root, 1);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.seek((root - 1) * pageSize));
    f.write(QByteArray(pageSize, '\xa5'));
}

} // namespace kirro::test
