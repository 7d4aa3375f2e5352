/*
 * Finds, offers and installs app updates. A check fetches the feed, compares its version with the
 * running one and keeps the feed object as the manifest; install() turns that manifest into a list
 * of candidates, downloads one at a time and hands it to the helper program, and relaunch() starts
 * the new bundle once this process is gone. Progress is published through state_ and the changed()
 * signal. start() comes first, because it sets the running version and the path of the saved
 * answers. An install token, raised by each install and cancel, makes late callbacks of an
 * abandoned run return without effect.
 */
#include "update/updater.h"

#include "base/build_settings.h"
#include "base/clock.h"
#include "base/guard.h"
#include "base/utf8.h"
#include "l10n/app_localizations.h"
#include "platform/bundle.h"
#include "platform/host_channel.h"
#include "platform/platform.h"
#include "store/i18n.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kirro {

namespace {

// The flush pushes the line out at once, so it is not left in the buffer when the process ends
// through a call that skips the normal exit steps.
void printLine(const QString& line)
{
    const QByteArray bytes = (line + u'\n').toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

// A decimal integer with an optional sign that fits 64 bits.
std::optional<qint64> asInteger(const QString& s)
{
    static const QRegularExpression re(QStringLiteral("^[+-]?[0-9]+$"));
    if (!re.match(s).hasMatch()) return std::nullopt;
    bool ok = false;
    const qint64 v = s.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

// Compares dot-separated fields from the left and stops at the first real difference, returning
// -1, 0 or 1. Numeric fields compare by value, so "1.10" beats "1.9" because 10 > 9.
int compareFields(const QString& x, const QString& y)
{
    const QStringList a = x.split(u'.'), b = y.split(u'.');
    const qsizetype n = std::max(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const QString fa = i < a.size() ? a[i] : QString();
        const QString fb = i < b.size() ? b[i] : QString();
        if (fa == fb) continue;
        // A missing field ranks below any present one, so "1.2" is older than "1.2.0", even though
        // the extra field is zero.
        if (fa.isEmpty()) return -1;
        if (fb.isEmpty()) return 1;
        const auto ia = asInteger(fa), ib = asInteger(fb);
        if (ia && ib) {
            // "01" and "1" are the same number: go on to the next field.
            if (*ia == *ib) continue;
            return *ia < *ib ? -1 : 1;
        }
        // A number ranks below a text. A run of digits too long for 64 bits also counts as text
        // here, because asInteger returns nothing for it.
        if (ia) return -1;
        if (ib) return 1;
        const int c = QString::compare(fa, fb, Qt::CaseSensitive);
        return c < 0 ? -1 : 1;
    }
    return 0;
}

// A version split for comparison: the part before the first dash and the pre-release part after
// it, which is empty for a plain release.
struct Prepared {
    QString core;
    QString pre;
};

// "v1.2.0-rc.1+45" loses the "v", then "+45", and splits into core "1.2.0" and pre "rc.1".
Prepared prepare(QString v)
{
    if (v.startsWith(u'v')) v.remove(0, 1);
    // The build suffix goes before the dash is looked for, otherwise the dash in "1.0+a-b" would
    // be taken for the start of a pre-release.
    const qsizetype plus = v.indexOf(u'+');
    if (plus >= 0) v.truncate(plus);
    const qsizetype dash = v.indexOf(u'-');
    if (dash < 0) return {v, QString()};
    return {v.left(dash), v.mid(dash + 1)};
}

// Local time, ISO 8601 without a zone, milliseconds always.
QString isoLocal(const QDateTime& t)
{
    return t.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

// Reads back what isoLocal writes; without a zone in the text, Qt takes it as local time. Text
// that is no valid date gives no value.
std::optional<QDateTime> parseIsoLocal(const QString& s)
{
    QString text = s;
    // Microseconds beyond the milliseconds are dropped.
    static const QRegularExpression micro(QStringLiteral("^(.*\\.\\d{3})\\d{3}$"));
    // "2030-01-02T03:04:05.123456" becomes "2030-01-02T03:04:05.123"; text with another number of
    // decimals passes through unchanged.
    const auto m = micro.match(text);
    if (m.hasMatch()) text = m.captured(1);
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid()) return std::nullopt;
    return t;
}

bool isLoopback(const QUrl& url)
{
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress a(host);
    return !a.isNull() && a.isLoopback();
}

} // namespace

// Orders by core first and looks at the pre-release part only on a tie. Text after "+" never
// counts, so "1.0+1" and "1.0+2" are equal.
int compareVersions(const QString& a, const QString& b)
{
    const Prepared pa = prepare(a), pb = prepare(b);
    const int r = compareFields(pa.core, pb.core);
    if (r != 0) return r;
    if (pa.pre == pb.pre) return 0;
    // With equal cores the plain release is the newer one: "2.0" beats "2.0-rc.1", while
    // "2.0-rc.10" beats "2.0-rc.2" through the field comparison below.
    if (pa.pre.isEmpty()) return 1;
    if (pb.pre.isEmpty()) return -1;
    return compareFields(pa.pre, pb.pre);
}

// Splits text at lines of the form "# code", one word after a single number sign, and maps each
// code to the trimmed text below it. Text before the first such line is dropped, a repeated code
// keeps its last section, and text with no such line gives an empty map.
QMap<QString, QString> noteSections(const QString& text)
{
    static const QRegularExpression header(QStringLiteral("^# (\\S+)[ \\t]*$"), QRegularExpression::MultilineOption);
    QMap<QString, QString> out;
    QString code;
    qsizetype from = -1;
    auto it = header.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        // A section ends where the next header starts, so each one is stored one step late and the
        // last is stored after the loop.
        if (from >= 0) out.insert(code, text.mid(from, m.capturedStart() - from).trimmed());
        code = m.captured(1);
        from = m.capturedEnd();
    }
    if (from >= 0) out.insert(code, text.mid(from).trimmed());
    return out;
}

// Lists at most ten notes, newest first, from files named after their version, such as "1.4.0.md".
// An empty current switches the upper limit off. One file that cannot be opened or decoded empties
// the whole result.
QList<ReleaseNote> releaseNotes(const QString& notesDir, const QString& current)
{
    QList<QString> versions;
    const QDir dir(notesDir);
    if (!dir.exists()) return {};
    for (const QString& name : dir.entryList({QStringLiteral("*.md")}, QDir::Files, QDir::Name)) {
        const QString v = name.chopped(3);
        if (v.isEmpty()) continue;
        if (!current.isEmpty() && compareVersions(v, current) > 0) continue;
        versions << v;
    }
    std::stable_sort(versions.begin(), versions.end(),
                     [](const QString& a, const QString& b) { return compareVersions(a, b) > 0; });
    // The cut comes after the sort, so the newest ten stay, and before the files are read, so
    // older ones are never opened.
    if (versions.size() > 10) versions.resize(10);
    QList<ReleaseNote> out;
    const QString lang = currentLanguage().code;
    for (const QString& v : versions) {
        QFile f(dir.filePath(v + QStringLiteral(".md")));
        if (!f.open(QIODevice::ReadOnly)) return {};
        const auto text = decodeUtf8(f.readAll());
        if (!text) return {};
        const QMap<QString, QString> sections = noteSections(*text);
        // Falls back from the current language to the English section, and then to the whole file
        // when it has neither.
        QString notes = sections.value(lang, sections.value(QStringLiteral("en"), *text));
        out.append({notes.trimmed(), v});
    }
    return out;
}

// One HTTP GET with the client's limits: a connection time-out, an optional
// head time-out and an optional stall time-out on the body.
struct Updater::Fetch : QObject {
    QNetworkAccessManager* manager = nullptr;
    QPointer<QNetworkReply> reply;
    // This field hides QObject::connect inside the struct, which is why the signal connections
    // below spell out the class name.
    Timer* connect = nullptr;
    Timer* head = nullptr;
    Timer* stall = nullptr;
    int stallMs = 0;
    bool done = false;
    std::function<bool(int status)> onHead;       // false ends the fetch as failed
    std::function<bool(const QByteArray&)> onData; // false ends the fetch as failed
    std::function<void(std::optional<QString> failure)> onDone;
    // The reason for a stop: onHead and onData set it before they return false, and it is then
    // handed to fail().
    QString failure;

