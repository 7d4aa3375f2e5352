#pragma once
// The host's answer to "kirro/icloud" on Linux: a folder that a file-sync
// tool (Nextcloud, Syncthing, a network share) keeps the same on every
// machine stands in for the iCloud account.
//
//   <folder>/account                   the account's id (the "user")
//   <folder>/journal/zone              the journal store's id
//   <folder>/journal/<writer>-<n>.json one push of one machine, never changed
//   <folder>/journal/<writer>.snapshot.json
//                                      that machine's pushes 1..covers, merged
//
// Every file has exactly one writer, so the sync tool never sees two machines
// edit the same file. The change token records, per writer, the last push
// read and the numbers read past; a writer's pushes are read in order, so a
// file that has not arrived yet holds back the ones after it, but for at most
// kWaitMs: then the reader goes past it, names it as skipped, and still reads
// it should it arrive later. A writer numbers its pushes from what it wrote
// itself (kept in stateDir), never from a stray file's name, and asks its
// bridge to send everything again when one of its own pushes is gone.
//
// Only regular files inside the folder are read or written: no link below
// the folder is followed, no FIFO or device opened, and a file larger than
// its cap is skipped. The pull's answer names each skipped file
// ("skipped": file, device, reason) and, in row order, the file each run of
// rows came from ("sources": file, device, rows).
// Calls run on a worker thread, so a slow folder never holds up the window;
// switching to another folder waits there for the call under way.

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QThreadPool>
#include <QSet>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

class QFileSystemWatcher;

namespace kirro {

class Timer;
struct ChannelReply;

class ICloudFolder : public QObject {
    Q_OBJECT
public:
    // writer: this machine's id, 16 lowercase hex digits; anything else gets
    // a fresh random one.
    // An empty folder answers every call as not implemented until use().
    explicit ICloudFolder(QString folder, QString writer = {}, QObject* parent = nullptr);
    ~ICloudFolder() override;

    // Where the numbers of this writer's own pushes are kept across runs;
    // without one they are taken from the folder at the first push.
    void setStateDir(const QString& dir);
    // Switches to another folder (empty: none). Returns at once; the calls
    // after it use the new folder, the one under way ends in the old one.
    // applied runs on this object's thread once the switch is made, after
    // the answer to every call made before it.
    void use(const QString& folder, std::function<void()> applied = {});

    // KIRRO_ICLOUD_DIR names the folder; unset or empty gives null and the
    // channel stays unanswered ("not implemented"). The writer id is kept in
    // stateDir so a machine stays one writer across runs.
    static std::unique_ptr<ICloudFolder> fromEnvironment(const QString& stateDir, QObject* parent = nullptr);
    // The id stored in stateDir/icloud-writer, created when missing.
    static QString storedWriter(const QString& stateDir);

    const QString& folder() const { return folder_; }
    const QString& writer() const { return writer_; }

    // Answers the channel on the host side and starts watching the folder for
    // other machines' files.
    void attach(const QString& channel);
    void detach();

    // One call of the channel.
    ChannelReply handle(const QString& method, const QVariant& args);
    // The same at a given time; *wakeAt gets when a file waited on will be
    // read past (0 when none is).
    ChannelReply handleAt(const QString& method, const QVariant& args, qint64 nowMs, qint64* wakeAt = nullptr);

    // Own pushes are merged into the snapshot once this many wait.
    void setCompactAfter(int files) { compactAfter_ = files; }
    // Merges this writer's pushes into its snapshot and deletes them.
    void compact();

    static constexpr int kPageRows = 500;
    // Larger push or snapshot files are skipped; own files stay below.
    static constexpr qint64 kMaxPushBytes = 16 << 20;
    static constexpr qint64 kMaxSnapshotBytes = 128 << 20;
    // How long a reader waits for a missing or empty push before it goes past.
    static constexpr qint64 kWaitMs = 60 * 1000;

    // Waits for the calls that the worker is running.
    void settle();
    // Runs on the worker before each call; tests hold a call there.
    void setCallHook(std::function<void(const QString& method)> hook);

    struct Dirs;

private:
    static Dirs openDirs(const QString& folder, bool makeJournal);
    ChannelReply status();
    ChannelReply prepare();
    ChannelReply push(const QVariant& args);
    ChannelReply pull(const QVariant& args, qint64 nowMs, qint64* wakeAt);
    // Puts bytes under this writer's next number; false with *error set.
    bool putPush(const Dirs& dirs, const QString& zone, const QByteArray& bytes, QString* error);
    // The last number this writer wrote in that journal, as kept in stateDir.
    std::optional<qint64> recorded(const QString& zone) const;
    void record(const QString& zone, qint64 seq);
    QString callFolder() const;
    QString journalDir() const;
    QString zone(const Dirs& dirs) const;
    static QString changeName(const QString& writer, qint64 seq);
    static QString snapshotName(const QString& writer);
    // Writers and their push numbers found in the journal folder.
    QHash<QString, QList<qint64>> changes(const Dirs& dirs) const;
    qint64 nextSeq(const Dirs& dirs, const QString& zone);
    void watch();
    void scan(bool announce);
    void wakeAt(qint64 ms);

    // The folder as the window's thread knows it (watch, folder()).
    QString folder_;
    QString writer_;
    QString channel_;
    QString stateDir_;
    int compactAfter_ = 256;
    QFileSystemWatcher* watcher_ = nullptr;
    Timer* wake_ = nullptr;
    qint64 wakeDue_ = 0;
    QThreadPool worker_;

    // What the calls use; set on the worker, in call order.
    mutable QMutex callMutex_;
    QString callFolder_;
    // The journal (zone) next_ and confirmed_ belong to.
    QString zone_;
    qint64 next_ = 0;
    // Own pushes up to this number that are gone were sent again.
    qint64 confirmed_ = 0;
    // Files waited on, by name, with when the wait began.
    QHash<QString, qint64> waiting_;
    QString device_;
    // Other writers' files the folder watch has seen (window's thread).
    QSet<QString> seenFiles_;
    std::function<void(const QString&)> callHook_;
};

} // namespace kirro
