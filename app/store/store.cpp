/*
 * Keeps loaded weeks in memory as editable objects and writes their changes back as row
 * differences. A week is read from the database once, with its raw rows kept as a snapshot. Edits
 * mark it dirty, and a delayed save compares it with that snapshot inside one transaction. Rows
 * pulled from elsewhere drop a loaded week so that it is read anew, unless it is being edited;
 * then it waits as stale until the typing stops. Dropping discards memory, so a save has to come
 * before it wherever edits may be waiting. Food and training live in memory as plain text and are
 * turned into rows and back here.
 */
#include "store/store.h"
#include "store/kept_rows.h"

#include "food/food.h"
#include "base/guard.h"
#include "store/ids.h"
#include "base/js_regex.h"

#include <QDir>
#include <QRegularExpression>
#include <algorithm>
#include <array>

namespace kirro {

namespace {
constexpr int kSaveDelayMs = 600;
// Steady typing keeps restarting the save; this bounds how long an edit
// waits unsaved.
constexpr int kSaveBoundMs = 2000;
constexpr int kNotifyDelayMs = 300;
// Serves both as the wait of the stale timer and as the time after an edit in which a week counts
// as being edited.
constexpr int kStaleDelayMs = 8000;

const QString kItems = QStringLiteral("items");
const QString kFood = QStringLiteral("food");
const QString kTraining = QStringLiteral("training");
const QString kNotes = QStringLiteral("notes");

// A column the row does not carry gives an invalid variant, which counts the same as a stored
// null.
bool isNull(const QVariant& v)
{
    return !v.isValid() || v.isNull();
}

bool isInteger(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    // A bool counts as an integer, so true equals a stored 1.
    case QMetaType::Bool: return true;
    default: return false;
    }
}

bool isNumber(const QVariant& v)
{
    return isInteger(v) || v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float;
}

// An integer and a real of the same value are equal: SQLite hands back
// REAL columns as reals whatever was written.
bool sameValue(const QVariant& a, const QVariant& b)
{
    // Null equals null and nothing else: an unknown amount differs from 0.
    if (isNull(a) || isNull(b)) return isNull(a) && isNull(b);
    if (isNumber(a) && isNumber(b)) {
        // Two integers are compared as 64-bit values, since a double cannot tell all integers
        // above 2^53 apart.
        if (isInteger(a) && isInteger(b)) return a.toLongLong() == b.toLongLong();
        return a.toDouble() == b.toDouble();
    }
    if (a.typeId() == QMetaType::QString && b.typeId() == QMetaType::QString) return a.toString() == b.toString();
    return false;
}

// Every value the new row carries equals the old row's.
bool sameRow(const Row& now, const Row& old)
{
    // Walks the new row's columns alone, so columns that just the stored row has, such as its
    // deleted flag, do not make the two differ.
    for (auto it = now.constBegin(); it != now.constEnd(); ++it) {
        if (!sameValue(it.value(), old.value(it.key()))) return false;
    }
    return true;
}

// Gives equal numbers equal text whatever their stored type: 120 and 120.0 both become "120".
// Seventeen digits keep different doubles apart.
QString numberText(const QVariant& v)
{
    if (isNull(v)) return {};
    if (isInteger(v)) return QString::number(v.toLongLong());
    if (isNumber(v)) {
        const double d = v.toDouble();
        if (d == double(qint64(d))) return QString::number(qint64(d));
        return QString::number(d, 'g', 17);
    }
    return v.toString();
}

// Text by which writeLines() pairs a new line with a stored row. A training row is its text; a
// food row is its eight columns with nulls left empty, e.g. "Lunch|100g|Rice|130||||" when no
// macros are known. Id, date and sort stay out because freshly parsed rows have none.
QString matchKey(const QString& table, const Row& r)
{
    if (table == kTraining) return r.value(QStringLiteral("text")).toString();
    static const char* const cols[] = {"meal", "qty", "name", "kcal", "protein", "carbs", "fat", "fiber"};
    QStringList parts;
    for (const char* c : cols) parts << numberText(r.value(QLatin1String(c)));
    return parts.join(QLatin1Char('|'));
}

QString trimRight(const QString& s)
{
    qsizetype n = s.size();
    while (n > 0 && isJsSpace(s[n - 1])) --n;
    return s.left(n);
}

// Text in a number column gives no value instead of 0.
std::optional<double> optReal(const QVariant& v)
{
    if (isNull(v) || !isNumber(v)) return std::nullopt;
    return v.toDouble();
}
} // namespace