    // Begins the request and returns at once; the outcome arrives through onDone, so the callbacks
    // must be set before this call. A limit of 0 creates no timer for that phase.
    void start(const QUrl& url, const QList<std::pair<QByteArray, QByteArray>>& headers, int headMs, int stallLimit)
    {
        manager = new QNetworkAccessManager(this);
        connect = new Timer(kConnectMs, true, [this] { fail(QStringLiteral("the connection timed out")); }, this);
        if (headMs > 0) head = new Timer(headMs, true, [this] { fail(QStringLiteral("no answer in time")); }, this);
        stallMs = stallLimit;
        if (stallMs > 0) stall = new Timer(stallMs, true, [this] { fail(QStringLiteral("the answer stalled")); }, this);
        QNetworkRequest request(url);
        // Redirects are followed, but not from https down to http, so the scheme checked by the
        // caller cannot be weakened on the way.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        for (const auto& [k, v] : headers) request.setRawHeader(k, v);
        connect->start();
        if (head) head->start();
        reply = manager->get(request);
        QObject::connect(reply, &QNetworkReply::requestSent, this, [this] { this->connect->stop(); });
        QObject::connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
            guarded("update head", [this] {
                if (done || !reply) return;
                const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
                // Without a status there is no HTTP answer yet, so the timers keep running.
                if (!status.isValid()) return;
                this->connect->stop();
                if (head) head->stop();
                // The stall limit covers the body only: it begins with the head and is started
                // again with each piece that arrives, so it bounds the gap between pieces and not
                // the whole transfer.
                if (stall) stall->start();
                if (onHead && !onHead(status.toInt())) fail(failure);
            });
        });
        QObject::connect(reply, &QNetworkReply::readyRead, this, [this] {
            guarded("update body", [this] {
                if (done || !reply) return;
                if (stall) stall->start();
                const QByteArray chunk = reply->readAll();
                if (onData && !chunk.isEmpty() && !onData(chunk)) fail(failure);
            });
        });
        QObject::connect(reply, &QNetworkReply::finished, this, [this] {
            guarded("update fetch", [this] {
                if (done || !reply) return;
                if (reply->error() != QNetworkReply::NoError) {
                    fail(reply->errorString());
                    return;
                }
                // Bytes may still be buffered when the reply finishes; they go through onData as
                // well, so a size limit or write error there still fails the fetch.
                const QByteArray rest = reply->readAll();
                if (onData && !rest.isEmpty() && !onData(rest)) {
                    fail(failure);
                    return;
                }
                finish(std::nullopt);
            });
        });
    }

    void fail(const QString& why) { finish(why.isEmpty() ? QStringLiteral("failed") : why); }

    // The single way to report an outcome: no value means success, a text is the failure. The done
    // flag makes later calls return, so onDone runs at most once.
    void finish(std::optional<QString> why)
    {
        if (done) return;
        done = true;
        cut();
        // Moved out first, so the fetch no longer holds the callback or what it captured while the
        // callback runs.
        auto cb = std::move(onDone);
        if (cb) cb(std::move(why));
    }

    // Stops everything without reporting.
    void cut()
    {
        done = true;
        if (connect) connect->stop();
        if (head) head->stop();
        if (stall) stall->stop();
        if (reply) {
            // Disconnecting comes before abort(), because aborting emits finished and would
            // otherwise re-enter the handlers above.
            reply->disconnect(this);
            reply->abort();
            reply->deleteLater();
        }
    }
};

