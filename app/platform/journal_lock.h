#pragma once
// One process per journal. The first launch on a data folder holds a lock
// file in it and listens on a local socket named after the folder; a later
// launch on the same folder asks the holder to bring its window forward and
// ends without opening the journal, so two processes never write one
// database.

#include <QObject>
#include <QString>
#include <functional>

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

    // When a new holder starts answering later launches: at once, or from
    // listen() on (a launch meanwhile waits and tries again, as it does
    // for a holder that has just taken the lock).
    enum class Listen { now, later };

    explicit JournalLock(const QString& dataDir, QObject* parent = nullptr);
    ~JournalLock() override;

    // Takes the lock, or reaches the process that has it. Blocks at most a
    // few seconds, only when another process holds the journal.
    Claim claim(Listen when = Listen::now);
    bool owns() const;
    // Starts answering later launches; once, and only as the holder.
    bool listen();
    // Takes the lock on dataDir's journal before the application object
    // exists, if it is free (one try, nothing asked of a holder); the next
    // claim() on that folder in this process keeps it. True when taken.
    static bool takeEarly(const QString& dataDir);
    // takeEarly() on a worker of its own, on the folder dataDir() names
    // there; when the lock is taken, then(folder) runs there next. Each
    // claim() waits for that worker first.
    static void takeEarlyAhead(std::function<QString()> dataDir, std::function<void(const QString&)> then);

    // The local socket's name for a data folder: the same folder (however
    // it is written) gives the same name, another folder another one.
    static QString serverName(const QString& dataDir);
    static QString lockPath(const QString& dataDir);

signals:
    // A later launch on this journal wants the window.
    void forwardRequested();

private:
    bool askHolder();

    QString dir_;
    int fd_ = -1; // the open lock file, locked while this process holds the journal
    QLocalServer* server_ = nullptr;
};

} // namespace kirro
