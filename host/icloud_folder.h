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

#include <QHash>
#include <QObject>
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

private:
    ChannelReply status();
    ChannelReply prepare();
    ChannelReply push(const QVariant& args);
    ChannelReply pull(const QVariant& args);
    QString journalDir() const;
    QString zone() const;
    QString changeFile(const QString& writer, qint64 seq) const;
    QString snapshotFile(const QString& writer) const;
    // Writers and their push numbers found in the journal folder.
    QHash<QString, QList<qint64>> changes() const;
    qint64 nextSeq();
    void watch();
    void scan(bool announce);

    QString folder_;
    QString writer_;
    QString channel_;
    qint64 next_ = 0;
    int compactAfter_ = 256;
    QFileSystemWatcher* watcher_ = nullptr;
    QSet<QString> seenFiles_;
};

} // namespace kirro