Updater::Options Updater::defaultOptions()
{
    Options o;
    o.app = bundleFolder();
    o.feed = updateFeedUrl();
    o.publicKey = updatePublicKey();
    o.notesDir = assetPath(QStringLiteral("release-notes/mac"));
    o.version = appVersion();
    o.startDetached = [](const QString& program, const QStringList& args) {
        return QProcess::startDetached(program, args);
    };
    // Ends the process at once, without destructors or exit handlers, so anything that must reach
    // the disk has to be written earlier, as relaunch() does through flush.
    o.exitProcess = [](int status) { std::_Exit(status); };
    return o;
}

Updater& Updater::instance()
{
    // Created on first use and never deleted, so its destructor does not run during static
    // teardown.
    static Updater* u = new Updater(defaultOptions());
    return *u;
}

Updater::Updater(Options options, QObject* parent) : QObject(parent), options_(std::move(options)) {}

Updater::~Updater()
{
    // Silences a running download, so its onDone cannot call into this object while it is being
    // destroyed.
    if (download_) download_->cut();
}

QString Updater::helper() const { return QDir(options_.app).filePath(QStringLiteral("Contents/Helpers/vantrell")); }

// Emits even when the state stays the same, so fields that listeners read, such as error_ or
// version_, must be set before this call.
void Updater::setState(UpdateState s)
{
    state_ = s;
    emit changed();
}