// The pull callback is set before the import, and the timers hand their work to guarded() because
// no caller stands above them to take an exception.
Store::Store(const QString& dataDir, const std::optional<QString>& importDir, QObject* parent, Db::CheckStart check)
    : QObject(parent),
      saveTimer_(kSaveDelayMs, true, [this] { guarded("save", [this] { save(); }); }),
      notifyTimer_(kNotifyDelayMs, true, [this] { guarded("notify", [this] { notify(); }); }),
      staleTimer_(kStaleDelayMs, true, [this] { guarded("stale", [this] { settleStale(); }); })
{
    if (!dataDir.isEmpty()) {
        const QString file = QDir(dataDir).filePath(QStringLiteral("kirro.db"));
        // SQLite creates a missing file but not its folder. mkpath() also succeeds when the folder
        // is already there.
        if (!QDir().mkpath(dataDir))
            throw DbError("cannot create " + dataDir.toStdString(), DbError::Kind::folderReadOnly, file);
        db_ = Db::open(file, check);
    } else {
        db_ = Db::inMemory();
    }
    db_->onPulled = [this](const QSet<QString>& keys) { pulled(keys); };
    // The mark is set even when the journal already had rows and nothing was imported, so emptying
    // the journal later does not start an import. If the import throws, the mark is not reached
    // and the next start tries again.
    if (importDir && !db_->meta(QStringLiteral("imported"))) {
        if (db_->empty()) importMarkdown(*importDir);
        db_->setMeta(QStringLiteral("imported"), now().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
    }
}

// Makes no save() call of its own; edits still waiting for the save timer need one before the
// store goes.
Store::~Store() = default;

void Store::openAhead(const QString& dataDir, Db::CheckStart check)
{
    // The path must be built exactly as in the constructor, which opens the same file. An
    // in-memory database has nothing to open ahead.
    if (!dataDir.isEmpty()) Db::openAhead(QDir(dataDir).filePath(QStringLiteral("kirro.db")), check);
}

QProcessEnvironment Store::pathEnvironment()
{
    QProcessEnvironment env;
    for (const char* name : {"TAVELIN_DIR", "XDG_DATA_HOME", "HOME", "USERPROFILE"})
        if (qEnvironmentVariableIsSet(name)) env.insert(QString::fromLatin1(name), qEnvironmentVariable(name));
    return env;
}

// With just HOME=/home/a set, the result is /home/a/.local/share/Kirro.
QString Store::defaultDataDir(const QProcessEnvironment& env)
{
    const QString tavelin = env.value(QStringLiteral("TAVELIN_DIR"));
    if (!tavelin.isEmpty()) return tavelin;
    QString base = env.value(QStringLiteral("XDG_DATA_HOME"));
    if (base.isEmpty() || QDir::isRelativePath(base)) {
        QString home = env.value(QStringLiteral("HOME"));
        if (home.isEmpty()) home = env.value(QStringLiteral("USERPROFILE"));
        if (home.isEmpty()) home = QDir::homePath();
        base = QDir(home).filePath(QStringLiteral(".local/share"));
    }
    return QDir(base).filePath(QStringLiteral("Kirro"));
}

// The same variable also decides defaultDataDir(), so when it is set the database lies in the very
// folder the week files are imported from.
std::optional<QString> Store::defaultImportDir(const QProcessEnvironment& env)
{
    const QString tavelin = env.value(QStringLiteral("TAVELIN_DIR"));
    if (tavelin.isEmpty()) return std::nullopt;
    return tavelin;
}

void Store::notify()
{
    emit notified();
}

// Qt numbers Monday 1 to Sunday 7, so a Wednesday is days[2]. The date must be valid, as an
// invalid one has day number 0 and no place in the array. The reference lasts until the week is
// dropped.
Day& Store::day(QDate date)
{
    return week(WeekId::of(date)).days[size_t(date.dayOfWeek() - 1)];
}

Week& Store::week(WeekId id)
{
    auto it = cache_.find(id);
    if (it != cache_.end()) return *it->second;
    // Has to run before read(), which sees just the rows that are in the database by then.
    if (fetch) fetch(id);
    Snapshot snap;
    std::unique_ptr<Week> w = read(id, snap);
    // The counter is shared by all weeks and never goes back, so a week that was dropped and read
    // again does not repeat an edition a caller may have remembered.
    w->edition = ++editions_;
    snapshots_.insert(id, std::move(snap));
    // The map owns the week through a pointer, so the reference stays good while other weeks are
    // added.
    return *cache_.emplace(id, std::move(w)).first->second;
}

Week* Store::loaded(WeekId id)
{
    auto it = cache_.find(id);
    return it == cache_.end() ? nullptr : it->second.get();
}

// The cache is unordered, so finding the earliest week takes a full pass.
std::optional<WeekId> Store::firstLoaded() const
{
    std::optional<WeekId> first;
    for (const auto& [id, week] : cache_)
        if (!first || id < *first) first = id;
    return first;
}

// Fills snap with the rows as stored and builds the week from them. Whatever normalize() then
// alters differs from the snapshot, so the next save of this week writes it.
std::unique_ptr<Week> Store::read(WeekId id, Snapshot& snap)
{
    auto week = std::make_unique<Week>(id);
    QStringList dates;
    for (const Day& d : week->days) dates << isoDate(d.date);
    const QString dateKey = QStringLiteral("date");
    for (const QString& table : {kItems, kFood, kTraining}) {
        // ISO dates sort as text in calendar order, which lets one forward walk spread the rows
        // over the seven days.
        std::array<QList<Row>, 7> byDay;
        size_t at = 0;
        for (const Row& r : db_->journalRows(table, dates.first(), dates.last())) {
            // Rows come in date order, so the day only moves forward.
            const QString date = r.value(dateKey).toString();
            while (at < 7 && dates[qsizetype(at)] < date) ++at;
            // Text between two dates that is no date of the week cannot be
            // shown; leave it where it is.
            if (at == 7 || dates[qsizetype(at)] != date) continue;
            byDay[at].append(r);
        }
        for (size_t i = 0; i < 7; ++i) {
            // A day without rows gets no key; looking it up later gives an empty list, which means
            // the same.
            if (!byDay[i].isEmpty()) snap.insert(table + QLatin1Char('/') + dates[qsizetype(i)], std::move(byDay[i]));
        }
    }
    for (int i = 0; i < 7; ++i) {
        Day& day = week->days[size_t(i)];
        const QString& date = dates[i];
        for (const Row& r : snap.value(kItems + QLatin1Char('/') + date)) {
            const QString uid = r.value(QStringLiteral("id")).toString();
            // A row keeps its in-memory id across reloads, so whoever holds an Item.id still finds
            // the item after its week was dropped and read again.
            auto known = idMap_.constFind(uid);
            int itemId;
            if (known != idMap_.constEnd()) {
                itemId = *known;
            } else {
                itemId = nextItemId();
                idMap_.insert(uid, itemId);
            }
            day.items.append(Item(r.value(QStringLiteral("text")).toString(),
                {.depth = int(r.value(QStringLiteral("depth")).toLongLong()),
                    .done = r.value(QStringLiteral("done")).toLongLong() == 1,
                    .id = itemId,
                    .note = r.value(QStringLiteral("note")).toLongLong() == 1,
                    .uid = uid}));
        }
        day.food = foodFromRows(snap.value(kFood + QLatin1Char('/') + date));
        QStringList lines;
        for (const Row& r : snap.value(kTraining + QLatin1Char('/') + date)) lines << r.value(QStringLiteral("text")).toString();
        day.training = lines.join(QLatin1Char('\n'));
        day.normalize();
    }
    const std::optional<Row> notes = db_->row(kNotes, id.toString());
    // A deleted notes row counts as no notes and stays out of the snapshot, so write() then
    // compares with empty text.
    if (notes && notes->value(QStringLiteral("deleted")).toLongLong() == 0) {
        week->notes = notes->value(QStringLiteral("text")).toString();
        snap[kNotes] = {*notes};
    }
    return week;
}

// Restarts the save delay without passing the bound. With the first unsaved edit at 0 ms, an edit
// at 1000 has 1000 left and saves after the usual 600, at 1600; one at 1700 has 300 left and saves
// at 2000. Past the bound the delay is 0.
void Store::mark(WeekId id)
{
    if (Week* w = loaded(id)) w->edition = ++editions_;
    const qint64 t = nowMs();
    dirty_.insert(id);
    lastEdit_.insert(id, t);
    if (firstUnsaved_ < 0) firstUnsaved_ = t;
    const qint64 bound = firstUnsaved_ + kSaveBoundMs - t;
    saveTimer_.stop();
    saveTimer_.start(int(std::clamp<qint64>(bound, 0, kSaveDelayMs)));
}

void Store::changed(WeekId id)
{
    // A notification still waiting from typed() is covered by the one below, so listeners are not
    // told twice.
    notifyTimer_.stop();
    mark(id);
    notify();
}

void Store::typed(WeekId id)
{
    mark(id);
    notifyTimer_.stop();
    notifyTimer_.start();
}

// Saving does not clear lastEdit_, so a week that is already saved still counts for 8 seconds.
// This keeps a pulled change from replacing a week during a short pause in typing.
bool Store::recentlyEdited(WeekId id) const
{
    auto it = lastEdit_.constFind(id);
    return it != lastEdit_.constEnd() && nowMs() - *it < kStaleDelayMs;
}

// Takes "notes:<week>" keys and ISO dates; other keys, such as "settings:" ones, name no week and
// are passed over. Several dates of one week give it once.
QList<WeekId> Store::weeksOf(const QSet<QString>& keys) const
{
    QSet<WeekId> out;
    for (const QString& k : keys) {
        if (k.startsWith(QLatin1String("notes:"))) {
            if (auto w = WeekId::tryParse(k.mid(6))) out.insert(*w);
        } else if (const QDate d = dateFromIso(k); d.isValid()) {
            out.insert(WeekId::of(d));
        }
    }
    return out.values();
}

// Ends the life of the Week, so references from day() and week() must not be used afterwards.
// Unsaved edits go with it, while idMap_ stays.
void Store::drop(WeekId id)
{
    cache_.erase(id);
    snapshots_.remove(id);
}

void Store::pulled(const QSet<QString>& keys)
{
    // The pulled rows may give data to a week that is not loaded, or take its last away.
    weekList_.reset();
    bool dropped = false;
    for (const WeekId& w : weeksOf(keys)) {
        // A week that is not loaded will be read with the new rows when it is first asked for.
        if (!cache_.count(w)) continue;
        if (dirty_.contains(w) || recentlyEdited(w)) {
            stale_.insert(w);
        } else {
            drop(w);
            dropped = true;
        }
    }
    if (!stale_.isEmpty()) {
        staleTimer_.stop();
        // Each pull starts the wait again, also when the stale weeks come from an earlier one.
        staleTimer_.start();
    }
    // Settings belong to no week, so they need a notification even when nothing was dropped.
    const bool settings = std::any_of(keys.begin(), keys.end(),
        [](const QString& k) { return k.startsWith(QLatin1String("settings:")); });
    if (dropped || settings) notify();
}

// One week still being edited holds back the others too, as reload() drops all stale weeks
// together.
void Store::settleStale()
{
    for (const WeekId& w : std::as_const(stale_)) {
        if (dirty_.contains(w) || recentlyEdited(w)) {
            staleTimer_.start();
            return;
        }
    }
    reload();
}

void Store::reload()
{
    if (stale_.isEmpty()) return;
    // Must come before the drop, which would lose unsaved edits. The save compares with the
    // snapshot and not with the pulled rows, so rows left untouched here keep what was pulled. If
    // it throws, the weeks stay stale.
    save();
    for (const WeekId& w : std::as_const(stale_)) drop(w);
    stale_.clear();
    notify();
}

void Store::wrote(const QSet<QString>& keys)
{
    // Edits in memory are written first, because the weeks named by keys are dropped below to be
    // read again with the rows the caller wrote.
    save();
    weekList_.reset();
    for (const WeekId& w : weeksOf(keys)) {
        drop(w);
        stale_.remove(w);
    }
    notify();
    if (onSaved) onSaved();
}

QList<WeekId> Store::weeks()
{
    if (weekList_) {
        const QList<WeekId>& list = *weekList_;
        // An edited week may not be in the database yet, so the remembered list serves just while
        // it holds all dirty weeks.
        const bool covers = std::all_of(dirty_.begin(), dirty_.end(), [&](const WeekId& w) { return list.contains(w); });
        if (covers) return list;
    }
    QSet<WeekId> set = dirty_;
    for (const QString& d : db_->dates()) {
        const QDate date = dateFromIso(d);
        if (date.isValid()) set.insert(WeekId::of(date));
    }
    for (const QString& n : db_->noteWeeks()) {
        if (auto w = WeekId::tryParse(n)) set.insert(*w);
    }
    QList<WeekId> list = set.values();
    std::sort(list.begin(), list.end(), [](const WeekId& a, const WeekId& b) { return a.monday() < b.monday(); });
    weekList_ = list;
    return list;
}

void Store::save()
{
    saveTimer_.stop();
    // A save that fails leaves its weeks changed; the bound counts again
    // from the next edit.
    firstUnsaved_ = -1;
    // Listeners hear of typed text before it is written, instead of after the rest of their delay.
    if (notifyTimer_.isActive()) {
        notifyTimer_.stop();
        notify();
    }
    if (dirty_.isEmpty()) return;
    weekList_.reset();
    Staged staged;
    db_->transaction([&] {
        for (const WeekId& id : std::as_const(dirty_)) {
            auto it = cache_.find(id);
            // A week marked without being loaded has no content in memory to write.
            if (it == cache_.end()) continue;
            staged.snapshots.insert(id, write(*it->second, snapshots_.value(id), staged));
        }
    });
    // Reached once the transaction has gone through. If it throws, snapshots, uids and dirty_ are
    // as before, and the next save works out the same differences again.
    for (auto it = staged.snapshots.begin(); it != staged.snapshots.end(); ++it) snapshots_.insert(it.key(), it.value());
    for (const auto& [item, uid] : staged.uids) item->uid = uid;
    for (auto it = staged.ids.constBegin(); it != staged.ids.constEnd(); ++it) idMap_.insert(it.key(), it.value());
    dirty_.clear();
    if (onSaved) onSaved();
}

// Returns the rows as they stand after this write, which become the base for the next comparison.
// The week is not const because staged keeps pointers to its new items until the commit.
Snapshot Store::write(Week& week, const Snapshot& old, Staged& staged)
{
    Snapshot snap;
    for (Day& day : week.days) {
        const QString d = isoDate(day.date);
        const QString itemsKey = kItems + QLatin1Char('/') + d;
        snap.insert(itemsKey, writeItems(d, day.items, old.value(itemsKey), staged));

        const QString foodKey = kFood + QLatin1Char('/') + d;
        snap.insert(foodKey, writeLines(kFood, d, foodRows(day.food), old.value(foodKey)));

        const QString trainingKey = kTraining + QLatin1Char('/') + d;
        snap.insert(trainingKey, writeLines(kTraining, d, trainingRows(day.training), old.value(trainingKey)));
    }

    const QString notes = jsTrim(week.notes);
    const QList<Row> oldNotes = old.value(kNotes);
    const QString before = oldNotes.isEmpty() ? QString() : oldNotes.first().value(QStringLiteral("text")).toString();
    // Cleared notes are stored as a row with empty text, not removed. As the text is trimmed
    // first, adding white space at the ends writes nothing.
    if (notes != before) {
        const Row row{{QStringLiteral("id"), week.id.toString()}, {QStringLiteral("text"), notes}};
        db_->put(kNotes, row);
        snap.insert(kNotes, {row});
    } else if (!oldNotes.isEmpty()) {
        // Unchanged notes are carried over; without them the next save would compare with empty
        // text and write them again.
        snap.insert(kNotes, oldNotes);
    }
    return snap;
}

// First settles an id for each item, then the sort keys for the whole day, and then puts the rows
// that differ and removes those no item claims.
QList<Row> Store::writeItems(const QString& date, QList<Item>& items, const QList<Row>& old, Staged& staged)
{
    QHash<QString, const Row*> oldById;
    for (const Row& r : old) oldById.insert(r.value(QStringLiteral("id")).toString(), &r);

    QSet<QString> used;
    QStringList ids;
    QStringList oldSorts;
    for (Item& item : items) {
        QString id;
        const QString& uid = item.uid;
        // Of two items with the same uid, the first keeps it and the second gets a new id. An item
        // moved here from another day also gets a new one if its stored row bears the other date.
        if (!uid.isEmpty() && !used.contains(uid)) {
            if (oldById.contains(uid)) {
                id = uid;
            } else if (const auto stored = db_->row(kItems, uid);
                       stored && stored->value(QStringLiteral("date")).toString() == date) {
                // Brings back a row deleted earlier, e.g. by an undo.
                id = uid;
            }
        }
        if (id.isEmpty()) {
            id = ulid();
            staged.uids.append({&item, id});
            staged.ids.insert(id, item.id);
        }
        used.insert(id);
        ids << id;
        const Row* o = oldById.value(id);
        // Empty text stands for an item that has no stored sort key.
        oldSorts << (o ? o->value(QStringLiteral("sort")).toString() : QString());
    }

    const QStringList keys = resort(oldSorts);
    QList<Row> rows;
    rows.reserve(items.size());
    for (qsizetype k = 0; k < items.size(); ++k) {
        const Item& item = items[k];
        Row row{{QStringLiteral("id"), ids[k]},
            {QStringLiteral("date"), date},
            {QStringLiteral("sort"), keys[k]},
            {QStringLiteral("depth"), qint64(item.depth)},
            {QStringLiteral("text"), item.text},
            {QStringLiteral("done"), qint64(item.done ? 1 : 0)},
            {QStringLiteral("note"), qint64(item.note ? 1 : 0)}};
        // A row brought back from deletion is not among the old rows, so it finds no match here
        // and is put in full.
        const Row* o = oldById.value(ids[k]);
        // A row stored deeper than a day can hold now (by an older version)
        // is shown at the deepest level and keeps its stored depth.
        if (o && item.depth == kMaxDepth && o->value(QStringLiteral("depth")).toLongLong() > kMaxDepth)
            row.insert(QStringLiteral("depth"), o->value(QStringLiteral("depth")));
        if (!o || !sameRow(row, *o)) db_->put(kItems, row);
        rows.append(std::move(row));
    }
    for (auto it = oldById.constBegin(); it != oldById.constEnd(); ++it) {
        // These rows were in the snapshot, but their items are gone from the day.
        if (!used.contains(it.key())) db_->remove(kItems, it.key());
    }
    return rows;
}

// Text lines carry no ids, so they are matched to stored rows by content. With "Run", "Run",
// "Swim" stored and "Run", "Swim", "Bike" now, the first "Run" and "Swim" keep their rows, "Bike"
// gets a new id and the second "Run" is removed. An edited line is thus a removal and a new row.
QList<Row> Store::writeLines(const QString& table, const QString& date, const QList<Row>& rows, const QList<Row>& old)
{
    // Equal lines pair up first come, first served.
    QHash<QString, QList<qsizetype>> groups;
    for (qsizetype i = 0; i < old.size(); ++i) groups[matchKey(table, old[i])].append(i);

    QList<const Row*> matched;
    QStringList oldSorts;
    for (const Row& r : rows) {
        QList<qsizetype>& group = groups[matchKey(table, r)];
        const Row* m = group.isEmpty() ? nullptr : &old[group.takeFirst()];
        matched << m;
        oldSorts << (m ? m->value(QStringLiteral("sort")).toString() : QString());
    }
    const QStringList keys = resort(oldSorts);

    QList<Row> out;
    out.reserve(rows.size());
    for (qsizetype k = 0; k < rows.size(); ++k) {
        Row row = rows[k];
        const Row* m = matched[k];
        row.insert(QStringLiteral("id"), m ? m->value(QStringLiteral("id")).toString() : ulid());
        row.insert(QStringLiteral("date"), date);
        row.insert(QStringLiteral("sort"), keys[k]);
        // A matched line is still put when its sort key changed, as after a move.
        if (!m || !sameRow(row, *m)) db_->put(table, row);
        out.append(std::move(row));
    }
    // What is left in the groups are stored rows that no line took.
    for (auto it = groups.constBegin(); it != groups.constEnd(); ++it) {
        for (qsizetype i : it.value()) db_->remove(table, old[i].value(QStringLiteral("id")).toString());
    }
    return out;
}

namespace {
bool isFoodSeparator(QChar c)
{
    // The fullwidth comma U+FF0C and the ideographic comma U+3001 separate like the plain one.
    return c == QLatin1Char(',') || c == QChar(0xFF0C) || c == QChar(0x3001) || isJsSpace(c);
}

// Every run of commas and white space as one space, trimmed.
QString collapseRuns(const QString& s)
{
    QString out;
    out.reserve(s.size());
    bool pending = false;
    for (QChar c : s) {
        if (isFoodSeparator(c)) {
            pending = true;
            continue;
        }
        // The space waits for the next real character, so a run at either end leaves none: ",
        // oats,  milk " becomes "oats milk".
        if (pending && !out.isEmpty()) out += QLatin1Char(' ');
        pending = false;
        out += c;
    }
    return out;
}
} // namespace

QString foodFromRows(const QList<Row>& rows)
{
    auto line = [](const Row& r) {
        // Amounts lose their inner spaces altogether: "100 g" becomes "100g".
        const QString amount = collapseRuns(r.value(QStringLiteral("qty")).toString()).remove(QLatin1Char(' '));
        const QString name = collapseRuns(r.value(QStringLiteral("name")).toString());
        std::optional<qint64> kcal;
        const QVariant k = r.value(QStringLiteral("kcal"));
        if (!isNull(k) && isNumber(k)) kcal = k.toLongLong();
        std::optional<Macros> macros;
        const auto p = optReal(r.value(QStringLiteral("protein")));
        const auto c = optReal(r.value(QStringLiteral("carbs")));
        const auto f = optReal(r.value(QStringLiteral("fat")));
        // Macros are written when protein, carbs and fat are all known; fiber may be missing.
        if (p && c && f) macros = Macros(*p, *c, *f, optReal(r.value(QStringLiteral("fiber"))));
        // The item line keeps an item named like a meal from reading back as a heading.
        return mealLines(Meal{}, {FoodItem(amount, name, kcal, macros)}).value(0);
    };
    QStringList lines;
    // Items without a meal go first, since below a heading they would read back as part of that
    // meal.
    for (const Row& r : rows) {
        if (r.value(QStringLiteral("meal")).toString().isEmpty()) lines << line(r);
    }
    std::optional<QString> meal;
    for (const Row& r : rows) {
        const QString m = r.value(QStringLiteral("meal")).toString();
        if (m.isEmpty()) continue;
        // The label is written when it differs from the previous row's, so a meal that returns
        // after another one gets its heading again.
        if (meal != m) {
            lines << m;
            meal = m;
        }
        lines << line(r);
    }
    return lines.join(QLatin1Char('\n'));
}

// Sends one row through text and back, as a save would, and names the columns that do not survive.
// Gives nothing when the text does not read back as exactly one row.
std::optional<KeptFood> keptFood(const Row& row)
{
    // A label that is no meal's name would read back as an item, or as a
    // heading with items of its own.
    const QString meal = QStringLiteral("meal");
    const QString label = row.value(meal).toString();
    if (!jsTrim(label).isEmpty() && !mealKeyOf(label)) return KeptFood{row, {meal}};
    const QList<Row> rows = foodRows(foodFromRows({row}));
    if (rows.size() != 1) return std::nullopt;
    KeptFood kept{rows.front(), {}};
    const QString kcal = QStringLiteral("kcal");
    const QVariant given = row.value(kcal);
    if (!isNull(given) && (isNull(kept.row.value(kcal)) || kept.row.value(kcal).toLongLong() != given.toLongLong()))
        kept.lost << kcal;
    // A row with protein but no carbs is written without macros, so its protein is listed as lost.
    for (const char* c : {"protein", "carbs", "fat", "fiber"}) {
        const QString column = QString::fromLatin1(c);
        const std::optional<double> g = optReal(row.value(column));
        if (!g) continue;
        // The line writes grams to its own precision, and that is what a save reads.
        const std::optional<double> k = optReal(kept.row.value(column));
        if (!k || *k != gramText(*g).toDouble()) kept.lost << column;
    }
    return kept;
}

// Blank lines make no row, and indentation is kept: "Squat  ", an empty line and "  5x5" give
// "Squat" and "  5x5".
QList<Row> trainingRows(const QString& training)
{
    QList<Row> out;
    for (const QString& line : training.split(QLatin1Char('\n'))) {
        if (jsTrim(line).isEmpty()) continue;
        out.append(Row{{QStringLiteral("text"), trimRight(line)}});
    }
    return out;
}

QList<Row> foodRows(const QString& food)
{
    QList<Row> out;
    const FoodDay day = parseFood(food);
    for (const Meal& meal : day.meals) {
        for (const FoodItem& item : meal.items) {
            Row r;
            // Items outside a named meal are stored with an empty label, by which foodFromRows()
            // puts them first.
            r.insert(QStringLiteral("meal"), meal.key == MealKey::other ? QString() : meal.label);
            r.insert(QStringLiteral("qty"), item.amount);
            r.insert(QStringLiteral("name"), item.name);
            // Unknown values are stored as null, so that they do not read back as 0.
            r.insert(QStringLiteral("kcal"), item.kcal ? QVariant(qint64(*item.kcal)) : QVariant());
            const auto& m = item.macros;
            r.insert(QStringLiteral("protein"), m ? QVariant(m->protein) : QVariant());
            r.insert(QStringLiteral("carbs"), m ? QVariant(m->carbs) : QVariant());
            r.insert(QStringLiteral("fat"), m ? QVariant(m->fat) : QVariant());
            r.insert(QStringLiteral("fiber"), m && m->fiber ? QVariant(*m->fiber) : QVariant());
            out.append(std::move(r));
        }
    }
    return out;
}

} // namespace kirro
