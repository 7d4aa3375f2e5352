#pragma once
// The journal database: schema, clock-stamped writes with soft deletes and
// dirty flags, wire rows for sync and the last-writer-wins merge of pulled
// rows. Every value goes in as a "?" parameter; table names only ever come
// from the fixed lists below.

#include "store/ids.h"
#include "base/json.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <array>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace kirro {

// A row by column name: QString for text, qint64 for integers, double for
// reals, a null QVariant for NULL. Writers pass `id` and the synced columns
// (bools become 1/0) and may pass `deleted`.
using Row = QVariantMap;
// {table, id, synced columns..., hlc, deleted} in that key order.
using WireRow = OJson;

struct DbError : std::runtime_error {
    // Why a journal file could not be opened, for the text the user sees.
    enum class Kind {
        other,
        damaged,        // not a database, truncated or malformed
        foreign,        // a database whose tables are not a journal's
        readOnly,       // the file cannot be written
        folderReadOnly, // its folder cannot be written (WAL needs files beside it)
    };
    explicit DbError(const std::string& what, Kind kind = Kind::other, QString path = {})
        : std::runtime_error(what), kind(kind), path(std::move(path))
    {
    }
    Kind kind;
    // The file concerned, when one is.
    QString path;
};

class Db {
public:
    // The five synced tables, in the order they are always handled.
    static const QStringList& syncedTables();
    // The synced columns of a table, or nullptr when it is not synced.
    static const QStringList* columnsOf(const QString& table);

    // When the check of every page of an existing file starts: with the
    // open, or once asked for (startJournalCheck), so that it stays out of
    // a start's way; anything that needs its verdict or the stored stamps
    // starts it in either case.
    enum class CheckStart { atOpen, whenAsked };
    // Opens (creating when missing or empty) the file at path. An existing
    // file is checked read-only first and left byte for byte as it was when
    // it is damaged, holds tables of another shape, or cannot be written:
    // DbError says which.
    static std::unique_ptr<Db> open(const QString& path, CheckStart check = CheckStart::atOpen);
    // Starts open(path, check) on a worker, so a start does other work
    // meanwhile; the next open() of that path the same way takes its result
    // (or its DbError).
    static void openAhead(const QString& path, CheckStart check = CheckStart::atOpen);
    // A database that lives only as long as this object.
    static std::unique_ptr<Db> inMemory();
    // Takes ownership of an open connection, runs the schema and sets up the
    // clock from the stored stamps.
    explicit Db(sqlite3* connection);
    ~Db();
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    sqlite3* connection() const { return db_; }
    // Above every stored stamp no later than kMaxDriftMs past the open. A
    // file checked on a worker has its stamps read there: the first use
    // waits for them (starting a check left to be asked for).
    Hlc& clock();

    // Any row by id, deleted ones included.
    std::optional<Row> row(const QString& table, const QString& id);
    // Live rows of a dated table with from <= date <= to, by date, sort, id.
    QList<Row> rows(const QString& table, const QString& from, const QString& to);
    // The same rows with only id and the synced columns: what a week is
    // built from, without stamps and flags.
    QList<Row> journalRows(const QString& table, const QString& from, const QString& to);
    // The date and text of the same rows of a dated table with a text
    // column, in the same order, without building a row for each: what a
    // count over years of days reads.
    void eachText(const QString& table, const QString& from, const QString& to,
                  const std::function<void(QDate date, const QString& text)>& each);
    // Upsert with a new stamp and dirty set; revives a deleted row unless the
    // row says deleted. Throws std::invalid_argument for a table not synced.
    void put(const QString& table, const Row& row);
    // Soft delete with a new stamp; a missing or deleted row stays as it is.
    void remove(const QString& table, const QString& id);
    // Up to limit dirty rows as wire rows, earlier tables first.
    QList<WireRow> dirty(int limit = 500);
    static WireRow wireRow(const QString& table, const Row& row);
    // Clears dirty on rows whose id and stamp are still those pushed.
    void pushed(const QList<WireRow>& rows);
    // What dirty() would return, already in the push's body: the text
    // dumpJson writes of {"rows": [...]}, and what clearing the rows takes.
    struct PushPage {
        QByteArray body;
        struct Key {
            int table; // index in syncedTables()
            qint64 rowid;
            std::string id;
            std::string hlc;
        };
        std::vector<Key> keys;
        // The connection's changes other than pushed()'s own, and the
        // file's data version, when the page was read.
        qint64 changes = -1;
        qint64 version = -1;
    };
    // Per synced table, the last rowid a push has read. Pages read with one
    // cursor leave out the rows of the pages before, so several can be on
    // their way at once.
    struct PushCursor {
        std::array<qint64, 5> after{kNoMark, kNoMark, kNoMark, kNoMark, kNoMark};
    };
    PushPage dirtyPage(int limit = 500, PushCursor* cursor = nullptr);
    // pushed() for a page of dirtyPage(): when nothing but pushed() wrote
    // since it was read, each table's rows are cleared by one statement over
    // their rowids; otherwise row by row, where id and stamp are still those.
    void pushed(const PushPage& page);
    // Applies rows from another device (last writer wins, local copy wins
    // ties) and returns the changed keys: dates (old and new for a moved
    // row), "notes:<week>" and "settings:<key>". Calls onPulled when any.
    // A row that cannot be applied (see pullable, and stamps further ahead
    // than kMaxDriftMs) is left out and its index added to skipped; rows of
    // tables not synced are left out silently. Texts longer than the
    // journal's limits are cut to them.
    QSet<QString> pull(const QList<WireRow>& rows, QList<qsizetype>* skipped = nullptr);