// Tells whether this copy can update itself: an .app folder with the helper inside and a parent
// folder that can be written to. The answer is found once and kept, so a later change of
// permissions goes unnoticed until the next launch.
bool Updater::enabled()
{
    if (enabled_) return *enabled_;
    enabled_ = [this] {
        if (!options_.app.endsWith(QLatin1String(".app"))) return false;
        if (!QFileInfo(helper()).isFile()) return false;
        const QString parent = QFileInfo(options_.app).absolutePath();
        // Creating and removing a real folder beside the app tests the write access that replacing
        // the bundle needs.
        QTemporaryDir probe(QDir(parent).filePath(QStringLiteral(".Kirro.probe-XXXXXX")));
        if (!probe.isValid()) return false;
        // Automatic removal is off so that rmdir, whose result is the answer, is the one that
        // deletes the folder.
        probe.setAutoRemove(false);
        return QDir().rmdir(probe.path());
    }();
    return *enabled_;
}

// Loads the saved answers. A missing file, broken JSON or a value that is not an object leaves the
// fields as they are.
void Updater::readState()
{
    QFile f(*statePath_);
    if (!f.open(QIODevice::ReadOnly)) return;
    OJson j;
    try {
        j = parseJson(f.readAll());
    } catch (const JsonError&) {
        return;
    }
    if (!j.is_object()) return;
    // Stops at the first value that is not a text; what came before stays.
    auto text = [&j](const char* key, std::optional<QString>& into) {
        auto it = j.find(key);
        if (it == j.end() || it->is_null()) {
            into.reset();
            return true;
        }
        if (!it->is_string()) return false;
        into = fromStd(it->get<std::string>());
        return true;
    };
    if (!text("skipped", skipped_)) return;
    if (!text("later", laterVersion_)) return;
    std::optional<QString> until;
    if (!text("laterUntil", until)) return;
    // A date that cannot be read becomes no date, and pending() then ignores the postponement.
    laterUntil_ = until ? parseIsoLocal(*until) : std::nullopt;
    text("seen", seen_);
}

// Writes all four answers each time, with null for an unset one. QSaveFile replaces the old file
// only on commit, so an interrupted write leaves the previous answers intact. Before start() there
// is no path and nothing is written.
void Updater::save()
{
    if (!statePath_) return;
    auto opt = [](const std::optional<QString>& v) { return v ? OJson(toStd(*v)) : OJson(nullptr); };
    OJson j = OJson::object();
    j["skipped"] = opt(skipped_);
    j["later"] = opt(laterVersion_);
    j["laterUntil"] = laterUntil_ ? OJson(toStd(isoLocal(*laterUntil_))) : OJson(nullptr);
    j["seen"] = opt(seen_);
    // The settings folder exists only once a setting was saved; the answers
    // and the last version seen must not wait for that.
    QDir().mkpath(QFileInfo(*statePath_).absolutePath());
    QSaveFile f(*statePath_);
    if (!f.open(QIODevice::WriteOnly)) return;
    f.write(dumpJson(j));
    f.commit();
}

