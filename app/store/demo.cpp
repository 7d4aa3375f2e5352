/*
 * Fills the journal with invented rows around today and deletes them again from a list kept for
 * that purpose. Each day has its own generator seeded from its date, which decides the to-dos and
 * dishes, while training follows from the weekday and the week alone. Every row written adds a
 * "table/id" entry to a list, stored as JSON text in one settings row in the same transaction.
 * That row is both the sign that samples exist and the record removal works from. Adding and
 * removing both save the store's pending edits first, change the database directly, and then
 * report the touched days and weeks to the store.
 */
#include "store/demo.h"

#include "l10n/app_localizations.h"
#include "base/clock.h"
#include "store/ids.h"
#include "base/json.h"
#include "store/store.h"

#include <QSet>
#include <cmath>

namespace kirro {

namespace {

const QString kSettings = QStringLiteral("settings");
const QString kDemo = QStringLiteral("demo");

// The tables a "demo" entry may name; the row comes from another device.
const QStringList kSampleTables{"items", "food", "training", "notes"};

// A row can exist and still be marked deleted, so finding it is not enough. A null deleted value
// converts to 0 and counts as live.
bool isLive(const std::optional<Row>& row)
{
    return row && row->value(QStringLiteral("deleted")).toLongLong() == 0;
}

// Writes one day's rows of one table in list order and lists them.
void writeRows(Db& db, const QString& table, QDate date, QList<Row> rows, QStringList& entries)
{
    if (rows.isEmpty()) return;
    // One key per row: keys[k] goes with rows[k], so sorting by key gives back the list order.
    const QStringList keys = keysBetween(QString(), std::nullopt, int(rows.size()));
    for (qsizetype k = 0; k < rows.size(); ++k) {
        Row& r = rows[k];
        const QString id = ulid();
        r.insert(QStringLiteral("id"), id);
        r.insert(QStringLiteral("date"), isoDate(date));
        r.insert(QStringLiteral("sort"), keys[k]);
        db.put(table, r);
        // remove() splits an entry at the slash and accepts exactly two parts, so neither the
        // table nor the id may contain one.
        entries << table + QLatin1Char('/') + id;
    }
}

// The rows the store itself would write for these dishes: the day's food
// text rebuilt and read back. A later save of the week then matches every
// row and keeps its id, so remove() still finds it.
QList<Row> normalisedFoodRows(const QList<Demo::Dish>& dishes)
{
    // Id, date and sort are left out because writeRows() sets them on the rows that come back.
    // Fiber is null, not 0, as the dishes carry no figure for it.
    QList<Row> raw;
    for (const Demo::Dish& d : dishes) {
        raw << Row{{"meal", d.meal},   {"qty", d.qty},         {"name", d.name},   {"kcal", qint64(d.kcal)},
                   {"protein", d.protein}, {"carbs", d.carbs}, {"fat", d.fat},     {"fiber", QVariant()}};
    }
    return foodRows(foodFromRows(raw));
}

// Gathers the note in every sample language, because the device that removes the samples may run
// in another language than the one that added them.
QStringList sampleNotes()
{
    QStringList notes;
    for (const char* lang : {"de", "en", "es", "fr", "it", "ja", "ko", "nl", "pl", "pt", "ru", "sv", "uk", "zh"}) {
        notes << lookupAppLocalizations(QString::fromLatin1(lang))->demoNote();
    }
    notes << lookupAppLocalizations(QStringLiteral("zh"), QStringLiteral("Hant"))->demoNote();
    return notes;
}

} // namespace

std::int64_t DemoRandom::seedOf(QDate date)
{
    // The seed follows the device's time zone: two hours ahead of UTC, local midnight lies
    // 79,200,000 ms into the previous UTC day, so the result is one lower than at UTC.
    return localMidnightMs(date) / 86'400'000;
}

std::uint64_t DemoRandom::next()
{
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

int DemoRandom::below(int n)
{
    // Returns without a draw, so the generator's state does not move.
    if (n <= 1) return 0;
    // Rejection keeps every outcome equally likely.
    const std::uint64_t limit = UINT64_MAX - UINT64_MAX % std::uint64_t(n);
    std::uint64_t v;
    // The limit is a multiple of n, so each remainder has equally many draws below it. With n = 10
    // the limit ends in 610, and the six values from there up to UINT64_MAX, which ends in 615,
    // are drawn again.
    do {
        v = next();
    } while (v >= limit);
    return int(v % std::uint64_t(n));
}

double DemoRandom::fraction()
{
    // Dropping 11 bits leaves 53, which a double holds exactly. The largest result is 1 - 2^-53,
    // so rounding cannot reach 1.
    return double(next() >> 11) * 0x1.0p-53;
}

// meals() compares these English meal names literally and needs at least one dish for each of the
// four; only the dish names are translated.
QList<Demo::Dish> Demo::menu()
{
    const AppLocalizations& t = l10n();
    const QString b = QStringLiteral("Breakfast"), l = QStringLiteral("Lunch"), d = QStringLiteral("Dinner"),
                  s = QStringLiteral("Snack");
    return {
        {b, "1bowl", t.demoBreakfast1(), 380, 12, 66, 7},  {b, "2", t.demoBreakfast2(), 420, 22, 34, 20},
        {b, "1", t.demoBreakfast3(), 350, 20, 45, 9},      {l, "1bowl", t.demoLunch1(), 650, 32, 80, 18},
        {l, "1", t.demoLunch2(), 620, 40, 75, 14},         {l, "1", t.demoLunch3(), 520, 30, 48, 20},
        {d, "1plate", t.demoDinner1(), 700, 42, 70, 24},   {d, "1plate", t.demoDinner2(), 760, 35, 95, 24},
        {d, "1", t.demoDinner3(), 540, 26, 52, 22},        {s, "1", t.demoSnack1(), 160, 30, 4, 2},
        {s, "1", t.demoSnack2(), 270, 7, 28, 16},
    };
}

QStringList Demo::work()
{
    const AppLocalizations& t = l10n();
    return {t.demoWork1(), t.demoWork2(), t.demoWork3(), t.demoWork4(), t.demoWork5(),
            t.demoWork6(), t.demoWork7(), t.demoWork8(), t.demoWork9(), t.demoWork10()};
}

QStringList Demo::home()
{
    const AppLocalizations& t = l10n();
    return {t.demoHome1(), t.demoHome2(), t.demoHome3(), t.demoHome4(),
            t.demoHome5(), t.demoHome6(), t.demoHome7(), t.demoHome8()};
}

QString Demo::note()
{
    return l10n().demoNote();
}

// i is the distance from today in days, negative for the past. The branches decide how many draws
// are made, so reordering them changes what a given date shows.
QList<Demo::Todo> Demo::todos(QDate date, int i, DemoRandom& random)
{
    const bool weekend = date.dayOfWeek() >= 6;
    QList<Todo> out;
    // The coin is tossed only for past weekend days, about half of which stay empty.
    if (weekend && i < 0 && random.evenChoice()) return out;
    // The topic's row comes before its tasks but is built after them, since it is done only when
    // all of them are. Only past tasks can be done, each with a chance of 0.8.
    auto topic = [&](const QString& title, QStringList items, int n) {
        random.shuffle(items);
        QList<Todo> rows;
        bool all = true;
        for (int k = 0; k < n && k < items.size(); ++k) {
            const bool done = i < 0 && random.fraction() < 0.8;
            all = all && done;
            rows << Todo{items[k], 1, done};
        }
        out << Todo{title, 0, all};
        out << rows;
    };
    if (!weekend) topic(l10n().demoTopicWork(), work(), i <= 0 ? 2 + random.below(2) : 2);
    topic(l10n().demoTopicHome(), home(), weekend ? 2 : 1 + random.below(2));
    return out;
}

QStringList Demo::session(QDate date, int i)
{
    // Counts whole weeks from the first sample day: -21 to -15 gives 0, -14 to -8 gives 1, -7 to
    // -1 gives 2, and today gives 3. Monday's pull-ups thus start at 8 7 6 5 and reach 11 10 9 8.
    const int k = (i + 21) / 7;
    switch (date.dayOfWeek()) {
    case 1:
        return {QStringLiteral("Pull-ups %1 %2 %3 %4").arg(8 + k).arg(7 + k).arg(6 + k).arg(5 + k),
                QStringLiteral("Rows 40 10x3"), QStringLiteral("45m")};
    case 2: return {QStringLiteral("Run 5k %1m").arg(32 - k)};
    case 3: {
        const QString kg = k == 0 ? QStringLiteral("55") : k == 1 ? QStringLiteral("57.5") : QStringLiteral("60");
        return {QStringLiteral("Bench %1 8x3").arg(kg), QStringLiteral("Dips 10 10 8"), QStringLiteral("40m")};
    }
    case 5:
        return {QStringLiteral("Squat %1 6x4").arg(70 + 5 * k), QStringLiteral("Lunges 12x3"), QStringLiteral("50m")};
    case 6: return {QStringLiteral("Run %1k %2m").arg(6 + k).arg(40 + 2 * k)};
    default: return {QStringLiteral("Rest")};
    }
}

QList<Demo::Dish> Demo::meals(DemoRandom& random, int kcalGoal)
{
    const QList<Dish> all = menu();
    QList<Dish> out;
    int running = 0;
    for (const char* meal : {"Breakfast", "Lunch", "Dinner", "Snack"}) {
        // A snack needs at least 250 kcal left after the three main meals. With a goal of 2000,
        // dishes of 380, 650 and 700 make 1730 and leave room; 420, 650 and 760 make 1830 and do
        // not.
        if (QLatin1String(meal) == QLatin1String("Snack") && kcalGoal - 250 < running) continue;
        QList<Dish> dishes;
        for (const Dish& d : all) {
            if (d.meal == QLatin1String(meal)) dishes << d;
        }
        const Dish& pick = dishes[random.below(int(dishes.size()))];
        out << pick;
        running += pick.kcal;
    }
    return out;
}

bool Demo::present(Store& store)
{
    return isLive(store.db().row(kSettings, kDemo));
}

void Demo::add(Store& store, bool food, int kcalGoal, bool training, bool todos)
{
    if (present(store)) return;
    // Unsaved edits first, so the note check sees the week as it is.
    store.save();
    Db& db = store.db();
    const QDate today = kirro::today();
    QStringList entries;
    QSet<QString> keys;
    db.transaction([&] {
        for (int i = -21; i <= 2; ++i) {
            const QDate d = addDays(today, i);
            // To-dos draw from this generator before the meals do, so leaving them out can change
            // the dishes picked for the day.
            DemoRandom random(DemoRandom::seedOf(d));
            const qsizetype before = entries.size();
            if (todos) {
                QList<Row> rows;
                for (const Todo& t : Demo::todos(d, i, random)) {
                    rows << Row{{"depth", t.depth}, {"text", t.text}, {"done", t.done ? 1 : 0}, {"note", 0}};
                }
                writeRows(db, QStringLiteral("items"), d, rows, entries);
            }
            if (i <= 0) {
                if (training) {
                    QList<Row> rows;
                    for (const QString& line : session(d, i)) rows << Row{{"text", line}};
                    writeRows(db, QStringLiteral("training"), d, rows, entries);
                }
                if (food) {
                    QList<Dish> dishes = meals(random, kcalGoal);
                    if (i == 0) {
                        // Today keeps only its breakfast; later days get neither meals nor
                        // training.
                        dishes.removeIf([](const Dish& x) { return x.meal != QLatin1String("Breakfast"); });
                    }
                    writeRows(db, QStringLiteral("food"), d, normalisedFoodRows(dishes), entries);
                }
            }
            if (entries.size() > before) keys.insert(isoDate(d));
        }
        const QString week = WeekId::of(today).toString();
        const std::optional<Row> notes = db.row(QStringLiteral("notes"), week);
        // A missing, deleted or empty note is replaced, while a live note with text stays and is
        // not listed.
        if (!(isLive(notes) && !notes->value(QStringLiteral("text")).toString().isEmpty())) {
            db.put(QStringLiteral("notes"), Row{{"id", week}, {"text", note()}});
            entries << QStringLiteral("notes/") + week;
            keys.insert(QStringLiteral("notes:") + week);
        }
        OJson list = OJson::array();
        for (const QString& e : std::as_const(entries)) list.push_back(toStd(e));
        // Written even when the list is empty, so present() holds afterwards and a second add()
        // does nothing.
        db.put(kSettings, Row{{"id", kDemo}, {"value", QString::fromUtf8(dumpJson(list))}});
    });
    store.wrote(keys);
}

void Demo::remove(Store& store)
{
    Db& db = store.db();
    if (!present(store)) return;
    // Unsaved edits of sample rows would otherwise bring them back after.
    store.save();
    // Read after the save, so the list is the one stored now.
    const std::optional<Row> demo = db.row(kSettings, kDemo);
    if (!isLive(demo)) return;
    OJson list;
    try {
        // Parsed before the transaction begins, so an unreadable list stops the removal with no
        // row touched.
        list = parseJson(demo->value(QStringLiteral("value")).toString().toUtf8());
    } catch (const JsonError& e) {
        throw DemoError(std::string("demo: unreadable list: ") + e.what());
    }
    if (!list.is_array()) throw DemoError("demo: the list is not an array");
    const QStringList notes = sampleNotes();
    QSet<QString> keys;
    db.transaction([&] {
        for (const OJson& e : list) {
            if (!e.is_string()) throw DemoError("demo: an entry is not a text");
            const QStringList parts = fromStd(e.get<std::string>()).split(QLatin1Char('/'));
            if (parts.size() != 2) throw DemoError("demo: an entry is not table/id");
            const QString& table = parts[0];
            const QString& id = parts[1];
            // Skips other tables instead of failing, so an entry such as "settings/x" cannot
            // delete a setting.
            if (!kSampleTables.contains(table)) continue;
            const std::optional<Row> row = db.row(table, id);
            if (!isLive(row)) continue;
            if (table == QLatin1String("notes")) {
                // A note the user has edited matches no sample text and stays. Rows of the other
                // tables are removed by id alone, even if their text has changed.
                if (!notes.contains(row->value(QStringLiteral("text")).toString())) continue;
                keys.insert(QStringLiteral("notes:") + id);
            } else {
                // The list holds no dates, so the day to report comes from the row, read before it
                // is removed.
                keys.insert(row->value(QStringLiteral("date")).toString());
            }
            db.remove(table, id);
        }
        // Goes in the same transaction as the rows; an entry that throws above leaves this line
        // unreached.
        db.remove(kSettings, kDemo);
    });
    store.wrote(keys);
}

} // namespace kirro