    // How far ahead of this machine's clock a stamp may be. A row stamped
    // later is not taken and does not move the clock, so one device with a
    // wrong clock (or a crafted file) cannot push every later edit here
    // below its stamps.
    static constexpr qint64 kMaxDriftMs = 24LL * 3600 * 1000;
    // "<13 digits>-<4 digits>-<10 of 0-9a-z>": the only form whose text
    // order is its time order.
    static bool wellFormedStamp(const std::string& hlc);
    // Why a wire row is not well formed, or nothing when it is: a synced
    // table's row with an id of 1 to 128 characters and no control
    // characters (a week for notes), a well-formed stamp, every column of its
    // kind (texts as texts, a real date for dated tables, depth a whole
    // number, flags 0 or 1, nothing missing that cannot be null) and no text
    // over 1 MB. What the server takes and what a pull applies.
    static std::optional<std::string> wireRowProblem(const WireRow& row);
    // A well-formed row in its wire form: the table's keys in order, flags as
    // 0 or 1, nulls for missing numbers, nothing else.
    static WireRow canonicalWireRow(const WireRow& row);
    // Whether the database can take a pulled row: a well-formed one. Rows of
    // tables that are not synced pass.
    static bool pullable(const WireRow& row);

    std::optional<QString> meta(const QString& key);
    void setMeta(const QString& key, const QString& value);
    void markAllDirty();
    // BEGIN, body, COMMIT; on any failure ROLLBACK and rethrow. No nesting.
    void transaction(const std::function<void()>& body);
    QSet<QString> noteWeeks();
    QSet<QString> dates();
    // The earliest date of a live row of a dated table, through its index.
    std::optional<QString> firstDate(const QString& table);
    // No row in any synced table; deleted rows count as rows.
    bool empty();
    // Differs from an earlier mark once anything was written to the file
    // since, on this connection or another.
    struct WriteMark {
        qint64 changes = -1;
        qint64 version = -1;
        friend bool operator==(const WriteMark&, const WriteMark&) = default;
    };
    WriteMark writeMark();

    // Raw access for read-only lists and direct writers, with parameters.
    void execute(const QString& sql, const QVariantList& params = {});
    QList<Row> query(const QString& sql, const QVariantList& params = {});

    std::function<void(const QSet<QString>&)> onPulled;

private:
    static std::unique_ptr<Db> openHere(const QString& path, CheckStart check);
    static void checkExisting(const QString& path);
    sqlite3_stmt* prepare(const QString& sql);
    void bind(sqlite3_stmt* st, const QVariantList& params);
    QList<Row> collect(sqlite3_stmt* st);
    // Binds a text or a JSON value (none is NULL) straight from its bytes;
    // a text that lasts until the statement is reset is not copied.
    void bindText(sqlite3_stmt* st, int at, const std::string& text, bool lasts);
    void bindJson(sqlite3_stmt* st, int at, const OJson* value);
    // Steps a statement that returns no rows, then resets it.
    void run(sqlite3_stmt* st);
    void upsert(const QString& table, const QStringList& cols, const QVariantList& params, bool dirty);
    static const QString& lookupSql(const QString& table, bool dated);
    static const QString& upsertSql(const QString& table, const QStringList& cols, bool dirty);
    // The upsert's insert that leaves a row already there alone.
    static const QString& insertNewSql(const QString& table, const QStringList& cols);
    static QString insertHead(const QString& table, const QStringList& cols, const QString& dirtyFlag);
    // Whether the marks below still hold; forgets them when not.
    bool dirtyMarksHold();
    qint64 dataVersion();
    // Steps through up to limit dirty rows, earlier tables first, calling
    // row(table index, statement) on each; the statement's columns are
    // rowid, id, the table's synced columns, hlc and deleted.
    // With after, only rows past its rowids, which it moves on.
    void readDirty(int limit, std::array<qint64, 5>* after, const std::function<void(size_t, sqlite3_stmt*)>& row);
    // The connection's change count, less what pushed() cleared.
    qint64 foreignChanges();
    [[noreturn]] void fail(const char* what);

    sqlite3* db_ = nullptr;
    // Raises the clock to the stored stamps, read on this connection.
    void raiseToStored();

    std::unique_ptr<Hlc> clock_;
    // The bound on stored stamps the clock takes, fixed at open.
    QString latest_;
    // The worker's read of the stored stamps, until the clock has taken it.
    std::shared_future<std::optional<std::pair<qint64, int>>> stamps_;
    QHash<QString, sqlite3_stmt*> statements_;
    // Per synced table, a rowid below which no row is dirty; true while
    // this connection's change count and the file's data version are those
    // recorded.
    struct DirtyMarks {
        std::array<qint64, 5> from{kNoMark, kNoMark, kNoMark, kNoMark, kNoMark};
        bool valid = false;
        qint64 changes = -1;
        qint64 version = -1;
    };
    static constexpr qint64 kNoMark = std::numeric_limits<qint64>::min();
    DirtyMarks marks_;
    // Rows pushed() has cleared on this connection.
    qint64 cleared_ = 0;
};

} // namespace kirro