// Runs once; later calls return at once. The channel handler and the What's New step work even
// where updates are not enabled; only the check timers depend on enabled().
void Updater::start(const QString& settingsDir, std::function<void()> showUpdate, std::function<void()> showWhatsNew)
{
    if (started_) return;
    started_ = true;
    current_ = options_.version;
    HostChannel(kUpdatesChannel)
        .setMethodCallHandler([showUpdate, showWhatsNew](const QString& method, const QVariant&, ChannelResult reply) {
            guarded("updates channel", [&] {
                if (method == QLatin1String("check") && showUpdate) showUpdate();
                if (method == QLatin1String("whatsNew") && showWhatsNew) showWhatsNew();
            });
            reply({QVariant(), QString()});
        });
    statePath_ = QDir(settingsDir).filePath(QStringLiteral("updates.json"));
    readState();
    // Must be worked out before seen_ is overwritten below. A first launch has no seen_ and so is
    // no upgrade, and neither is a step back to an older version.
    const bool upgraded = seen_ && compareVersions(current_, *seen_) > 0;
    if (seen_ != current_) {
        seen_ = current_;
        save();
    }
    if (upgraded && showWhatsNew) {
        const QList<ReleaseNote> notes = releaseNotes(options_.notesDir, current_);
        // The notes must include the running version itself; notes of older versions alone do not
        // open the dialog.
        if (std::any_of(notes.begin(), notes.end(), [this](const ReleaseNote& n) { return n.version == current_; })) {
            QPointer<Updater> self(this);
            // Waits for the next turn of the event loop, so start() has returned before the dialog
            // opens.
            QTimer::singleShot(0, this, [self, showWhatsNew] {
                if (self) guarded("what's new", [&] { showWhatsNew(); });
            });
        }
    }
    if (enabled()) {
        firstCheck_ = new Timer(kFirstCheckMs, true, [this] { guarded("update check", [this] { check(true); }); }, this);
        tick_ = new Timer(kTickMs, false, [this] {
            guarded("update check", [this] {
                // lastCheck_ moves only when the feed was read as a JSON object, so after a failed
                // check each tick tries again instead of waiting out the day.
                if (!lastCheck_ || lastCheck_->msecsTo(kirro::now()) > qint64(86400) * 1000) check(true);
            });
        }, this);
        firstCheck_->start();
        tick_->start();
    }
    emit changed();
}

// Fetches the feed unless a visible check, a download or a finished install is in place. A quiet
// check leaves the state alone while it runs and hides a failure, but it still publishes a good
// answer.
void Updater::check(bool quiet)
{
    if (!enabled()) return;
    if (state_ == UpdateState::checking || state_ == UpdateState::downloading || state_ == UpdateState::ready) return;
    const UpdateState before = state_;
    if (!quiet) setState(UpdateState::checking);
    const quint64 token = ++checks_;
    auto* fetch = new Fetch;
    fetch->setParent(this);
    // Shared between the callbacks, which run after this function has returned.
    auto body = std::make_shared<QByteArray>();
    auto status = std::make_shared<int>(0);
    fetch->onHead = [status](int s) {
        *status = s;
        return true;
    };
    fetch->onData = [body](const QByteArray& chunk) {
        body->append(chunk);
        return true;
    };
    fetch->onDone = [this, fetch, token, quiet, before, body, status](std::optional<QString> failure) {
        fetch->deleteLater();
        finishCheck(token, quiet, before, failure ? nullptr : body.get(), *status);
    };
    fetch->start(QUrl(options_.feed), {{"cache-control", "no-cache"}}, kHeadMs, kStallMs);
}

