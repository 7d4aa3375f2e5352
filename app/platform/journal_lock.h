#pragma once
// One process per journal. The first launch on a data folder holds a lock
// file in it and listens on a local socket named after the folder; a later
// launch on the same folder asks the holder to bring its window forward and
// ends without opening the journal, so two processes never write one
// database.

#include <QObject>
#include <QString>

class QLocalServer;

namespace kirro {

class JournalLock : public QObject {
    Q_OBJECT
public:
    enum class Claim {
        owner,     // this process holds the journal
        forwarded, // another process holds it and was asked to come forward
        held,      // another process holds it and did not answer
    };

    explicit JournalLock(const QString& dataDir, QObject* parent = nullptr);
    ~JournalLock() override;

    // Takes the lock, or reaches the process that has it. Blocks at most a
    // few seconds, only when another process holds the journal.
    Claim claim();
    bool owns() const;

    // The local socket's name for a data folder: the same folder (however
    // it is written) gives the same name, another folder another one.
    static QString serverName(const QString& dataDir);
    static QString lockPath(const QString& dataDir);

signals:
    // A later launch on this journal wants the window.
    void forwardRequested();

private:
    bool listen();
    bool askHolder();

    QString dir_;
    int fd_ = -1; // the open lock file, locked while this process holds the journal
    QLocalServer* server_ = nullptr;
};

} // namespace kirro
