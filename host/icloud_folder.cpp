#include "icloud_folder.h"

#include "platform/host_channel.h"
#include "base/guard.h"
#include "base/clock.h"
#include "base/json.h"
#include "sync/icloud.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSysInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kirro {

namespace {

const QString kAccountFile = QStringLiteral("account");
const QString kJournal = QStringLiteral("journal");
const QString kZoneFile = QStringLiteral("zone");
constexpr qint64 kMaxIdBytes = 256;

const QRegularExpression& changePattern()
{
    static const QRegularExpression re(QStringLiteral("^([0-9a-f]{16})-([1-9][0-9]{0,17})\\.json$"));
    return re;
}

const QRegularExpression& snapshotPattern()
{
    static const QRegularExpression re(QStringLiteral("^([0-9a-f]{16})\\.snapshot\\.json$"));
    return re;
}

bool isId(const QString& s, int digits)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]+$"));
    return s.size() == digits && hex.match(s).hasMatch();
}

QString randomHex(int bytes)
{
    QByteArray b(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(b.begin(), b.end());
    return QString::fromLatin1(b.toHex());
}

ChannelReply failure(const QString& code, const QString& message)
{
    return {QVariantMap{{QStringLiteral("message"), message}, {QStringLiteral("details"), QVariant()}}, code};
}

ChannelReply noAccount()
{
    return failure(QStringLiteral("noAccount"), QStringLiteral("The sync folder is not there"));
}

ChannelReply zoneNotFound()
{
    return failure(QStringLiteral("zoneNotFound"), QStringLiteral("The journal is gone from the sync folder"));
}

ChannelReply tokenExpired()
{
    return failure(QStringLiteral("tokenExpired"), QStringLiteral("The change token is older than the folder's history"));
}

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// A descriptor closed when it goes out of scope.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Fd& operator=(Fd&& o) noexcept
    {
        if (this != &o) {
            reset();
            fd_ = std::exchange(o.fd_, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }
    void reset()
    {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

QByteArray nameBytes(const QString& name)
{
    return QFile::encodeName(name);
}

// A folder below an open one, never through a link.
Fd openDirAt(int dir, const QString& name)
{
    return Fd(::openat(dir, nameBytes(name).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

enum class Kind { missing, regular, other };

Kind kindAt(int dir, const QString& name)
{
    struct stat st {};
    if (::fstatat(dir, nameBytes(name).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Kind::missing;
    return S_ISREG(st.st_mode) ? Kind::regular : Kind::other;
}

struct FileBytes {
    enum class Status { ok, missing, refused, tooBig, failed } status = Status::missing;
    QByteArray bytes;
};

// The whole of a regular file in dir, at most cap bytes. A link, FIFO,
// device or folder under that name is refused without being opened for
// what it points to; O_NONBLOCK keeps a FIFO swapped in meanwhile from
// blocking the open.
FileBytes readAt(int dir, const QString& name, qint64 cap)
{
    using S = FileBytes::Status;
    const QByteArray n = nameBytes(name);
    struct stat before {};
    if (::fstatat(dir, n.constData(), &before, AT_SYMLINK_NOFOLLOW) != 0)
        return {errno == ENOENT ? S::missing : S::failed, {}};
    if (!S_ISREG(before.st_mode)) return {S::refused, {}};
    if (before.st_size > cap) return {S::tooBig, {}};
    Fd fd(::openat(dir, n.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.ok()) return {errno == ENOENT ? S::missing : errno == ELOOP ? S::refused : S::failed, {}};
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return {S::failed, {}};
    if (!S_ISREG(st.st_mode) || st.st_dev != before.st_dev || st.st_ino != before.st_ino) return {S::refused, {}};
    QByteArray out;
    out.reserve(qsizetype(std::min<qint64>(st.st_size, cap)) + 1);
    char buf[65536];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buf, sizeof buf);
        if (got < 0) {
            if (errno == EINTR) continue;
            return {S::failed, {}};
        }
        if (got == 0) break;
        out.append(buf, qsizetype(got));
        // A file that grows while it is read is held to the same cap.
        if (out.size() > cap) return {S::tooBig, {}};
    }
    return {S::ok, out};
}

// Writes bytes under a temporary name in dir, flushes them to the disk and
// only then puts the file in place, so no reader ever sees an empty or
// partial file, and a full disk fails the write instead of leaving one.
// With replace false an existing name (a link too) is kept and the call
// fails with EEXIST in *errorCode. The name's own link, if any, is what gets
// replaced, never the file it points to.
bool writeAt(int dir, const QString& name, const QByteArray& bytes, bool replace, QString* error, int* errorCode = nullptr)
{
    const QByteArray target = nameBytes(name);
    const QByteArray temp = nameBytes(QStringLiteral(".%1.%2.tmp").arg(name, randomHex(6)));
    auto fail = [&](int code, bool made) {
        if (made) ::unlinkat(dir, temp.constData(), 0);
        if (errorCode) *errorCode = code;
        if (error) *error = QStringLiteral("Cannot write %1: %2").arg(name, errnoText(code));
        return false;
    };
    Fd fd(::openat(dir, temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd.ok()) return fail(errno, false);
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t put = ::write(fd.get(), p, size_t(left));
        if (put < 0) {
            if (errno == EINTR) continue;
            return fail(errno, true);
        }
        if (put == 0) return fail(ENOSPC, true);
        p += put;
        left -= put;
    }
    // Space a file system only claims on flush fails here, not after.
    if (::fsync(fd.get()) != 0) return fail(errno, true);
    struct stat written {};
    if (::fstat(fd.get(), &written) != 0) return fail(errno, true);
    if (::close(fd.release()) != 0) return fail(errno, true);
    if (replace) {
        if (::renameat(dir, temp.constData(), dir, target.constData()) != 0) return fail(errno, true);
    } else {
        if (::linkat(dir, temp.constData(), dir, target.constData(), 0) != 0) return fail(errno, true);
        ::unlinkat(dir, temp.constData(), 0);
    }
    // The new name itself reaches the disk.
    ::fsync(dir);
    // Only the whole file under its name counts as written.
    struct stat placed {};
    if (::fstatat(dir, target.constData(), &placed, AT_SYMLINK_NOFOLLOW) != 0) return fail(errno, false);
    if (!S_ISREG(placed.st_mode) || placed.st_ino != written.st_ino || placed.st_dev != written.st_dev
        || placed.st_size != qint64(bytes.size()))
        return fail(EIO, false);
    return true;
}

// The id in a small file in dir, or empty.
QString readIdAt(int dir, const QString& name, int digits)
{
    const FileBytes f = readAt(dir, name, kMaxIdBytes);
    if (f.status != FileBytes::Status::ok) return {};
    const QString id = QString::fromLatin1(f.bytes.left(digits * 2)).trimmed();
    return isId(id, digits) ? id : QString();
}

// The JSON object in bytes, or nullopt when it does not parse (yet).
std::optional<OJson> objectIn(const QByteArray& bytes)
{
    try {
        OJson j = parseJson(bytes);
        if (!j.is_object()) return std::nullopt;
        return j;
    } catch (const JsonError&) {
        return std::nullopt;
    }
}

// A whole number member, or nullopt when absent or of another kind.
std::optional<qint64> integerIn(const OJson& j, const char* key)
{
    auto it = j.find(key);
    if (it == j.end() || !it->is_number_integer()) return std::nullopt;
    if (it->is_number_unsigned() && it->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max()))
        return std::nullopt;
    return it->get<qint64>();
}

std::string rowKey(const OJson& row)
{
    if (!row.is_object()) return {};
    return row.value("table", std::string()) + '\n' + row.value("id", std::string());
}

std::string stampOf(const OJson& row)
{
    if (!row.is_object()) return {};
    auto it = row.find("hlc");
    return it != row.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Ranges of push numbers read past, first to last.
using Holes = std::vector<std::pair<qint64, qint64>>;

struct Token {
    QString zone;
    std::map<QString, qint64> seen;
    // Per writer, the numbers gone past while missing or empty: read should
    // they arrive.
    std::map<QString, Holes> holes;
    // This writer's own pushes up to this number that were gone have been
    // sent again by its bridge.
    qint64 resent = 0;

    QString text() const
    {
        OJson s = OJson::object();
        for (const auto& [w, n] : seen) s[toStd(w)] = n;
        OJson j{{"zone", toStd(zone)}, {"seen", s}};
        OJson h = OJson::object();
        for (const auto& [w, list] : holes) {
            if (list.empty()) continue;
            OJson ranges = OJson::array();
            for (const auto& [first, last] : list) ranges.push_back(OJson::array({first, last}));
            h[toStd(w)] = ranges;
        }
        if (!h.empty()) j["holes"] = h;
        if (resent > 0) j["resent"] = resent;
        return QString::fromUtf8(dumpJson(j));
    }
    static std::optional<Token> read(const QString& text)
    {
        try {
            const OJson j = parseJson(text.toUtf8());
            if (!j.is_object() || !j.contains("zone") || !j["zone"].is_string() || !j.contains("seen") || !j["seen"].is_object())
                return std::nullopt;
            Token t;
            t.zone = fromStd(j["zone"].get<std::string>());
            for (auto it = j["seen"].begin(); it != j["seen"].end(); ++it) {
                if (!it.value().is_number_integer()) return std::nullopt;
                t.seen[fromStd(it.key())] = it.value().get<qint64>();
            }
            if (j.contains("holes")) {
                if (!j["holes"].is_object()) return std::nullopt;
                for (auto it = j["holes"].begin(); it != j["holes"].end(); ++it) {
                    if (!it.value().is_array()) return std::nullopt;
                    Holes& list = t.holes[fromStd(it.key())];
                    for (const OJson& r : it.value()) {
                        if (!r.is_array() || r.size() != 2 || !r[0].is_number_integer() || !r[1].is_number_integer())
                            return std::nullopt;
                        const qint64 first = r[0].get<qint64>(), last = r[1].get<qint64>();
                        if (first < 1 || last < first) return std::nullopt;
                        list.emplace_back(first, last);
                    }
                }
            }
            if (j.contains("resent")) {
                if (!j["resent"].is_number_integer()) return std::nullopt;
                t.resent = j["resent"].get<qint64>();
            }
            return t;
        } catch (const JsonError&) {
            return std::nullopt;
        }
    }
};

bool inHoles(const Holes& holes, qint64 seq)
{
    for (const auto& [first, last] : holes)
        if (seq >= first && seq <= last) return true;
    return false;
}

void fill(Holes& holes, qint64 seq)
{
    for (size_t i = 0; i < holes.size(); ++i) {
        auto [first, last] = holes[i];
        if (seq < first || seq > last) continue;
        holes.erase(holes.begin() + qsizetype(i));
        if (seq > first) holes.emplace_back(first, seq - 1);
        if (seq < last) holes.emplace_back(seq + 1, last);
        std::sort(holes.begin(), holes.end());
        return;
    }
}

} // namespace

// The open sync folder and, when it is there, its journal folder.
struct ICloudFolder::Dirs {
    Fd root;
    Fd journal;
    // Why the journal folder cannot be used, when it is there but is not a folder.
    QString refused;
};

ICloudFolder::ICloudFolder(QString folder, QString writer, QObject* parent)
    : QObject(parent), folder_(std::move(folder)), writer_(isId(writer, 16) ? std::move(writer) : randomHex(8)),
      callFolder_(folder_), device_(QSysInfo::machineHostName())
{
    // One call at a time, in the order they came.
    worker_.setMaxThreadCount(1);
    worker_.setExpiryTimeout(-1);
    // A file waited on is read past by a pass of its own, once the wait is over.
    wake_ = new Timer(0, true, [this] {
        guarded("icloud folder wake", [this] {
            if (!channel_.isEmpty())
                HostChannels::instance().send(HostChannels::Side::host, channel_, QStringLiteral("changed"), QVariant(), this, {});
        });
    }, this);
}

ICloudFolder::~ICloudFolder()
{
    detach();
    worker_.waitForDone();
}

std::unique_ptr<ICloudFolder> ICloudFolder::fromEnvironment(const QString& stateDir, QObject* parent)
{
    const QString folder = qEnvironmentVariable("KIRRO_ICLOUD_DIR");
    if (folder.isEmpty()) return nullptr;
    auto host = std::make_unique<ICloudFolder>(QDir::cleanPath(folder), storedWriter(stateDir), parent);
    host->setStateDir(stateDir);
    return host;
}

void ICloudFolder::setStateDir(const QString& dir)
{
    stateDir_ = dir;
}

namespace {

const QString kPushedFile = QStringLiteral("icloud-pushed.json");

} // namespace

// stateDir/icloud-pushed.json maps each journal's zone to the last number
// this writer put there.
std::optional<qint64> ICloudFolder::recorded(const QString& zone) const
{
    if (stateDir_.isEmpty()) return std::nullopt;
    const Fd dir(::open(QFile::encodeName(stateDir_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.ok()) return std::nullopt;
    const FileBytes f = readAt(dir.get(), kPushedFile, 1 << 20);
    if (f.status != FileBytes::Status::ok) return std::nullopt;
    const std::optional<OJson> j = objectIn(f.bytes);
    if (!j) return std::nullopt;
    return integerIn(*j, toStd(zone).c_str());
}

void ICloudFolder::record(const QString& zone, qint64 seq)
{
    if (stateDir_.isEmpty()) return;
    QDir().mkpath(stateDir_);
    const Fd dir(::open(QFile::encodeName(stateDir_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.ok()) return;
    OJson j = OJson::object();
    const FileBytes f = readAt(dir.get(), kPushedFile, 1 << 20);
    if (f.status == FileBytes::Status::ok)
        if (std::optional<OJson> old = objectIn(f.bytes)) j = std::move(*old);
    j[toStd(zone)] = seq;
    // A record that cannot be written only costs a look at the folder: a
    // number already taken by a whole push is never written over.
    writeAt(dir.get(), kPushedFile, dumpJson(j), true, nullptr);
}

void ICloudFolder::setCallHook(std::function<void(const QString& method)> hook)
{
    QMutexLocker lock(&callMutex_);
    callHook_ = std::move(hook);
}

QString ICloudFolder::callFolder() const
{
    QMutexLocker lock(&callMutex_);
    return callFolder_;
}

void ICloudFolder::use(const QString& folder, std::function<void()> applied)
{
    const QString clean = folder.isEmpty() ? QString() : QDir::cleanPath(folder);
    if (clean == folder_) {
        if (applied) guarded("icloud folder switch", applied);
        return;
    }
    folder_ = clean;
    if (watcher_) {
        if (!watcher_->directories().isEmpty()) watcher_->removePaths(watcher_->directories());
        watch();
    }
    wake_->stop();
    // The new folder's files are news once they change; the bridge starts
    // a pass of its own on the switch.
    seenFiles_.clear();
    // In line behind the call under way, which ends in the old folder; the
    // window's thread never waits for it.
    worker_.start([this, clean, applied = std::move(applied)] {
        try {
            {
                QMutexLocker lock(&callMutex_);
                callFolder_ = clean;
            }
            zone_.clear();
            next_ = 0;
            confirmed_ = 0;
            waiting_.clear();
        } catch (const std::exception& e) {
            qWarning("icloud folder: %s", e.what());
        }
        // Queued behind the answers of the calls before the switch.
        if (applied)
            QMetaObject::invokeMethod(this, [applied] { guarded("icloud folder switch", applied); }, Qt::QueuedConnection);
    });
}

QString ICloudFolder::storedWriter(const QString& stateDir)
{
    QDir().mkpath(stateDir);
    const Fd dir(::open(QFile::encodeName(stateDir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.ok()) return randomHex(8);
    const QString name = QStringLiteral("icloud-writer");
    QString id = readIdAt(dir.get(), name, 16);
    if (id.isEmpty()) {
        id = randomHex(8);
        // Without a stored id this run is simply a writer of its own.
        writeAt(dir.get(), name, id.toLatin1(), true, nullptr);
    }
    return id;
}

QString ICloudFolder::journalDir() const
{
    return QDir(folder_).filePath(kJournal);
}

void ICloudFolder::wakeAt(qint64 ms)
{
    const qint64 in = std::clamp<qint64>(ms - nowMs(), 0, kWaitMs) + 10;
    if (wake_->isActive() && wakeDue_ <= nowMs() + in) return;
    wakeDue_ = nowMs() + in;
    wake_->start(int(in));
}

QString ICloudFolder::zone(const Dirs& dirs) const
{
    if (!dirs.journal.ok()) return {};
    return readIdAt(dirs.journal.get(), kZoneFile, 32);
}

QString ICloudFolder::changeName(const QString& writer, qint64 seq)
{
    return QStringLiteral("%1-%2.json").arg(writer).arg(seq);
}

QString ICloudFolder::snapshotName(const QString& writer)
{
    return writer + QStringLiteral(".snapshot.json");
}

namespace {

// The names in an open folder, without "." and "..".
QStringList namesIn(int dir)
{
    QStringList out;
    const int copy = ::dup(dir);
    if (copy < 0) return out;
    DIR* d = ::fdopendir(copy);
    if (!d) {
        ::close(copy);
        return out;
    }
    ::rewinddir(d);
    while (const dirent* e = ::readdir(d)) {
        const QString n = QFile::decodeName(e->d_name);
        if (n != u"." && n != u"..") out << n;
    }
    ::closedir(d);
    out.sort();
    return out;
}

} // namespace

QHash<QString, QList<qint64>> ICloudFolder::changes(const Dirs& dirs) const
{
    QHash<QString, QList<qint64>> out;
    if (!dirs.journal.ok()) return out;
    // Names are only ever matched, never built from what a file holds.
    for (const QString& name : namesIn(dirs.journal.get())) {
        const QRegularExpressionMatch m = changePattern().match(name);
        if (!m.hasMatch()) continue;
        bool ok = false;
        const qint64 seq = m.captured(2).toLongLong(&ok);
        if (ok) out[m.captured(1)].append(seq);
    }
    for (QList<qint64>& l : out) std::sort(l.begin(), l.end());
    return out;
}

void ICloudFolder::settle()
{
    worker_.waitForDone();
}

void ICloudFolder::attach(const QString& channel)
{
    detach();
    channel_ = channel;
    HostChannels::instance().setHandler(HostChannels::Side::host, channel_,
        [this](const QString& method, const QVariant& args, ChannelResult reply) {
            // The folder may be a slow share: its calls never run on the
            // window's thread. The answer goes back there. The time is the
            // window's clock at the call.
            const qint64 at = nowMs();
            worker_.start([this, method, args, at, reply = std::move(reply)] {
                ChannelReply r;
                qint64 wake = 0;
                try {
                    std::function<void(const QString&)> hook;
                    {
                        QMutexLocker lock(&callMutex_);
                        hook = callHook_;
                    }
                    if (hook) hook(method);
                    r = handleAt(method, args, at, &wake);
                } catch (const std::exception& e) {
                    r = failure(QStringLiteral("failed"), QString::fromUtf8(e.what()));
                }
                QMetaObject::invokeMethod(this, [this, reply, r, wake] {
                    guarded("icloud folder answer", [&] {
                        if (wake > 0) wakeAt(wake);
                    });
                    reply(r);
                }, Qt::QueuedConnection);
            });
        });
    watcher_ = new QFileSystemWatcher(this);
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, [this] {
        guarded("icloud folder watch", [this] {
            watch();
            scan(true);
        });
    });
    watch();
    scan(false);
}

void ICloudFolder::detach()
{
    if (!channel_.isEmpty()) HostChannels::instance().setHandler(HostChannels::Side::host, channel_, {});
    channel_.clear();
    delete watcher_;
    watcher_ = nullptr;
}

void ICloudFolder::watch()
{
    if (!watcher_) return;
    // A folder that is removed drops out of the watch; it is added again
    // when it comes back. A journal that is a link is not watched.
    const QStringList dirs = watcher_->directories();
    if (!dirs.contains(folder_) && QFileInfo(folder_).isDir()) watcher_->addPath(folder_);
    const QFileInfo journal(journalDir());
    if (!dirs.contains(journalDir()) && journal.isDir() && !journal.isSymLink()) watcher_->addPath(journalDir());
}

void ICloudFolder::scan(bool announce)
{
    bool fresh = false;
    QSet<QString> now;
    const Dirs dirs = openDirs(folder_, false);
    if (dirs.journal.ok()) {
        for (const QString& name : namesIn(dirs.journal.get())) {
            QRegularExpressionMatch m = changePattern().match(name);
            if (!m.hasMatch()) m = snapshotPattern().match(name);
            if (!m.hasMatch() || m.captured(1) == writer_) continue;
            now.insert(name);
            if (!seenFiles_.contains(name)) fresh = true;
        }
    }
    seenFiles_ = now;
    if (announce && fresh && !channel_.isEmpty())
        HostChannels::instance().send(HostChannels::Side::host, channel_, QStringLiteral("changed"), QVariant(), this, {});
}

// The folder itself is the one the user named (a link to it is fine); below
// it nothing is followed.
ICloudFolder::Dirs ICloudFolder::openDirs(const QString& folder, bool makeJournal)
{
    Dirs d;
    d.root = Fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!d.root.ok()) return d;
    if (makeJournal && ::mkdirat(d.root.get(), QFile::encodeName(kJournal).constData(), 0755) != 0 && errno != EEXIST) {
        d.refused = QStringLiteral("Cannot make %1: %2").arg(kJournal, errnoText(errno));
        return d;
    }
    d.journal = openDirAt(d.root.get(), kJournal);
    if (!d.journal.ok() && errno != ENOENT)
        d.refused = QStringLiteral("The sync folder's %1 is not a folder; links are not followed").arg(kJournal);
    return d;
}

ChannelReply ICloudFolder::handle(const QString& method, const QVariant& args)
{
    return handleAt(method, args, nowMs());
}

ChannelReply ICloudFolder::handleAt(const QString& method, const QVariant& args, qint64 nowMs, qint64* wakeAt)
{
    if (wakeAt) *wakeAt = 0;
    // No folder chosen (turned off): as a host without the channel.
    if (callFolder().isEmpty()) return failure(kNotImplemented, QStringLiteral("No sync folder"));
    if (method == QLatin1String("status")) return status();
    if (method == QLatin1String("prepare")) return prepare();
    if (method == QLatin1String("push")) return push(args);
    if (method == QLatin1String("pull")) return pull(args, nowMs, wakeAt);
    return failure(kNotImplemented, QStringLiteral("Unknown method"));
}

ChannelReply ICloudFolder::status()
{
    const Dirs dirs = openDirs(callFolder(), false);
    if (!dirs.root.ok())
        return {QVariantMap{{QStringLiteral("status"), QStringLiteral("noAccount")}, {QStringLiteral("user"), QVariant()}}, {}};
    QString user = readIdAt(dirs.root.get(), kAccountFile, 32);
    if (user.isEmpty()) {
        const Kind kind = kindAt(dirs.root.get(), kAccountFile);
        if (kind == Kind::other)
            return failure(QStringLiteral("failed"), QStringLiteral("The sync folder's account is not a file; links are not followed"));
        if (kind == Kind::regular)
            return failure(QStringLiteral("retry"), QStringLiteral("The sync folder's account file cannot be read yet"));
        user = randomHex(16);
        QString error;
        int code = 0;
        // Another machine may have made it meanwhile: its id stays.
        if (!writeAt(dirs.root.get(), kAccountFile, user.toLatin1(), false, &error, &code)) {
            if (code != EEXIST) return failure(QStringLiteral("failed"), error);
            return failure(QStringLiteral("retry"), QStringLiteral("The sync folder's account file cannot be read yet"));
        }
    }
    return {QVariantMap{{QStringLiteral("status"), QStringLiteral("available")}, {QStringLiteral("user"), user}}, {}};
}

ChannelReply ICloudFolder::prepare()
{
    const Dirs dirs = openDirs(callFolder(), true);
    if (!dirs.root.ok()) return noAccount();
    if (!dirs.journal.ok())
        return failure(QStringLiteral("failed"), dirs.refused.isEmpty() ? QStringLiteral("Cannot open ") + kJournal : dirs.refused);
    if (zone(dirs).isEmpty()) {
        const Kind kind = kindAt(dirs.journal.get(), kZoneFile);
        if (kind == Kind::other)
            return failure(QStringLiteral("failed"), QStringLiteral("The journal's zone is not a file; links are not followed"));
        if (kind == Kind::missing) {
            QString error;
            int code = 0;
            if (!writeAt(dirs.journal.get(), kZoneFile, randomHex(16).toLatin1(), false, &error, &code) && code != EEXIST)
                return failure(QStringLiteral("failed"), error);
        }
    }
    return {};
}

// The number after the last one this writer put in the journal: its own
// record, else what the folder shows of its own run of pushes. A stray file
// far ahead of that run never moves it.
qint64 ICloudFolder::nextSeq(const Dirs& dirs, const QString& zone)
{
    if (zone != zone_) {
        zone_ = zone;
        next_ = 0;
        confirmed_ = 0;
    }
    if (next_ > 0) return next_;
    qint64 covers = 0;
    const FileBytes snap = readAt(dirs.journal.get(), snapshotName(writer_), kMaxSnapshotBytes);
    if (snap.status == FileBytes::Status::ok)
        if (std::optional<OJson> j = objectIn(snap.bytes)) covers = std::max<qint64>(0, integerIn(*j, "covers").value_or(0));
    qint64 last = covers;
    if (const std::optional<qint64> kept = recorded(zone)) {
        last = std::max(last, *kept);
    } else {
        // No record (a first run of this version): the run of own pushes,
        // and past a gap the highest one this machine signed, so a push of
        // its own that went missing is not written over.
        const QList<qint64> own = changes(dirs).value(writer_);
        for (qint64 seq : own) {
            if (seq <= last) continue;
            if (seq != last + 1) break;
            last = seq;
        }
        for (auto it = own.crbegin(); it != own.crend() && *it > last; ++it) {
            const FileBytes f = readAt(dirs.journal.get(), changeName(writer_, *it), kMaxPushBytes);
            const std::optional<OJson> j = f.status == FileBytes::Status::ok ? objectIn(f.bytes) : std::nullopt;
            if (j && jsonString(*j, "device") == device_) {
                last = *it;
                break;
            }
        }
    }
    next_ = last + 1;
    return next_;
}

bool ICloudFolder::putPush(const Dirs& dirs, const QString& zone, const QByteArray& bytes, QString* error)
{
    using S = FileBytes::Status;
    const int dir = dirs.journal.get();
    qint64 seq = nextSeq(dirs, zone);
    for (int tries = 0; tries < 1000; ++tries) {
        const QString name = changeName(writer_, seq);
        int code = 0;
        // Another run under the same writer id, or anything else already
        // under that name, is never written through.
        bool put = writeAt(dir, name, bytes, false, error, &code);
        if (!put && code == EEXIST) {
            const FileBytes there = readAt(dir, name, kMaxPushBytes);
            if (there.status == S::missing) continue; // gone meanwhile: try the name again
            const bool arriving = there.status == S::ok && !objectIn(there.bytes);
            if (!arriving) {
                // A whole file: readers take it or skip it as it is, so the
                // next number leaves no gap.
                ++seq;
                continue;
            }
            // Empty or cut short: what readers wait on. This writer's push
            // takes its place, and readers that went past it still read it.
            put = writeAt(dir, name, bytes, true, error, &code);
        }
        if (!put) return false;
        next_ = seq + 1;
        record(zone, seq);
        return true;
    }
    if (error) *error = QStringLiteral("Cannot write %1: every name is taken").arg(changeName(writer_, seq));
    return false;
}

ChannelReply ICloudFolder::push(const QVariant& args)
{
    const Dirs dirs = openDirs(callFolder(), false);
    if (!dirs.root.ok()) return noAccount();
    if (!dirs.refused.isEmpty()) return failure(QStringLiteral("failed"), dirs.refused);
    if (zone(dirs).isEmpty()) return zoneNotFound();
    const QVariant rows = args.toMap().value(QStringLiteral("rows"));
    if (rows.typeId() != QMetaType::QVariantList) return failure(QStringLiteral("badRequest"), QStringLiteral("push needs rows"));
    // Rows go into as many files as keep each below the size readers take.
    QList<QByteArray> files;
    OJson list = OJson::array();
    qint64 size = 0;
    const qint64 room = kMaxPushBytes - 4096;
    auto flush = [&] {
        if (list.empty()) return;
        files << dumpJson(OJson{{"device", toStd(device_)}, {"rows", list}});
        list = OJson::array();
        size = 0;
    };
    for (const QVariant& r : rows.toList()) {
        if (r.typeId() != QMetaType::QVariantMap) return failure(QStringLiteral("badRequest"), QStringLiteral("a row is not a map"));
        OJson row = fromVariant(r);
        const qint64 bytes = dumpJson(row).size() + 1;
        if (bytes > room) return failure(QStringLiteral("badRequest"), QStringLiteral("a row is too large for the sync folder"));
        if (size + bytes > room) flush();
        list.push_back(std::move(row));
        size += bytes;
    }
    flush();
    const QString current = zone(dirs);
    for (const QByteArray& bytes : files) {
        QString error;
        if (!putPush(dirs, current, bytes, &error)) return failure(QStringLiteral("failed"), error);
    }
    if (changes(dirs).value(writer_).size() >= compactAfter_) compact();
    return {};
}

namespace {

// What one pull read and left out.
struct Page {
    QVariantList rows;
    QVariantList sources;
    QVariantList skipped;

    void add(const QString& file, const OJson& content)
    {
        const OJson& list = content["rows"];
        for (const OJson& r : list) rows.append(QString::fromUtf8(dumpJson(r)));
        sources.append(QVariantMap{{QStringLiteral("file"), file}, {QStringLiteral("device"), jsonString(content, "device")},
            {QStringLiteral("rows"), qint64(list.size())}});
    }
    void skip(const QString& file, const QString& device, const QString& why)
    {
        skipped.append(QVariantMap{
            {QStringLiteral("file"), file}, {QStringLiteral("device"), device}, {QStringLiteral("reason"), why}});
    }
};

// A push or snapshot file read whole: its object, or why it is skipped
// ("notPlain": a link, FIFO, device or folder; "tooLarge"; "notJournal":
// complete JSON of another shape); or neither while it may still be
// arriving (missing, empty or cut short).
struct Content {
    std::optional<OJson> json;
    QString skip;
    QString device;
};

Content contentOf(int dir, const QString& name, qint64 cap, bool snapshot)
{
    using S = FileBytes::Status;
    const FileBytes f = readAt(dir, name, cap);
    Content c;
    switch (f.status) {
    case S::ok: break;
    case S::refused: c.skip = QStringLiteral("notPlain"); return c;
    case S::tooBig: c.skip = QStringLiteral("tooLarge"); return c;
    case S::missing:
    case S::failed: return c;
    }
    std::optional<OJson> j = objectIn(f.bytes);
    if (!j) return c;
    c.device = jsonString(*j, "device");
    auto rows = j->find("rows");
    if (rows == j->end() || !rows->is_array()) {
        c.skip = QStringLiteral("notJournal");
        return c;
    }
    if (snapshot && !integerIn(*j, "covers")) {
        c.skip = QStringLiteral("notJournal");
        return c;
    }
    c.json = std::move(j);
    return c;
}

} // namespace

ChannelReply ICloudFolder::pull(const QVariant& args, qint64 nowMs, qint64* wakeAt)
{
    const Dirs dirs = openDirs(callFolder(), false);
    if (!dirs.root.ok()) return noAccount();
    if (!dirs.refused.isEmpty()) return failure(QStringLiteral("failed"), dirs.refused);
    const QString current = zone(dirs);
    if (current.isEmpty()) return zoneNotFound();
    const int dir = dirs.journal.get();

    const QVariant sent = args.toMap().value(QStringLiteral("token"));
    const bool fromStart = sent.isNull() || sent.toString().isEmpty();
    Token token{current, {}, {}, 0};
    if (!fromStart) {
        std::optional<Token> t = Token::read(sent.toString());
        if (!t) return tokenExpired();
        // The journal store the token belongs to was removed and made anew.
        if (t->zone != current) return zoneNotFound();
        token = *t;
    }

    Page page;
    // Snapshots hold what their writers' deleted pushes held.
    QStringList writers;
    qint64 ownCovers = 0;
    const QHash<QString, QList<qint64>> files = changes(dirs);
    for (auto it = files.begin(); it != files.end(); ++it) writers << it.key();
    for (const QString& name : namesIn(dir)) {
        const QRegularExpressionMatch m = snapshotPattern().match(name);
        if (!m.hasMatch()) continue;
        const QString w = m.captured(1);
        if (!writers.contains(w)) writers << w;
        const Content c = contentOf(dir, name, kMaxSnapshotBytes, true);
        if (!c.json) {
            // A broken snapshot holds back only its own writer's pushes; it
            // is named on every pull while it is there.
            if (!c.skip.isEmpty()) page.skip(name, c.device, c.skip);
            continue;
        }
        const qint64 covers = *integerIn(*c.json, "covers");
        if (w == writer_) ownCovers = covers;
        if (fromStart) {
            page.add(name, *c.json);
            token.seen[w] = std::max(token.seen[w], covers);
        } else if (token.seen[w] < covers) {
            return tokenExpired();
        } else {
            // A push read past may be in the snapshot now.
            for (const auto& hole : token.holes[w])
                if (hole.first <= covers) return tokenExpired();
        }
    }
    std::sort(writers.begin(), writers.end());

    // A missing or empty push may still be on its way; after kWaitMs the
    // reader goes past it and keeps its number in the token.
    QSet<QString> touched;
    auto waitedOut = [&](const QString& name) {
        touched.insert(name);
        auto it = waiting_.find(name);
        if (it == waiting_.end()) it = waiting_.insert(name, nowMs);
        const qint64 due = it.value() + kWaitMs;
        if (nowMs >= due) return true;
        if (wakeAt && (*wakeAt == 0 || due < *wakeAt)) *wakeAt = due;
        return false;
    };

    bool more = false;
    for (const QString& w : writers) {
        qint64& seen = token.seen[w];
        Holes& holes = token.holes[w];
        const QList<qint64> seqs = files.value(w);
        // A file that never arrived is named with its device once another
        // of that writer's files says which it is.
        QList<qsizetype> unnamed;
        auto named = [&](const QString& device) {
            for (qsizetype i : unnamed) {
                QVariantMap m = page.skipped[i].toMap();
                m.insert(QStringLiteral("device"), device);
                page.skipped[i] = m;
            }
            unnamed.clear();
        };
        auto wentPast = [&](const QString& name) {
            // This machine's own pushes that are gone are sent again instead.
            if (w == writer_) return;
            unnamed << page.skipped.size();
            page.skip(name, QString(), QStringLiteral("notArrived"));
        };
        // Pushes that came after all where the reader went past them.
        for (qint64 seq : seqs) {
            if (seq > seen) break;
            if (!inHoles(holes, seq)) continue;
            if (page.rows.size() >= kPageRows) {
                more = true;
                break;
            }
            const QString name = changeName(w, seq);
            const Content c = contentOf(dir, name, kMaxPushBytes, false);
            if (c.json) {
                page.add(name, *c.json);
                fill(holes, seq);
            } else if (!c.skip.isEmpty()) {
                page.skip(name, c.device, c.skip);
                fill(holes, seq);
            }
        }
        if (more) break;
        for (qint64 seq : seqs) {
            if (seq <= seen) continue;
            if (page.rows.size() >= kPageRows) {
                more = true;
                break;
            }
            if (seq != seen + 1) {
                // The numbers between are not in the folder.
                const QString first = changeName(w, seen + 1);
                if (!waitedOut(first)) break;
                wentPast(first);
                holes.emplace_back(seen + 1, seq - 1);
                seen = seq - 1;
            }
            const QString name = changeName(w, seq);
            const Content c = contentOf(dir, name, kMaxPushBytes, false);
            if (c.json) {
                page.add(name, *c.json);
                named(jsonString(*c.json, "device"));
            } else if (!c.skip.isEmpty()) {
                // Complete but unusable: it never becomes a push, so the
                // ones after it go on.
                page.skip(name, c.device, c.skip);
                if (!c.device.isEmpty()) named(c.device);
            } else {
                // Empty or cut short.
                if (!waitedOut(name)) break;
                wentPast(name);
                holes.emplace_back(seq, seq);
            }
            seen = seq;
        }
        std::sort(holes.begin(), holes.end());
        if (more) break;
    }
    if (!more)
        for (auto it = waiting_.begin(); it != waiting_.end();)
            it = touched.contains(it.key()) ? std::next(it) : waiting_.erase(it);
    // Writers with nothing read stay out of the token.
    for (auto it = token.seen.begin(); it != token.seen.end();)
        it = it->second == 0 ? token.seen.erase(it) : std::next(it);

    // This machine's own pushes that are gone (deleted, emptied) held rows
    // only it still has: its bridge sends every row again. The token says
    // up to where that was asked, and a token that comes back with it says
    // it was done.
    const qint64 last = nextSeq(dirs, current) - 1;
    if (!fromStart) confirmed_ = std::max(confirmed_, token.resent);
    bool resend = false;
    const QList<qint64>& ownList = files.value(writer_);
    const QSet<qint64> own(ownList.begin(), ownList.end());
    for (qint64 seq = std::max(ownCovers, token.resent) + 1; seq <= last && !resend; ++seq) {
        struct stat st {};
        const QString name = changeName(writer_, seq);
        resend = !own.contains(seq) || ::fstatat(dir, nameBytes(name).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0
              || !S_ISREG(st.st_mode) || st.st_size == 0;
    }
    if (resend) token.resent = last;

    QVariantMap answer{{QStringLiteral("rows"), page.rows}, {QStringLiteral("token"), token.text()},
        {QStringLiteral("more"), more}, {QStringLiteral("sources"), page.sources},
        {QStringLiteral("skipped"), page.skipped}};
    if (resend) answer.insert(QStringLiteral("resend"), true);
    return {answer, {}};
}

void ICloudFolder::compact()
{
    const Dirs dirs = openDirs(callFolder(), false);
    if (!dirs.journal.ok() || zone(dirs).isEmpty()) return;
    const int dir = dirs.journal.get();
    const QString snapName = snapshotName(writer_);
    std::optional<OJson> snap;
    if (kindAt(dir, snapName) != Kind::missing) {
        const Content c = contentOf(dir, snapName, kMaxSnapshotBytes, true);
        // Whatever is there and not our snapshot is left for a person to see.
        if (!c.json) return;
        snap = c.json;
    }
    qint64 covers = snap ? *integerIn(*snap, "covers") : 0;
    std::map<std::string, OJson> merged;
    std::vector<std::string> order;
    auto take = [&](const OJson& list) {
        for (const OJson& r : list) {
            if (!r.is_object()) continue;
            const std::string key = rowKey(r);
            auto it = merged.find(key);
            if (it == merged.end()) {
                order.push_back(key);
                merged.emplace(key, r);
            } else if (!(stampOf(r) < stampOf(it->second))) {
                it->second = r;
            }
        }
    };
    if (snap) take((*snap)["rows"]);
    QList<qint64> merging;
    const QList<qint64> own = changes(dirs).value(writer_);
    for (qint64 seq : own)
        if (seq <= covers) merging << seq; // already in the snapshot; left over from a crash
    // Up to the last push this writer made; a stray file further on is not
    // its own. One of its pushes that is gone is gone past once every row
    // was sent again after it.
    const qint64 last = nextSeq(dirs, zone(dirs)) - 1;
    bool grew = false;
    for (qint64 seq = covers + 1; seq <= last; ++seq) {
        const bool there = own.contains(seq);
        const Content c = there ? contentOf(dir, changeName(writer_, seq), kMaxPushBytes, false) : Content{};
        if (c.json) {
            take((*c.json)["rows"]);
            merging << seq;
        } else if (!c.skip.isEmpty()) {
            // Not a push (a link, say): readers skip it too.
        } else if (seq <= confirmed_) {
            if (there) merging << seq;
        } else {
            break;
        }
        covers = seq;
        grew = true;
    }
    if (merging.isEmpty() && !grew) return;
    OJson rows = OJson::array();
    for (const std::string& k : order) rows.push_back(merged[k]);
    const QByteArray bytes = dumpJson(OJson{{"device", toStd(device_)}, {"covers", covers}, {"rows", rows}});
    // A snapshot readers would skip is not made; the pushes stay.
    if (bytes.size() > kMaxSnapshotBytes) return;
    // The snapshot is complete before any push it covers goes away.
    if (!writeAt(dir, snapName, bytes, true, nullptr)) return;
    for (qint64 seq : merging)
        if (kindAt(dir, changeName(writer_, seq)) == Kind::regular)
            ::unlinkat(dir, nameBytes(changeName(writer_, seq)).constData(), 0);
}

} // namespace kirro