// Turns the feed's answer into a state. A null body stands for a failed fetch. Values are checked
// before version_, notes_ and manifest_ are touched, so a malformed feed leaves the previous
// offer's data in place.
void Updater::finishCheck(quint64, bool quiet, UpdateState, const QByteArray* body, int status)
{
    // A check that ends while an install runs or is done must not bring the
    // offer (or a failure) back over it.
    const auto installing = [this] { return state_ == UpdateState::downloading || state_ == UpdateState::ready; };
    auto failed = [this, quiet, installing] {
        if (quiet || installing()) return;
        error_ = l10n().updaterCheckFailed();
        setState(UpdateState::failed);
    };
    if (!body || status != 200) return failed();
    const auto text = decodeUtf8(*body);
    if (!text) return failed();
    OJson feed;
    try {
        feed = parseJson(text->toUtf8());
    } catch (const JsonError&) {
        return failed();
    }
    if (!feed.is_object()) return failed();
    // Recorded before the test for a running install, so a check that ends during one still counts
    // for the daily timer.
    lastCheck_ = kirro::now();
    if (installing()) return;
    std::optional<QString> v;
    if (auto it = feed.find("version"); it != feed.end() && !it->is_null()) {
        if (!it->is_string()) return failed();
        v = fromStd(it->get<std::string>());
    }
    // A feed without a version, or with one that is equal or older, counts as up to date: feed
    // "1.4.0" against running "1.4.0" compares to 0 and clears the offer.
    if (!v || compareVersions(*v, current_) <= 0) {
        version_.reset();
        notes_.reset();
        manifest_.reset();
        setState(UpdateState::upToDate);
        return;
    }
    std::optional<QString> notes;
    // The text for the current language wins; a missing or null entry falls back to "notes". A
    // wrong type fails the check instead of falling back.
    if (auto loc = feed.find("localized"); loc != feed.end()) {
        if (!loc->is_object()) return failed();
        if (auto e = loc->find(toStd(currentLanguage().code)); e != loc->end() && !e->is_null()) {
            if (!e->is_string()) return failed();
            notes = fromStd(e->get<std::string>());
        }
    }
    if (!notes) {
        if (auto n = feed.find("notes"); n != feed.end() && !n->is_null()) {
            if (!n->is_string()) return failed();
            notes = fromStd(n->get<std::string>());
        }
    }
    version_ = v;
    notes_ = notes ? std::optional<QString>(notes->trimmed()) : std::nullopt;
    if (notes_ && notes_->isEmpty()) notes_.reset();
    manifest_ = std::move(feed);
    setState(UpdateState::available);
}

// Whether the offer should be brought to the user's attention. Skipping and postponing apply to
// one exact version text, so a newer version in the feed is pending again at once.
bool Updater::pending() const
{
    if (!version_ || state_ == UpdateState::upToDate) return false;
    if (skipped_ && *version_ == *skipped_) return false;
    if (laterVersion_ && *version_ == *laterVersion_ && laterUntil_ && kirro::now() < *laterUntil_) return false;
    return true;
}

// Silences the offered version for 24 hours. The end time is saved, so the pause survives a
// restart.
void Updater::later()
{
    if (!version_) return;
    laterVersion_ = version_;
    laterUntil_ = kirro::now().addSecs(24 * 3600);
    save();
    emit changed();
}

void Updater::skip()
{
    if (!version_) return;
    skipped_ = version_;
    save();
    emit changed();
}

bool Updater::downloadAllowed(const QUrl& url) const
{
    if (!url.isValid()) return false;
    if (url.scheme() == QLatin1String("https")) return true;
    // Plain http only where the feed itself is served on this machine.
    const QUrl feed(options_.feed);
    return url.scheme() == QLatin1String("http") && isLoopback(url) && feed.scheme() == QLatin1String("http")
        && isLoopback(feed);
}

// Needs the manifest of an earlier check. Builds the candidates in the order they will be tried,
// makes a temporary folder and starts the first download.
void Updater::install()
{
    if (!manifest_ || state_ == UpdateState::downloading || installing_) return;
    error_.reset();
    setState(UpdateState::downloading);
    candidates_.clear();
    if (auto d = manifest_->find("deltas"); d != manifest_->end() && d->is_array()) {
        for (const OJson& delta : *d) {
            if (!delta.is_object()) continue;
            // A delta fits only the exact version it was made from: running 1.4.0, with deltas
            // from 1.3.0 and 1.4.0, keeps just the second.
            const auto from = delta.find("from");
            if (from != delta.end() && from->is_string() && fromStd(from->get<std::string>()) == current_)
                candidates_.append({delta, QStringLiteral("-delta")});
        }
    }
    // The full archive goes last as the fallback when no delta fits or the installer rejects one;
    // it also means the list is never empty.
    candidates_.append({*manifest_, QStringLiteral("-archive")});
    candidate_ = 0;
    lastInstallerError_.clear();
    const quint64 token = ++installToken_;
    QTemporaryDir dir(QDir(QDir::tempPath()).filePath(QStringLiteral("kirro-update-XXXXXX")));
    if (!dir.isValid()) {
        installFailed(token, QStringLiteral("no temporary folder: ") + dir.errorString());
        return;
    }
    // The folder must outlive this local object; endInstall() removes it.
    dir.setAutoRemove(false);
    tempDir_ = dir.path();
    nextCandidate(token);
}

