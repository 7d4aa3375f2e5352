#include "platform/journal_lock.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSysInfo>
#include <QThread>

#include <cerrno>
#include <future>
#include <system_error>
#include <utility>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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

JournalLock::~JournalLock()
{
    if (fd_ < 0) return;
    // Removed while still locked, as QLockFile does on letting go: a build
    // that used it reads a lock file left behind by a live process as held.
    QFile::remove(lockPath(dir_));
    ::close(fd_);
}

QString JournalLock::lockPath(const QString& dataDir) { return QDir(dataDir).filePath(QStringLiteral("kirro.lock")); }

QString JournalLock::serverName(const QString& dataDir)
{
    // Named by the folder and the user's home: socket paths are short, and
    // two users' folders must not meet in a shared temporary folder.
    const QByteArray key = (canonicalDir(dataDir) + QChar(0) + QDir::homePath()).toUtf8();
    return QStringLiteral("kirro-") +
           QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(24));
}

bool JournalLock::owns() const { return fd_ >= 0; }

namespace {

enum class Take { taken, busy, impossible };

// The journal is held by the kernel's lock on the open lock file, not by the
// file's existence: the lock ends with the process, a crash included, so no
// lock is ever stale and nothing in the file has to survive a power cut (no
// sync, which costs a disk flush on every start). The lock is the same one
// QLockFile takes, so builds that used it and this one still exclude each
// other; the text (pid, program, host) is what theirs reads to see that a
// holder is gone.
Take takeLock(const QString& path, int* fd)
{
    const QByteArray name = QFile::encodeName(path);
    const int f = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (f < 0) return Take::impossible;
    if (::flock(f, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(f);
        return err == EWOULDBLOCK ? Take::busy : Take::impossible;
    }
    // A holder that removed the file as it let go (QLockFile does) left this
    // lock on a file no later launch opens: try again on the one in place.
    struct stat opened {}, named {};
    if (::fstat(f, &opened) != 0 || ::stat(name.constData(), &named) != 0 || opened.st_ino != named.st_ino ||
        opened.st_dev != named.st_dev) {
        ::close(f);
        return Take::busy;
    }
    *fd = f;
    return Take::taken;
}

// Who holds the lock; written once the application object exists.
void describeHolder(int fd)
{
    const QByteArray text = QByteArray::number(QCoreApplication::applicationPid()) + '\n' +
                            QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8() + '\n' +
                            QSysInfo::machineHostName().toUtf8() + '\n';
    if (::ftruncate(fd, 0) == 0) {
        // Only informative: a short write leaves the lock held all the same.
        [[maybe_unused]] const ssize_t written = ::pwrite(fd, text.constData(), size_t(text.size()), 0);
    }
}

// A lock taken by takeEarly(), by its file's path, until a claim keeps it.
struct EarlyLock {
    QString path;
    int fd = -1;
};
EarlyLock& earlyLock()
{
    static EarlyLock early;
    return early;
}

// The worker of takeEarlyAhead(), once started.
std::shared_future<void>& earlyTry()
{
    static std::shared_future<void> running;
    return running;
}

} // namespace

void JournalLock::takeEarlyAhead(std::function<QString()> dataDir, std::function<void(const QString&)> then)
{
    if (earlyTry().valid()) return;
    try {
        earlyTry() = std::async(std::launch::async, [dataDir = std::move(dataDir), then = std::move(then)] {
                         const QString dir = dataDir();
                         if (takeEarly(dir) && then) then(dir);
                     }).share();
    } catch (const std::system_error&) {
        // No worker: the claim takes the lock itself.
    }
}

bool JournalLock::takeEarly(const QString& dataDir)
{
    EarlyLock& early = earlyLock();
    if (early.fd >= 0) return false;
    if (!QDir().mkpath(dataDir)) return false;
    const QString path = lockPath(dataDir);
    if (takeLock(path, &early.fd) != Take::taken) return false;
    early.path = path;
    return true;
}

JournalLock::Claim JournalLock::claim(Listen when)
{
    if (owns()) return Claim::owner;
    // The early lock, if any, is known once its worker is done.
    if (earlyTry().valid()) earlyTry().wait();
    QDir().mkpath(dir_);
    const QString path = lockPath(dir_);
    auto hold = [&] {
        describeHolder(fd_);
        if (when == Listen::now) listen();
        return Claim::owner;
    };
    EarlyLock& early = earlyLock();
    if (early.fd >= 0 && early.path == path) {
        fd_ = std::exchange(early.fd, -1);
        early.path.clear();
        return hold();
    }
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        switch (takeLock(path, &fd_)) {
        case Take::taken:
            return hold();
        case Take::impossible:
            // No lock file can be made here (a read-only or missing folder):
            // the journal cannot be written either, and opening it says why.
            return Claim::owner;
        case Take::busy:
            break;
        }
        if (askHolder()) return Claim::forwarded;
        QThread::msleep(kRetryMs);
    }
    return Claim::held;
}

bool JournalLock::listen()
{
    if (!owns()) return false;
    if (server_) return server_->isListening();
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
