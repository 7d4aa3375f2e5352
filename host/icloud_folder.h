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
// read; a writer's pushes are only read in order, so a file that has not
// arrived yet holds back the ones after it instead of being skipped.
//
// Only regular files inside the folder are read or written: no link below
// the folder is followed, no FIFO or device opened, and a file larger than
// its cap is skipped. The pull's answer names each skipped file
// ("skipped": file, device, reason) and, in row order, the file each run of
// rows came from ("sources": file, device, rows).
// Calls run on a worker thread, so a slow folder never holds up the window.

#include <QHash>
#include <QObject>
#include <QThreadPool>
#include <QSet>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

class QFileSystemWatcher;

namespace kirro {

struct ChannelReply;

class ICloudFolder : public QObject {
    Q_OBJECT
public:
    // writer: this machine's id, 16 lowercase hex digits; anything else gets
    // a fresh random one.
    explicit ICloudFolder(QString folder, QString writer = {}, QObject* parent = nullptr);
    ~ICloudFolder() override;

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

    // Own pushes are merged into the snapshot once this many wait.
    void setCompactAfter(int files) { compactAfter_ = files; }
    // Merges this writer's pushes into its snapshot and deletes them.
    void compact();

    static constexpr int kPageRows = 500;
    // Larger push or snapshot files are skipped; own files stay below.
    static constexpr qint64 kMaxPushBytes = 16 << 20;
    static constexpr qint64 kMaxSnapshotBytes = 128 << 20;

    // Waits for the calls that the worker is running.
    void settle();

    struct Dirs;

private:
    static Dirs openDirs(const QString& folder, bool makeJournal);
    ChannelReply status();
    ChannelReply prepare();
    ChannelReply push(const QVariant& args);
    ChannelReply pull(const QVariant& args);
    QString journalDir() const;
    QString zone(const Dirs& dirs) const;
    static QString changeName(const QString& writer, qint64 seq);
    static QString snapshotName(const QString& writer);
    // Writers and their push numbers found in the journal folder.
    QHash<QString, QList<qint64>> changes(const Dirs& dirs) const;
    qint64 nextSeq(const Dirs& dirs);
    void watch();
    void scan(bool announce);

    QString folder_;
    QString writer_;
    QString channel_;
    qint64 next_ = 0;
    int compactAfter_ = 256;
    QFileSystemWatcher* watcher_ = nullptr;
    QSet<QString> seenFiles_;
    QString device_;
    QThreadPool worker_;
};

} // namespace kirro