// Downloads the candidate at candidate_, or gives up with the installer's last error when none is
// left. A refused address or a failed download ends the whole install; only a failed installer run
// moves on to the next candidate.
void Updater::nextCandidate(quint64 token)
{
    if (token != installToken_) return;
    if (candidate_ >= candidates_.size()) {
        installFailed(token, lastInstallerError_);
        return;
    }
    const Candidate& c = candidates_[candidate_];
    progress_ = 0;
    emit changed();
    const QUrl url(jsonString(c.file, "url"));
    auto sizeIt = c.file.find("size");
    const double sizeValue = sizeIt != c.file.end() && sizeIt->is_number() ? sizeIt->get<double>() : 0.0;
    // Converting a double outside the 64-bit range is undefined, so the value is first clamped to
    // 9e18, just below the limit of about 9.22e18. A missing or non-numeric size becomes 0.
    const qint64 size = std::isfinite(sizeValue) ? qint64(std::clamp(sizeValue, -9e18, 9e18)) : 0;
    if (!downloadAllowed(url)) {
        installFailed(token, QStringLiteral("the update address is not https: ") + url.toString());
        return;
    }
    // Each candidate reuses the same file name; Truncate clears what the one before it left.
    auto file = std::make_shared<QFile>(QDir(tempDir_).filePath(QStringLiteral("update")));
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        installFailed(token, QStringLiteral("cannot write the download: ") + file->errorString());
        return;
    }
    download_ = std::make_unique<Fetch>();
    Fetch* fetch = download_.get();
    auto received = std::make_shared<qint64>(0);
    fetch->onHead = [fetch, url](int status) {
        if (status == 200) return true;
        fetch->failure = QStringLiteral("the update answered %1 (%2)").arg(status).arg(url.toString());
        return false;
    };
    fetch->onData = [this, fetch, file, received, size](const QByteArray& chunk) {
        *received += chunk.size();
        // Never more than the feed announced: the installer would refuse it anyway.
        if (size >= 1 && *received > size) {
            fetch->failure = QStringLiteral("the update is larger than announced");
            return false;
        }
        if (file->write(chunk) != chunk.size()) {
            fetch->failure = QStringLiteral("cannot write the download: ") + file->errorString();
            return false;
        }
        // With 2000 bytes announced and 500 received this is 0.25. Without a usable size it stays
        // 0.
        progress_ = size >= 1 ? std::clamp(double(*received) / double(size), 0.0, 1.0) : 0.0;
        emit changed();
        return true;
    };
    fetch->onDone = [this, token, file](std::optional<QString> failure) {
        // Closing flushes buffered bytes to the disk, which has to happen before the installer
        // opens the file.
        file->close();
        if (token != installToken_) return;
        // The fetch goes on the next turn; it is still inside its own callback.
        if (download_) download_.release()->deleteLater();
        if (failure) {
            installFailed(token, *failure);
            return;
        }
        runInstaller(token);
    };
    // The zeros leave out the head and stall limits, so of the three only the connection limit
    // applies to this download.
    fetch->start(url, {}, 0, 0);
}

