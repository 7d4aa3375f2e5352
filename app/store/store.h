#pragma once
// Store: the one journal object of the running app. Pages ask it for a Day
// or Week, edit the record in place and call changed() (listeners hear at
// once) or typed() (listeners hear 300 ms after the last keystroke). It saves
// 600 ms after the last change, and at the latest 2 s after the first unsaved
// one, writing only the rows that differ from what it last read, and reacts
// to rows pulled from other devices.
//
// Listeners connect to the Qt signal notified(); the method changed(WeekId)
// is what callers use to report an edit.

#include "base/clock.h"
#include "store/db.h"
#include "store/journal.h"

#include <QObject>
#include <QProcessEnvironment>
#include <QSet>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

namespace kirro {

// Rows of one loaded week as last read or written: "items/<date>",
// "food/<date>", "training/<date>" and "notes" (its live row, when any).
using Snapshot = QHash<QString, QList<Row>>;

// A week file the import left out, and why.
struct ImportSkip {
    enum class Reason { unreadable, notUtf8, tooLarge };
    QString path; // below the import folder
    Reason reason;
    friend bool operator==(const ImportSkip&, const ImportSkip&) = default;
};

class Store : public QObject {
    Q_OBJECT
public:
    // An empty dataDir gives an in-memory database. With an importDir, the
    // week files there are imported once into an empty database. check says
    // when the check of an existing journal file starts (Db::open).
    explicit Store(const QString& dataDir, const std::optional<QString>& importDir = std::nullopt,
        QObject* parent = nullptr, Db::CheckStart check = Db::CheckStart::atOpen);
    ~Store() override;

    // Starts opening the journal in dataDir beside the caller's other work;
    // the Store made for dataDir next with the same check takes it (or what
    // stopped it).
    static void openAhead(const QString& dataDir, Db::CheckStart check = Db::CheckStart::atOpen);
    // The variables the two below read, from the process's environment
    // (copying all of it costs the start more than the lookup).
    static QProcessEnvironment pathEnvironment();
    // TAVELIN_DIR when set and not empty, else $XDG_DATA_HOME/Kirro (by
    // default ~/.local/share/Kirro; a relative XDG_DATA_HOME is ignored).
    static QString defaultDataDir(const QProcessEnvironment& env = pathEnvironment());
    // TAVELIN_DIR when set and not empty.
    static std::optional<QString> defaultImportDir(const QProcessEnvironment& env = pathEnvironment());

    Db& db() { return *db_; }

    Day& day(QDate date);
    // The cached week; the same instance until it is dropped.
    Week& week(WeekId id);
    // The cached week when it is loaded, else nullptr; never reads.
    Week* loaded(WeekId id);
    // The earliest week in the cache, if any.
    std::optional<WeekId> firstLoaded() const;

    // After a structural edit: notifies now and saves 600 ms later.
    void changed(WeekId id);
    // After a keystroke: notifies 300 ms and saves 600 ms after the last one
    // (2 s after the first unsaved edit at the latest).
    void typed(WeekId id);
    // Writes every changed week in one transaction. Throws what the database
    // throws; the weeks then stay changed and the next save writes them.
    void save();
    // When weeks changed remotely while being edited: save, drop them, notify.
    void reload();
    // Weeks that hold journal data, in calendar order.
    QList<WeekId> weeks();
    // After rows were written to db() directly (dates or "notes:<week>").
    void wrote(const QSet<QString>& keys);

    // Writes folder/YYYY/YYYY-Www.md for every week with data.
    int exportMarkdown(const QString& folder);
    // Imports every YYYY-Www.md below folder in one transaction. A file
    // that is not a plain file, cannot be read, is larger than
    // kMaxWeekFileBytes or is not UTF-8 text is left out and listed in
    // importSkipped; the others are imported.
    void importMarkdown(const QString& folder);
    const QList<ImportSkip>& importSkipped() const { return importSkipped_; }
    static constexpr qint64 kMaxWeekFileBytes = 16 << 20;

    // Run after every save that wrote something and after wrote(); the sync
    // service points it at its delayed pass.
    std::function<void()> onSaved;
    // For a journal whose rows live elsewhere (the server's copy of an
    // account): called before a week is first read from db(), and with no
    // week before a query over every row, so they can be put there first.
    std::function<void(std::optional<WeekId>)> fetch;
    // Before a text search over every row that shows the newest `limit`
    // matches, with the text searched for: only the rows that may hold it,
    // and of each table only the newest `limit` that do, need to be put there.
    // Without it, fetch is called with no week.
    std::function<void(const QString& text, int limit)> fetchContaining;

signals:
    void notified();

private:
    // Memory changes of one save, applied only after its transaction
    // commits, so that a rolled-back save can write the same edits again.
    struct Staged {
        QHash<WeekId, Snapshot> snapshots;
        QList<std::pair<Item*, QString>> uids;
        QHash<QString, int> ids;
    };

    void notify();
    void mark(WeekId id);
    void pulled(const QSet<QString>& keys);
    void settleStale();
    bool recentlyEdited(WeekId id) const;
    QList<WeekId> weeksOf(const QSet<QString>& keys) const;
    void drop(WeekId id);
    std::unique_ptr<Week> read(WeekId id, Snapshot& snap);
    Snapshot write(Week& week, const Snapshot& old, Staged& staged);
    QList<Row> writeItems(const QString& date, QList<Item>& items, const QList<Row>& old, Staged& staged);
    QList<Row> writeLines(const QString& table, const QString& date, const QList<Row>& rows, const QList<Row>& old);

    std::unique_ptr<Db> db_;
    std::unordered_map<WeekId, std::unique_ptr<Week>> cache_;
    QHash<WeekId, Snapshot> snapshots_;
    QSet<WeekId> dirty_;
    QHash<WeekId, qint64> lastEdit_;
    // When the oldest edit not yet saved was made; -1 when none waits.
    qint64 firstUnsaved_ = -1;
    QSet<WeekId> stale_;
    QHash<QString, int> idMap_;
    quint64 editions_ = 0;
    std::optional<QList<WeekId>> weekList_;
    QList<ImportSkip> importSkipped_;
    Timer saveTimer_;
    Timer notifyTimer_;
    Timer staleTimer_;
};

// A day's food text rebuilt from its food rows (in sort order): items
// outside any meal first, then each meal's label line and its items.
QString foodFromRows(const QList<Row>& rows);
// A day's food text as food rows without id, date and sort.
QList<Row> foodRows(const QString& food);

// ---- week Markdown ---------------------------------------------------------

// The week file: "# Week n/N", notes, then each day with content.
QString format(const Week& week);
// Outline lines, indented from the smallest depth among the items.
QString formatItems(const QList<Item>& items);
// Reads a week file; accepts any text.
Week parse(WeekId id, const QString& text);
// Reads pasted text; a plain line is an open to-do. Not normalized.
QList<Item> parseItems(const QString& text);

} // namespace kirro
