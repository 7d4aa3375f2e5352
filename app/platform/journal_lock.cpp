#include "platform/journal_lock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>

namespace kirro {

namespace {

const QByteArray kForward = QByteArrayLiteral("forward\n");
// The holder takes the lock and starts listening in one step; a launch that
// sees the lock a moment before the socket exists tries again.
constexpr int kAttempts = 10;
constexpr int kConnectMs = 1000;
constexpr int kRetryMs = 200;

QString canonicalDir(const QString& dataDir)
{
    const QFileInfo info(dataDir);
    const QString canonical = info.canonicalFilePath();
    return QDir::cleanPath(canonical.isEmpty() ? info.absoluteFilePath() : canonical);
}

} // namespace

JournalLock::JournalLock(const QString& dataDir, QObject* parent) : QObject(parent), dir_(dataDir) {}

JournalLock::~JournalLock() = default;

QString JournalLock::lockPath(const QString& dataDir) { return QDir(dataDir).filePath(QStringLiteral("kirro.lock")); }

QString JournalLock::serverName(const QString& dataDir)
{
    // Named by the folder and the user's home: socket paths are short, and
    // two users' folders must not meet in a shared temporary folder.
    const QByteArray key = (canonicalDir(dataDir) + QChar(0) + QDir::homePath()).toUtf8();
    return QStringLiteral("kirro-") +
           QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(24));
}

bool JournalLock::owns() const { return lock_ && lock_->isLocked(); }

JournalLock::Claim JournalLock::claim()
{
    if (owns()) return Claim::owner;
    QDir().mkpath(dir_);
    lock_ = std::make_unique<QLockFile>(lockPath(dir_));
    // The app holds the lock for its whole run: only a holder that is gone
    // (its process ended) makes the lock stale, never its age.
    lock_->setStaleLockTime(0);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (lock_->tryLock(0)) {
            listen();
            return Claim::owner;
        }
        if (lock_->error() != QLockFile::LockFailedError) {
            // No lock file can be made here (a read-only or missing folder):
            // the journal cannot be written either, and opening it says why.
            lock_.reset();
            return Claim::owner;
        }
        if (askHolder()) {
            lock_.reset();
            return Claim::forwarded;
        }
        QThread::msleep(kRetryMs);
    }
    lock_.reset();
    return Claim::held;
}

bool JournalLock::listen()
{
    const QString name = serverName(dir_);
    // A socket left by a holder that ended without closing it; the lock says
    // no process serves it any more.
    QLocalServer::removeServer(name);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = server_->nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            auto read = [this, peer] {
                // One short request; anything longer is dropped unread.
                if (peer->bytesAvailable() > kForward.size()) {
                    peer->abort();
                    return;
                }
                if (!peer->canReadLine()) return;
                const QByteArray line = peer->readLine(kForward.size() + 1);
                peer->disconnectFromServer();
                if (line == kForward) emit forwardRequested();
            };
            connect(peer, &QLocalSocket::readyRead, this, read);
            if (peer->bytesAvailable() > 0) read();
        }
    });
    return server_->listen(name);
}

bool JournalLock::askHolder()
{
    QLocalSocket socket;
    socket.connectToServer(serverName(dir_));
    if (!socket.waitForConnected(kConnectMs)) return false;
    socket.write(kForward);
    const bool sent = socket.waitForBytesWritten(kConnectMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(kConnectMs);
    return sent;
}

} // namespace kirro