// Passes the downloaded file, its announced size and signature, the key and both versions to the
// helper. Exit code 0 means installed; any other end leads to the next candidate.
void Updater::runInstaller(quint64 token)
{
    const Candidate c = candidates_[candidate_];
    auto sizeIt = c.file.find("size");
    const double sizeValue = sizeIt != c.file.end() && sizeIt->is_number() ? sizeIt->get<double>() : 0.0;
    const qint64 size = std::isfinite(sizeValue) ? qint64(std::clamp(sizeValue, -9e18, 9e18)) : 0;
    const QStringList args = {
        QStringLiteral("-app"), options_.app,
        QStringLiteral("-file"), QDir(tempDir_).filePath(QStringLiteral("update")),
        c.kind,
        QStringLiteral("-size"), QString::number(size),
        QStringLiteral("-signature"), jsonString(c.file, "signature"),
        QStringLiteral("-key"), options_.publicKey,
        QStringLiteral("-from"), current_,
        QStringLiteral("-version"), version_.value_or(QString()),
    };
    // From here until the helper ends, cancel() and install() return without doing anything.
    installing_ = true;
    emit changed();
    auto* p = new QProcess(this);
    p->setProgram(helper());
    p->setArguments(args);
    p->setProcessChannelMode(QProcess::SeparateChannels);
    QObject::connect(p, &QProcess::errorOccurred, this, [this, p, token](QProcess::ProcessError e) {
        // A program that fails to start never emits finished, so that case is handled here. A
        // crash emits both signals and is left to the handler below.
        if (e != QProcess::FailedToStart) return;
        guarded("installer", [&] {
            p->deleteLater();
            installing_ = false;
            installFailed(token, QStringLiteral("the installer did not start: ") + p->errorString());
        });
    });
    QObject::connect(p, &QProcess::finished, this, [this, p, token, kind = c.kind](int code, QProcess::ExitStatus status) {
        guarded("installer", [&] {
            p->deleteLater();
            installing_ = false;
            const QString err = QString::fromLocal8Bit(p->readAllStandardError());
            if (token != installToken_) return;
            if (status == QProcess::NormalExit && code == 0) {
                // The temporary folder goes before the state changes, so listeners of ready find
                // the install already tidied up.
                endInstall(token);
                setState(UpdateState::ready);
                return;
            }
            printLine(QStringLiteral("update from the ") + kind.mid(1) + QStringLiteral(" failed: ") + err.trimmed());
            lastInstallerError_ = err;
            ++candidate_;
            nextCandidate(token);
        });
    });
    p->start();
}

// Ends the run with the failed state. The description goes to standard output only; the user sees
// one of two translated messages.
void Updater::installFailed(quint64 token, const QString& description)
{
    if (token != installToken_) return;
    endInstall(token);
    printLine(QStringLiteral("update failed: ") + description.trimmed());
    // Chosen from the helper's own error output, not from description, so a download failure with
    // no earlier helper error gives the general message.
    error_ = lastInstallerError_.contains(QLatin1String("cannot write next to the app")) ? l10n().updaterCantWrite()
                                                                                        : l10n().updaterInstallFailed();
    setState(UpdateState::failed);
}

// Drops the download and deletes the temporary folder. Calling it again is harmless, since both
// are cleared; state and token are left to the caller.
void Updater::endInstall(quint64)
{
    if (download_) download_.release()->deleteLater();
    if (!tempDir_.isEmpty()) {
        QDir(tempDir_).removeRecursively();
        tempDir_.clear();
    }
}

void Updater::cancel()
{
    // The installer is never cut off midway: it swaps the bundle last.
    if (installing_ || state_ != UpdateState::downloading) return;
    // Cutting the fetch also prevents its onDone, so a cancelled download is not reported as
    // failed.
    if (download_) download_->cut();
    ++installToken_;
    endInstall(installToken_);
    setState(version_ ? UpdateState::available : UpdateState::idle);
}

// "kill -0" sends no signal and only tests whether the process exists, so the shell polls every
// 0.2 seconds and opens the bundle after the old process has gone.
QString Updater::relaunchScript(qint64 pid)
{
    return QStringLiteral("while kill -0 %1 2>/dev/null; do sleep 0.2; done; ").arg(pid) + bundleOpenCommand();
}

// Quits and opens the app again. The steps are ordered: ask, flush, start the waiting shell, then
// exit, since nothing after the exit call would run.
void Updater::relaunch(std::function<bool()> beforeRelaunch)
{
    if (beforeRelaunch) {
        // Stays false unless the callback returns true, so a refusal leaves the app running.
        bool ok = false;
        guarded("relaunch", [&] { ok = beforeRelaunch(); });
        if (!ok) return;
    }
    if (options_.flush) guarded("relaunch", [&] { options_.flush(); });
    // With "sh -c", the argument after the script becomes $0, so the app's path reaches the shell
    // as data and needs no quoting inside the script text.
    const QStringList args = {QStringLiteral("-c"), relaunchScript(QCoreApplication::applicationPid()), options_.app};
    if (options_.startDetached) options_.startDetached(QStringLiteral("/bin/sh"), args);
    if (options_.exitProcess) options_.exitProcess(0);
}

} // namespace kirro
