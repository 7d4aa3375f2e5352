#include "icloud_folder.h"

#include "platform/host_channel.h"
#include "base/guard.h"
#include "base/json.h"
#include "sync/icloud.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <algorithm>
#include <map>
#include <optional>

namespace kirro {

namespace {

const QString kAccountFile = QStringLiteral("account");
const QString kJournal = QStringLiteral("journal");
const QString kZoneFile = QStringLiteral("zone");

const QRegularExpression& changeName()
{
    static const QRegularExpression re(QStringLiteral("^([0-9a-f]{16})-([1-9][0-9]{0,17})\\.json$"));
    return re;
}

const QRegularExpression& snapshotName()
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

QString readId(const QString& path, int digits)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QString id = QString::fromLatin1(f.read(digits * 2)).trimmed();
    return isId(id, digits) ? id : QString();
}

// Written under a temporary name and renamed, so a reader (or the sync tool)
// never sees half a file.
bool writeWhole(const QString& path, const QByteArray& bytes, QString* error)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        if (error) *error = f.errorString();
        return false;
    }
    return true;
}

std::optional<OJson> readJson(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    try {
        OJson j = parseJson(f.readAll());
        if (!j.is_object()) return std::nullopt;
        return j;
    } catch (const JsonError&) {
        return std::nullopt;
    }
}

// The rows of a push or snapshot file; nullopt when it cannot be read yet.
std::optional<OJson> rowsIn(const QString& path)
{
    std::optional<OJson> j = readJson(path);
    if (!j) return std::nullopt;
    auto it = j->find("rows");
    if (it == j->end() || !it->is_array()) return std::nullopt;
    return *it;
}

std::string rowKey(const OJson& row)
{
    return row.value("table", std::string()) + '\n' + row.value("id", std::string());
}

struct Token {
    QString zone;
    std::map<QString, qint64> seen;

    QString text() const
    {
        OJson s = OJson::object();
        for (const auto& [w, n] : seen) s[toStd(w)] = n;
        return QString::fromUtf8(dumpJson(OJson{{"zone", toStd(zone)}, {"seen", s}}));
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
            return t;
        } catch (const JsonError&) {
            return std::nullopt;
        }
    }
};

} // namespace

ICloudFolder::ICloudFolder(QString folder, QString writer, QObject* parent)
    : QObject(parent), folder_(std::move(folder)), writer_(isId(writer, 16) ? std::move(writer) : randomHex(8))
{
}

ICloudFolder::~ICloudFolder()
{
    detach();
}

std::unique_ptr<ICloudFolder> ICloudFolder::fromEnvironment(const QString& stateDir, QObject* parent)
{
    const QString folder = qEnvironmentVariable("KIRRO_ICLOUD_DIR");
    if (folder.isEmpty()) return nullptr;
    return std::make_unique<ICloudFolder>(QDir::cleanPath(folder), storedWriter(stateDir), parent);
}

QString ICloudFolder::storedWriter(const QString& stateDir)
{
    const QString path = QDir(stateDir).filePath(QStringLiteral("icloud-writer"));
    QString id = readId(path, 16);
    if (id.isEmpty()) {
        id = randomHex(8);
        QDir().mkpath(stateDir);
        // Without a stored id this run is simply a writer of its own.
        writeWhole(path, id.toLatin1(), nullptr);
    }
    return id;
}

QString ICloudFolder::journalDir() const
{
    return QDir(folder_).filePath(kJournal);
}

QString ICloudFolder::zone() const
{
    return readId(QDir(journalDir()).filePath(kZoneFile), 32);
}

QString ICloudFolder::changeFile(const QString& writer, qint64 seq) const
{
    return QDir(journalDir()).filePath(QStringLiteral("%1-%2.json").arg(writer).arg(seq));
}

QString ICloudFolder::snapshotFile(const QString& writer) const
{
    return QDir(journalDir()).filePath(writer + QStringLiteral(".snapshot.json"));
}

QHash<QString, QList<qint64>> ICloudFolder::changes() const
{
    QHash<QString, QList<qint64>> out;
    // Names are only ever matched, never built from what a file holds.
    for (const QString& name : QDir(journalDir()).entryList(QDir::Files)) {
        const QRegularExpressionMatch m = changeName().match(name);
        if (!m.hasMatch()) continue;
        bool ok = false;
        const qint64 seq = m.captured(2).toLongLong(&ok);
        if (ok) out[m.captured(1)].append(seq);
    }
    for (QList<qint64>& l : out) std::sort(l.begin(), l.end());
    return out;
}

