/*
 * Runs a command-line tool in child processes to look up, store and clear secrets, and caches the
 * answers by service and account. load() fills the cache with parallel lookups, while read()
 * answers from the cache and otherwise blocks on one lookup. set() changes the cache at once and
 * queues the write; one write process runs at a time, and its end in writeEnded() starts the next.
 * Reads and writes both report to heard(), which keeps the reachable state and announces when it
 * changes.
 */
#include "platform/keychain.h"

#include "base/clock.h"
#include "base/guard.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QProcess>
#include <memory>

namespace kirro {

namespace {

QStringList lookupArgs(const QString& service, const QString& account)
{
    return {QStringLiteral("lookup"), QStringLiteral("service"), service, QStringLiteral("account"), account};
}

// Exit 0 is the secret; a non-zero exit without a message is "no such item";
// a message on standard error means the tool could not ask (no Secret
// Service, locked and no prompt...), which tells nothing about the item.
// `why` gets the tool's complaint when it could not ask.
KeychainRead interpret(QProcess& p, QString* why = nullptr)
{
    // A crash leaves `known` false, so callers do not cache it as "no such item".
    if (p.exitStatus() != QProcess::NormalExit) return {};
    if (p.exitCode() == 0) {
        // Trimming drops the line end after the output: "abc\n" is returned as "abc".
        return {true, QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed()};
    }
    const QString complaint = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
    if (!complaint.isEmpty()) {
        if (why) *why = complaint;
        return {};
    }
    // Known, but without a value: a real answer that callers may cache.
    return {true, std::nullopt};
}

QString notStarted(const QString& tool) { return QStringLiteral("cannot start ") + tool; }

} // namespace

Keychain::Keychain(Options options, QObject* parent) : QObject(parent), options_(std::move(options)) {}

Keychain::~Keychain()
{
    // Whatever is still queued when the process ends may be lost.
    writes_.clear();
}

Keychain& Keychain::instance()
{
    // Never destroyed: queued writes may still run while statics go away.
    static Keychain* k = [] {
        // A variable that is set but empty leaves test mode off.
        Options o;
        o.testMode = !qEnvironmentVariableIsEmpty(kKeychainTestVar);
        return new Keychain(o);
    }();
    return *k;
}

QString Keychain::entryKey(const QString& service, const QString& account)
{
    // The separator keeps pairs apart: without it "a" with "bc" and "ab" with "c" would both give
    // "abc".
    return service + QLatin1Char('\n') + account;
}

bool Keychain::isCached(const QString& service, const QString& account) const
{
    return cache_.contains(entryKey(service, account));
}

// Shared by all reads of one load() call. With three entries `left` goes 3, 2, 1, 0, and the last
// read to end runs `done`.
struct Keychain::Pending {
    int left = 0;
    std::function<void()> done;
    void finishOne()
    {
        if (--left == 0 && done) {
            // Moved out first, so the member is already empty while the callback runs.
            auto d = std::move(done);
            done = nullptr;
            guarded("keychain load", d);
        }
    }
};

void Keychain::load(const QList<KeychainEntry>& entries, std::function<void()> done)
{
    // Here `done` runs before load() returns, so the caller must be ready for it by then.
    if (options_.testMode || entries.isEmpty()) {
        if (done) guarded("keychain load", done);
        return;
    }
    auto pending = std::make_shared<Pending>();
    // The full count is set before any process starts; otherwise a read that ends early could
    // reach zero while others are still to be started.
    pending->left = int(entries.size());
    pending->done = std::move(done);
    for (const KeychainEntry& e : entries) {
        auto* p = new QProcess(this);
        auto* timer = new Timer(options_.timeoutMs, true, nullptr, this);
        // The timeout, the finished signal and a failed start can each call `finish`. The flag is
        // shared by its copies, so the first call wins and a read is not counted down twice.
        auto ended = std::make_shared<bool>(false);
        const QString key = entryKey(e.service, e.account);
        auto finish = [this, p, timer, ended, pending, key](std::optional<KeychainRead> r) {
            if (*ended) return;
            *ended = true;
            timer->stop();
            timer->deleteLater();
            // Only real answers enter the cache; after a failure or timeout a later read() asks
            // the tool again.
            if (r && r->known) cache_.insert(key, r->value);
            // Disconnected before the kill, so the end of the killed process does not come back to
            // this object.
            p->disconnect(this);
            if (p->state() != QProcess::NotRunning) {
                p->kill();
            }
            p->deleteLater();
            pending->finishOne();
        };
        timer->setCallback([finish] { finish(std::nullopt); });
        connect(p, &QProcess::finished, this, [this, p, finish](int, QProcess::ExitStatus) {
            guarded("keychain read", [&] {
                QString why;
                const KeychainRead r = interpret(*p, &why);
                // A crash leaves `known` false and `why` empty. Passing that on would count as an
                // answer from the keyring, so it is skipped.
                if (r.known || !why.isEmpty()) heard(why);
                finish(r);
            });
        });
        connect(p, &QProcess::errorOccurred, this, [this, finish](QProcess::ProcessError err) {
            // Other errors are left to the finished signal or the timer.
            if (err != QProcess::FailedToStart) return;
            guarded("keychain read", [&] {
                heard(notStarted(options_.tool));
                finish(std::nullopt);
            });
        });
        // Started before the tool, so the time limit covers its start as well.
        timer->start();
        p->start(options_.tool, lookupArgs(e.service, e.account));
        p->closeWriteChannel();
    }
}

KeychainRead Keychain::readNow(const QString& service, const QString& account)
{
    QProcess p;
    // One deadline covers both waits: if the start takes 1000 of 5000 ms, 4000 ms remain for the
    // answer.
    QDeadlineTimer deadline(options_.timeoutMs);
    p.start(options_.tool, lookupArgs(service, account));
    if (!p.waitForStarted(int(deadline.remainingTime()))) {
        if (p.error() == QProcess::FailedToStart) {
            heard(notStarted(options_.tool));
            // Only a tool that cannot start throws, and read() and get() let it through to their
            // callers. Timeouts and crashes return an unknown answer instead.
            throw KeychainError("keychain: cannot start " + options_.tool.toStdString());
        }
        // The killed child gets up to a second to end before `p` is destroyed, so the call can
        // last that much longer than the timeout.
        p.kill();
        p.waitForFinished(1000);
        return {};
    }
    p.closeWriteChannel();
    // A hung tool (a prompt nobody answers) must not freeze the window.
    if (!p.waitForFinished(int(std::max<qint64>(0, deadline.remainingTime())))) {
        p.kill();
        p.waitForFinished(1000);
        return {};
    }
    QString why;
    const KeychainRead r = interpret(p, &why);
    if (r.known || !why.isEmpty()) heard(why);
    return r;
}

KeychainRead Keychain::read(const QString& account, const QString& service)
{
    if (options_.testMode) return {true, std::nullopt};
    const QString key = entryKey(service, account);
    auto it = cache_.constFind(key);
    // A cached "no such item" is a hit too, so a missing secret is not looked up again.
    if (it != cache_.constEnd()) return {true, *it};
    KeychainRead r = readNow(service, account);
    if (r.known) cache_.insert(key, r.value);
    return r;
}

std::optional<QString> Keychain::get(const QString& account, const QString& service)
{
    // A missing item and a failed read both come out as no value here; read() tells them apart.
    return read(account, service).value;
}

void Keychain::set(const QString& account, const QString& value, const QString& service)
{
    if (options_.testMode) return;
    // An empty value is cached as "no such item", so get() sees the deletion before the tool has
    // run.
    cache_.insert(entryKey(service, account), value.isEmpty() ? std::nullopt : std::optional<QString>(value));
    writes_.push_back({service, account, value});
    // While a write runs, the new one waits for writeEnded(). Two writes to one item therefore run
    // in the order they were set, and the later one stays.
    if (!writing_) startNextWrite();
}

bool Keychain::idle() const
{
    return !writing_ && writes_.empty();
}

QProcess* Keychain::startWrite(const Write& w)
{
    auto* p = new QProcess(this);
    QStringList args;
    if (w.value.isEmpty()) {
        args = {QStringLiteral("clear"), QStringLiteral("service"), w.service, QStringLiteral("account"), w.account};
    } else {
        args = {QStringLiteral("store"), QStringLiteral("--label=%1 (%2)").arg(w.service, w.account),
                QStringLiteral("service"), w.service, QStringLiteral("account"), w.account};
    }
    // Outcomes are ignored: the next write starts either way.
    connect(p, &QProcess::finished, this,
            [this, p](int, QProcess::ExitStatus) { guarded("keychain write", [&] { writeEnded(p); }); });
    connect(p, &QProcess::errorOccurred, this, [this, p](QProcess::ProcessError err) {
        if (err != QProcess::FailedToStart) return;
        guarded("keychain write", [&] { writeEnded(p); });
    });
    // Set before the start, because writeEnded() ignores any process other than `writing_`, and a
    // failed start must get through to move the queue on.
    writing_ = p;
    p->start(options_.tool, args);
    if (!w.value.isEmpty()) p->write(w.value.toUtf8());
    // The channel closes only after the buffered secret has been written; the tool then sees the
    // end of its input.
    p->closeWriteChannel();
    return p;
}

void Keychain::writeEnded(QProcess* p)
{
    // The end of one process can be reported by a signal and by drain(); only the first report
    // moves the queue.
    if (writing_ != p) return;
    if (p->error() == QProcess::FailedToStart) heard(notStarted(options_.tool));
    else if (p->state() == QProcess::NotRunning) {
        if (p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0) heard({});
        else {
            // The secret stays in the cache for this run; it is never
            // written anywhere else.
            const QString complaint = QString::fromLocal8Bit(p->readAllStandardError()).trimmed();
            heard(complaint.isEmpty() ? QStringLiteral("the keyring refused the secret") : complaint);
        }
    }
    // Cleared before the next start, since startNextWrite() returns at once while a write is
    // marked as running.
    writing_ = nullptr;
    p->disconnect(this);
    p->deleteLater();
    startNextWrite();
}

void Keychain::heard(const QString& why)
{
    const bool reachable = why.isEmpty();
    // Only a change counts: ten failures in a row give one report and one signal.
    if (reachable == reachable_) return;
    reachable_ = reachable;
    if (!reachable) {
        // The tool's own words name no secret; one line is enough.
        const QString line = why.section(QLatin1Char('\n'), 0, 0).left(200);
        reportFailure("keychain", ("no keyring answers (" + line + "); secrets are kept until Kirro quits")
                                      .toUtf8()
                                      .constData());
    }
    emit reachableChanged();
}

void Keychain::startNextWrite()
{
    if (writing_ || writes_.empty()) return;
    Write w = std::move(writes_.front());
    writes_.pop_front();
    startWrite(w);
}

void Keychain::drain(int ms)
{
    QDeadlineTimer deadline(ms);
    // Works without the event loop: waitForFinished() emits the finished signal itself, so
    // writeEnded() has put the next process in `writing_` by the time it returns. Writes still
    // queued at the deadline stay queued.
    while (writing_ && !deadline.hasExpired()) {
        QProcess* p = writing_;
        p->waitForFinished(int(std::max<qint64>(0, deadline.remainingTime())));
        // Finished inside the wait moved the queue on already; a tool that
        // never started has no signal to wait for.
        if (writing_ == p && p->state() == QProcess::NotRunning) writeEnded(p);
    }
}

void keychainLoad(const QList<KeychainEntry>& entries, std::function<void()> done)
{
    Keychain::instance().load(entries, std::move(done));
}

std::optional<QString> keychainGet(const QString& account, const QString& service)
{
    return Keychain::instance().get(account, service);
}

void keychainSet(const QString& account, const QString& value, const QString& service)
{
    Keychain::instance().set(account, value, service);
}

KeychainEntry syncTokenEntry()
{
    // A folder in the variable gets a token of its own: "/tmp/a" gives the account "sync:/tmp/a".
    const QString dir = qEnvironmentVariable("TAVELIN_DIR");
    return {kKeychainSyncService, dir.isEmpty() ? QStringLiteral("sync") : QStringLiteral("sync:") + dir};
}

} // namespace kirro
