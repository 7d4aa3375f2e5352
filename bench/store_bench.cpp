// A filled journal of ten years (3,650 days with 10 to-dos, 5 food items and
// 5 training lines each): loading it week by week, and saving one edit.
// Goals: a week loads in under 0.5 ms, a one-item save takes under 2 ms.
// Beside the week load, its floor: the same rows read straight through the
// SQLite C API with prepared statements.
#include "store/store.h"

#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

using namespace kirro;

namespace {
const QDate kFirst(2015, 1, 5);
constexpr int kDays = 3650;

QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

// Written once per process straight through Db, like a long-used journal.
void fillOnce()
{
    static bool done = false;
    if (done) return;
    done = true;
    Store store(folder().path());
    Db& db = store.db();
    const char* meals[] = {"", "Breakfast", "Breakfast", "Lunch", "Dinner"};
    db.transaction([&] {
        for (int d = 0; d < kDays; ++d) {
            const QString date = isoDate(kFirst.addDays(d));
            const QStringList keys = keysBetween(QString(), std::nullopt, 10);
            for (int i = 0; i < 10; ++i)
                db.put("items", {{"id", ulid()}, {"date", date}, {"sort", keys[i]}, {"depth", i % 3 == 2 ? 1 : 0},
                                    {"text", QStringLiteral("to-do %1 of the day").arg(i)}, {"done", i % 2}, {"note", 0}});
            for (int i = 0; i < 5; ++i)
                db.put("food", {{"id", ulid()}, {"date", date}, {"meal", meals[i]}, {"sort", keys[i]}, {"qty", "200g"},
                                   {"name", QStringLiteral("food %1").arg(i)}, {"kcal", 100 + i}, {"protein", 10.0},
                                   {"carbs", 20.5}, {"fat", 5.0}, {"fiber", QVariant()}});
            for (int i = 0; i < 5; ++i)
                db.put("training", {{"id", ulid()}, {"date", date}, {"sort", keys[i]},
                                       {"text", QStringLiteral("exercise %1 3x10 50kg").arg(i)}});
        }
    });
}

void BM_LoadWeek(benchmark::State& state)
{
    fillOnce();
    auto store = std::make_unique<Store>(folder().path());
    const WeekId first = WeekId::of(kFirst);
    int n = 0;
    for (auto _ : state) {
        if (n == kDays / 7) {
            state.PauseTiming();
            store = std::make_unique<Store>(folder().path());
            n = 0;
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(store->week(first.add(n++)));
    }
}
BENCHMARK(BM_LoadWeek)->Unit(benchmark::kMillisecond);

// The floor: the week's rows of the three dated tables and its notes row,
// every column read, nothing built from them.
struct RawReader {
    sqlite3* conn = nullptr;
    sqlite3_stmt* st[4] = {};
    qint64 sum = 0;

    RawReader()
    {
        const QByteArray file = QDir(folder().path()).filePath(QStringLiteral("kirro.db")).toUtf8();
        sqlite3_open_v2(file.constData(), &conn, SQLITE_OPEN_READONLY, nullptr);
        const char* const sql[] = {
            "SELECT id, date, sort, depth, text, done, note FROM items WHERE date >= ? AND date <= ? AND deleted = 0 "
            "ORDER BY date, sort, id",
            "SELECT id, date, meal, sort, qty, name, kcal, protein, carbs, fat, fiber FROM food WHERE date >= ? AND "
            "date <= ? AND deleted = 0 ORDER BY date, sort, id",
            "SELECT id, date, sort, text FROM training WHERE date >= ? AND date <= ? AND deleted = 0 ORDER BY date, sort, id",
            "SELECT * FROM notes WHERE id = ?",
        };
        for (int i = 0; i < 4; ++i) sqlite3_prepare_v2(conn, sql[i], -1, &st[i], nullptr);
    }
    ~RawReader()
    {
        for (sqlite3_stmt* s : st) sqlite3_finalize(s);
        sqlite3_close(conn);
    }
    bool ok() const { return st[3] != nullptr; }

    void read(WeekId id)
    {
        const QByteArray from = isoDate(id.monday()).toUtf8();
        const QByteArray to = isoDate(id.monday().addDays(6)).toUtf8();
        const QByteArray week = id.toString().toUtf8();
        for (int i = 0; i < 4; ++i) {
            sqlite3_reset(st[i]);
            if (i < 3) {
                sqlite3_bind_text(st[i], 1, from.constData(), int(from.size()), SQLITE_STATIC);
                sqlite3_bind_text(st[i], 2, to.constData(), int(to.size()), SQLITE_STATIC);
            } else {
                sqlite3_bind_text(st[i], 1, week.constData(), int(week.size()), SQLITE_STATIC);
            }
            while (sqlite3_step(st[i]) == SQLITE_ROW) {
                const int cols = sqlite3_column_count(st[i]);
                for (int c = 0; c < cols; ++c) {
                    if (sqlite3_column_type(st[i], c) == SQLITE_TEXT)
                        sum += sqlite3_column_bytes(st[i], c) + *sqlite3_column_text(st[i], c);
                    else
                        sum += sqlite3_column_int64(st[i], c);
                }
            }
        }
        benchmark::DoNotOptimize(sum);
    }
};

void BM_FloorRawWeekRead(benchmark::State& state)
{
    fillOnce();
    RawReader reader;
    if (!reader.ok()) {
        state.SkipWithError("cannot open the journal");
        return;
    }
    const WeekId first = WeekId::of(kFirst);
    int n = 0;
    for (auto _ : state) {
        if (n == kDays / 7) n = 0;
        reader.read(first.add(n++));
    }
}
BENCHMARK(BM_FloorRawWeekRead)->Unit(benchmark::kMillisecond);

// A year of weeks read once each, for the instruction counts of
// bench/instructions.sh (readYear and rawReadYear, 52 weeks): wall times
// swing on a loaded machine, instructions do not. The statements are
// prepared by a week of another year first.
[[gnu::noinline]] void readYear(Store& store, WeekId first)
{
    for (int w = 0; w < 52; ++w) benchmark::DoNotOptimize(store.week(first.add(w)));
}

[[gnu::noinline]] void rawReadYear(RawReader& reader, WeekId first)
{
    for (int w = 0; w < 52; ++w) reader.read(first.add(w));
}

void BM_LoadYearOfWeeks(benchmark::State& state)
{
    fillOnce();
    for (auto _ : state) {
        state.PauseTiming();
        Store store(folder().path());
        store.week(WeekId::of(kFirst));
        state.ResumeTiming();
        readYear(store, WeekId::of(kFirst.addYears(5)));
    }
}
BENCHMARK(BM_LoadYearOfWeeks)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_FloorRawReadYearOfWeeks(benchmark::State& state)
{
    fillOnce();
    for (auto _ : state) {
        state.PauseTiming();
        RawReader reader;
        reader.read(WeekId::of(kFirst));
        state.ResumeTiming();
        rawReadYear(reader, WeekId::of(kFirst.addYears(5)));
    }
}
BENCHMARK(BM_FloorRawReadYearOfWeeks)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SaveOneEditedItem(benchmark::State& state)
{
    fillOnce();
    Store store(folder().path());
    const QDate date = kFirst.addDays(1000);
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Day& day = store.day(date);
        day.items[3].text = QStringLiteral("edited %1").arg(++n);
        store.changed(WeekId::of(date));
        state.ResumeTiming();
        store.save();
    }
}
BENCHMARK(BM_SaveOneEditedItem)->Unit(benchmark::kMillisecond);
} // namespace