void ICloudFolder::attach(const QString& channel)
{
    detach();
    channel_ = channel;
    HostChannels::instance().setHandler(HostChannels::Side::host, channel_,
        [this](const QString& method, const QVariant& args, ChannelResult reply) {
            ChannelReply r;
            try {
                r = handle(method, args);
            } catch (const std::exception& e) {
                r = failure(QStringLiteral("failed"), QString::fromUtf8(e.what()));
            }
            reply(r);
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
    // when it comes back.
    const QStringList dirs = watcher_->directories();
    for (const QString& d : {folder_, journalDir()})
        if (!dirs.contains(d) && QFileInfo(d).isDir()) watcher_->addPath(d);
}

void ICloudFolder::scan(bool announce)
{
    bool fresh = false;
    QSet<QString> now;
    for (const QString& name : QDir(journalDir()).entryList(QDir::Files)) {
        QRegularExpressionMatch m = changeName().match(name);
        if (!m.hasMatch()) m = snapshotName().match(name);
        if (!m.hasMatch() || m.captured(1) == writer_) continue;
        now.insert(name);
        if (!seenFiles_.contains(name)) fresh = true;
    }
    seenFiles_ = now;
    if (announce && fresh && !channel_.isEmpty())
        HostChannels::instance().send(HostChannels::Side::host, channel_, QStringLiteral("changed"), QVariant(), this, {});
}

ChannelReply ICloudFolder::handle(const QString& method, const QVariant& args)
{
    if (method == QLatin1String("status")) return status();
    if (method == QLatin1String("prepare")) return prepare();
    if (method == QLatin1String("push")) return push(args);
    if (method == QLatin1String("pull")) return pull(args);
    return failure(kNotImplemented, QStringLiteral("Unknown method"));
}

ChannelReply ICloudFolder::status()
{
    if (!QFileInfo(folder_).isDir())
        return {QVariantMap{{QStringLiteral("status"), QStringLiteral("noAccount")}, {QStringLiteral("user"), QVariant()}}, {}};
    const QString path = QDir(folder_).filePath(kAccountFile);
    QString user = readId(path, 32);
    if (user.isEmpty()) {
        if (QFileInfo::exists(path))
            return failure(QStringLiteral("retry"), QStringLiteral("The sync folder's account file cannot be read yet"));
        user = randomHex(16);
        QString error;
        if (!writeWhole(path, user.toLatin1(), &error)) return failure(QStringLiteral("failed"), error);
    }
    return {QVariantMap{{QStringLiteral("status"), QStringLiteral("available")}, {QStringLiteral("user"), user}}, {}};
}

ChannelReply ICloudFolder::prepare()
{
    if (!QFileInfo(folder_).isDir()) return noAccount();
    if (!QDir().mkpath(journalDir())) return failure(QStringLiteral("failed"), QStringLiteral("Cannot make ") + journalDir());
    const QString zonePath = QDir(journalDir()).filePath(kZoneFile);
    if (zone().isEmpty() && !QFileInfo::exists(zonePath)) {
        QString error;
        if (!writeWhole(zonePath, randomHex(16).toLatin1(), &error)) return failure(QStringLiteral("failed"), error);
    }
    watch();
    return {};
}

qint64 ICloudFolder::nextSeq()
{
    if (next_ > 0) return next_;
    qint64 last = 0;
    const QList<qint64> own = changes().value(writer_);
    if (!own.isEmpty()) last = own.last();
    if (std::optional<OJson> snap = readJson(snapshotFile(writer_)))
        last = std::max(last, snap->value("covers", qint64(0)));
    next_ = last + 1;
    return next_;
}

ChannelReply ICloudFolder::push(const QVariant& args)
{
    if (!QFileInfo(folder_).isDir()) return noAccount();
    if (zone().isEmpty()) return zoneNotFound();
    const QVariant rows = args.toMap().value(QStringLiteral("rows"));
    if (rows.typeId() != QMetaType::QVariantList) return failure(QStringLiteral("badRequest"), QStringLiteral("push needs rows"));
    OJson list = OJson::array();
    for (const QVariant& r : rows.toList()) {
        if (r.typeId() != QMetaType::QVariantMap) return failure(QStringLiteral("badRequest"), QStringLiteral("a row is not a map"));
        list.push_back(fromVariant(r));
    }
    if (list.empty()) return {};
    qint64 seq = nextSeq();
    // Another run under the same writer id must not be overwritten.
    while (QFileInfo::exists(changeFile(writer_, seq))) ++seq;
    QString error;
    if (!writeWhole(changeFile(writer_, seq), dumpJson(OJson{{"rows", list}}), &error))
        return failure(QStringLiteral("failed"), error);
    next_ = seq + 1;
    if (changes().value(writer_).size() >= compactAfter_) compact();
    return {};
}

ChannelReply ICloudFolder::pull(const QVariant& args)
{
    if (!QFileInfo(folder_).isDir()) return noAccount();
    const QString current = zone();
    if (current.isEmpty()) return zoneNotFound();

    const QVariant sent = args.toMap().value(QStringLiteral("token"));
    const bool fromStart = sent.isNull() || sent.toString().isEmpty();
    Token token{current, {}};
    if (!fromStart) {
        std::optional<Token> t = Token::read(sent.toString());
        if (!t) return tokenExpired();
        // The journal store the token belongs to was removed and made anew.
        if (t->zone != current) return zoneNotFound();
        token = *t;
    }

    QVariantList rows;
    auto add = [&rows](const OJson& list) {
        for (const OJson& r : list) rows.append(QString::fromUtf8(dumpJson(r)));
    };

    // Snapshots hold what their writers' deleted pushes held.
    QStringList writers;
    const QHash<QString, QList<qint64>> files = changes();
    for (auto it = files.begin(); it != files.end(); ++it) writers << it.key();
    for (const QString& name : QDir(journalDir()).entryList(QDir::Files)) {
        const QRegularExpressionMatch m = snapshotName().match(name);
        if (!m.hasMatch()) continue;
        const QString w = m.captured(1);
        if (!writers.contains(w)) writers << w;
        std::optional<OJson> snap = readJson(snapshotFile(w));
        if (!snap) continue;
        const qint64 covers = snap->value("covers", qint64(0));
        if (fromStart) {
            auto it = snap->find("rows");
            if (it != snap->end() && it->is_array()) add(*it);
            token.seen[w] = std::max(token.seen[w], covers);
        } else if (token.seen[w] < covers) {
            return tokenExpired();
        }
    }
    std::sort(writers.begin(), writers.end());

    bool more = false;
    for (const QString& w : writers) {
        qint64& seen = token.seen[w];
        for (qint64 seq : files.value(w)) {
            if (seq <= seen) continue;
            // In order only: a push that has not arrived holds back later ones.
            if (seq != seen + 1) break;
            if (rows.size() >= kPageRows) {
                more = true;
                break;
            }
            std::optional<OJson> list = rowsIn(changeFile(w, seq));
            if (!list) break;
            add(*list);
            seen = seq;
        }
        if (more) break;
    }
    // Writers with nothing read stay out of the token.
    for (auto it = token.seen.begin(); it != token.seen.end();)
        it = it->second == 0 ? token.seen.erase(it) : std::next(it);

    return {QVariantMap{{QStringLiteral("rows"), rows}, {QStringLiteral("token"), token.text()},
                {QStringLiteral("more"), more}},
        {}};
}

void ICloudFolder::compact()
{
    if (zone().isEmpty()) return;
    std::optional<OJson> snap = readJson(snapshotFile(writer_));
    qint64 covers = snap ? snap->value("covers", qint64(0)) : 0;
    std::map<std::string, OJson> merged;
    std::vector<std::string> order;
    auto take = [&](const OJson& list) {
        for (const OJson& r : list) {
            const std::string key = rowKey(r);
            auto it = merged.find(key);
            if (it == merged.end()) {
                order.push_back(key);
                merged.emplace(key, r);
            } else if (!(r.value("hlc", std::string()) < it->second.value("hlc", std::string()))) {
                it->second = r;
            }
        }
    };
    if (snap && snap->contains("rows") && (*snap)["rows"].is_array()) take((*snap)["rows"]);
    QList<qint64> merging;
    for (qint64 seq : changes().value(writer_)) {
        if (seq <= covers) {
            merging << seq; // already in the snapshot; left over from a crash
            continue;
        }
        if (seq != covers + 1) break;
        std::optional<OJson> list = rowsIn(changeFile(writer_, seq));
        if (!list) break;
        take(*list);
        covers = seq;
        merging << seq;
    }
    if (merging.isEmpty()) return;
    OJson rows = OJson::array();
    for (const std::string& k : order) rows.push_back(merged[k]);
    // The snapshot is complete before any push it covers goes away.
    if (!writeWhole(snapshotFile(writer_), dumpJson(OJson{{"covers", covers}, {"rows", rows}}), nullptr)) return;
    for (qint64 seq : merging) QFile::remove(changeFile(writer_, seq));
}

} // namespace kirro
