/*
 * Syncs the local journal with iCloud through a host channel. A pass asks the host for its status,
 * prepares once, pushes changed rows in batches and then pulls page by page; call() carries each
 * request and hands the reply to the next step or to an error handler. A shared Pass holds what
 * belongs to one run, while the pull token and the account it belongs to are kept in the journal.
 * now() lets one pass run at a time and folds requests made meanwhile into a single follow-up. A
 * pass ends by setting a state and calling its finished callback, which leads to passEnded().
 */
#include "sync/icloud.h"

#include "l10n/app_localizations.h"
#include "platform/host_channel.h"
#include "platform/platform.h"
#include "base/guard.h"
#include "sync/sync_journal.h"

#include <QPointer>
#include <QVariantList>
#include <QVariantMap>
#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace kirro {

namespace {

// Milliseconds: soon() waits 2 s, and the regular pass comes every 5 minutes.
constexpr int kSoonMs = 2000;
constexpr int kPeriodMs = 300000;
constexpr double kDefaultRetrySeconds = 30;

// Journal keys that tell which partner and which account the stored token belongs to.
// afterStatus() compares the first two with the present account before anything is pushed.
const QString kSyncedBy = QStringLiteral("syncedBy");
const QString kUser = QStringLiteral("icloudUser");
const QString kToken = QStringLiteral("icloudToken");

// Data of the wrong shape. Thrown inside a step, it is caught by call(), and the pass ends as
// failed.
struct ShapeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Takes only a real bool, because QVariant's own conversion would also turn 1 or the text "no"
// into true.
bool isTrue(const QVariant& v)
{
    return v.typeId() == QMetaType::Bool && v.toBool();
}

bool isText(const QVariant& v)
{
    return v.typeId() == QMetaType::QString;
}

// A reply value that is not a map converts to an empty one, so it simply yields no message.
std::optional<QString> messageOf(const ChannelReply& reply)
{
    const QVariant m = reply.value.toMap().value(QStringLiteral("message"));
    if (m.isNull() || !m.isValid()) return std::nullopt;
    return m.toString();
}

// The host gives the wait in seconds: 2.5 becomes 2500 ms, a missing or unreadable value 30000, -5
// becomes 0, and anything above a day 86400000, which still fits an int.
int retryMs(const ChannelReply& reply)
{
    const QVariant d = reply.value.toMap().value(QStringLiteral("details"));
    bool ok = false;
    double seconds = d.isNull() ? kDefaultRetrySeconds : d.toDouble(&ok);
    // Checked before clamping, because std::clamp would let NaN through unchanged.
    if (!d.isNull() && (!ok || !std::isfinite(seconds))) seconds = kDefaultRetrySeconds;
    // A timer interval is an int; a day is more than any sensible wait.
    seconds = std::clamp(seconds, 0.0, 86400.0);
    return int(std::lround(seconds * 1000));
}

} // namespace

// Works recursively. Signed and unsigned integers keep separate types, so values above the signed
// 64-bit range survive; a JSON kind not listed becomes an invalid variant, as null does.
QVariant toVariant(const OJson& j)
{
    switch (j.type()) {
    case OJson::value_t::null: return QVariant();
    case OJson::value_t::boolean: return QVariant(j.get<bool>());
    case OJson::value_t::number_integer: return QVariant(qint64(j.get<std::int64_t>()));
    case OJson::value_t::number_unsigned: return QVariant(quint64(j.get<std::uint64_t>()));
    case OJson::value_t::number_float: return QVariant(j.get<double>());
    case OJson::value_t::string: return QVariant(fromStd(j.get<std::string>()));
    case OJson::value_t::array: {
        QVariantList list;
        for (const OJson& e : j) list.append(toVariant(e));
        return list;
    }
    case OJson::value_t::object: {
        // QVariantMap sorts by key, so the order of an object's members is not carried over.
        QVariantMap map;
        for (auto it = j.begin(); it != j.end(); ++it) map.insert(fromStd(it.key()), toVariant(it.value()));
        return map;
    }
    default: return QVariant();
    }
}

// The way back from toVariant(). Narrow integers widen to 64 bits, and a type that is not listed
// throws instead of being dropped silently.
OJson fromVariant(const QVariant& v)
{
    // Comes before the switch because a variant without a value can still name a type.
    if (!v.isValid() || v.isNull()) return nullptr;
    switch (v.typeId()) {
    case QMetaType::Bool: return v.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Long: return std::int64_t(v.toLongLong());
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::ULong: return std::uint64_t(v.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float: return v.toDouble();
    case QMetaType::QString: return toStd(v.toString());
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        OJson a = OJson::array();
        for (const QVariant& e : v.toList()) a.push_back(fromVariant(e));
        return a;
    }
    case QMetaType::QVariantMap: {
        OJson o = OJson::object();
        const QVariantMap m = v.toMap();
        for (auto it = m.begin(); it != m.end(); ++it) o[toStd(it.key())] = fromVariant(it.value());
        return o;
    }
    default: throw ShapeError("a value the channel cannot carry: " + std::string(v.typeName() ? v.typeName() : "?"));
    }
}

// The state of one pass, kept alive by the callbacks that capture it.
struct ICloud::Pass {
    // Set on the second attempt after an expired token or a missing zone; the same error then ends
    // the pass instead of looping.
    bool retried = false;
    Done finished;
    QString user;
    // Lines for the user about files and rows left out, gathered over the pages and published by
    // succeed().
    QStringList skipped;
    // The host lost pushes of this machine: every row goes up again once.
    bool resend = false;
    // Allows one extra push per pass, so a host that keeps asking for a resend cannot keep the
    // pass going.
    bool resent = false;
};

ICloud::ICloud(SyncJournal* journal, QObject* parent, QString channel)
    : QObject(parent), journal_(journal), channel_(channel.isEmpty() ? kICloudChannel : std::move(channel))
{
    soonTimer_ = new Timer(kSoonMs, true, [this] { now(); }, this);
    periodicTimer_ = new Timer(kPeriodMs, false, [this] { now(); }, this);
    // The interval is a placeholder: hostError() starts this timer with the wait the host asked
    // for.
    retryTimer_ = new Timer(0, true, [this] { now(); }, this);
}

ICloud::~ICloud()
{
    // An object that was never started must not remove a handler that another one has set on the
    // same channel. After stop() the handler stays, and now() ignores its calls while sync is off.
    if (handlerInstalled_) HostChannels::instance().setHandler(HostChannels::Side::app, channel_, {});
}

// Signals even when the state is the same, since the error, the sync time or the skipped text may
// have changed; callers set those first.
void ICloud::setState(ICloudState state)
{
    state_ = state;
    emit changed();
}

void ICloud::start()
{
    if (enabled_) return;
    enabled_ = true;
    QPointer<ICloud> self(this);
    handlerInstalled_ = true;
    HostChannels::instance().setHandler(HostChannels::Side::app, channel_,
        [self](const QString& method, const QVariant&, ChannelResult reply) {
            // The weak pointer tells whether this object still exists. Methods other than
            // "changed" start nothing but are answered all the same.
            if (self && method == QLatin1String("changed")) self->now();
            if (reply) reply(ChannelReply{});
        });
    periodicTimer_->start();
    // A pass still under way (stopped and started again while a host call
    // ran) goes on and ends in a real state; the badge says it runs.
    if (running_) setState(ICloudState::syncing);
    // With an old pass still running, this queues another to follow it.
    now();
}

// A host call under way is not cancelled. When its reply comes, pushRound() and pullPage() find
// enabled_ false, and the pass ends in the off state.
void ICloud::stop()
{
    if (!enabled_) return;
    enabled_ = false;
    periodicTimer_->stop();
    soonTimer_->stop();
    retryTimer_->stop();
    setState(ICloudState::off);
}

void ICloud::soon()
{
    if (enabled_) soonTimer_->start();
}

// Starts a pass, or asks for one more when one is running, since that one may already be past the
// newest changes. Five calls during a pass still lead to one follow-up. While sync is off, the
// caller is released at once.
void ICloud::now(Done done)
{
    if (!enabled_) {
        if (done) guarded("icloud waiter", done);
        return;
    }
    if (!running_) {
        running_ = true;
        runWaiters_.push_back(std::move(done));
        run(false, [this] { passEnded(); });
        return;
    }
    queued_ = true;
    queuedWaiters_.push_back(std::move(done));
}

void ICloud::passEnded()
{
    running_ = false;
    // Taken out first, because now() below puts the waiter of the next pass into runWaiters_.
    std::vector<Done> finished = std::move(runWaiters_);
    runWaiters_.clear();
    if (queued_) {
        queued_ = false;
        // If sync was turned off meanwhile, now() calls back at once, so the queued callers are
        // not left waiting.
        auto waiting = std::make_shared<std::vector<Done>>(std::move(queuedWaiters_));
        queuedWaiters_.clear();
        // The queued callers resume when the pass that starts now ends.
        now([waiting] {
            for (Done& d : *waiting)
                if (d) guarded("icloud waiter", d);
        });
    }
    // Called last, when the lists and flags are settled, because a waiter may call now() itself.
    for (Done& d : finished)
        if (d) guarded("icloud waiter", d);
}

// Also the way to retry: hostError() calls it with a fresh Pass and the old finished callback,
// while running_ stays true.
void ICloud::run(bool retried, Done finished)
{
    auto pass = std::make_shared<Pass>();
    pass->retried = retried;
    pass->finished = std::move(finished);
    setState(ICloudState::syncing);
    call(pass, QStringLiteral("status"), QVariant(), [this, pass](const QVariant& answer) { afterStatus(pass, answer); });
}

void ICloud::call(const std::shared_ptr<Pass>& pass, const QString& method, const QVariant& args, Next next)
{
    HostChannels::instance().send(HostChannels::Side::app, channel_, method, args, this,
        [this, pass, next = std::move(next)](const ChannelReply& reply) {
            if (reply.error == kNotImplemented) {
                // No iCloud on this host: off until the next start.
                enabled_ = false;
                periodicTimer_->stop();
                setState(ICloudState::off);
                pass->finished();
                return;
            }
            if (!reply.ok()) {
                hostError(pass, reply);
                return;
            }
            // The next step runs in here up to its own request, so an exception from the journal
            // also ends the pass as failed.
            try {
                next(reply.value);
            } catch (...) {
                otherError(pass, std::current_exception());
            }
        });
}

void ICloud::afterStatus(const std::shared_ptr<Pass>& pass, const QVariant& answer)
{
    const QVariantMap status = answer.toMap();
    // A missing account is a state and not an error, so an old error text is cleared. An answer
    // that is not a map has no status and ends here too.
    if (status.value(QStringLiteral("status")).toString() != QLatin1String("available")) {
        error_.reset();
        setState(enabled_ ? ICloudState::noAccount : ICloudState::off);
        pass->finished();
        return;
    }
    const QVariant user = status.value(QStringLiteral("user"));
    pass->user = user.isNull() ? QString() : user.toString();
    // Ties the journal to the present account before the first push; runs at once, or after the
    // host has prepared.
    auto adopt = [this, pass] {
        const QString user = pass->user;
        if (journal_->meta(kSyncedBy) != QStringLiteral("icloud") || journal_->meta(kUser) != user) {
            // A first start, a switch from the server or another account:
            // everything goes up again and the pull starts over.
            journal_->markAllDirty();
            journal_->setMeta(kToken, QString());
            // The values compared above are written after the dirty marks and the token reset. If
            // one of those throws, the mismatch remains and the next pass does it all again.
            journal_->setMeta(kUser, user);
            journal_->setMeta(kSyncedBy, QStringLiteral("icloud"));
        }
        journal_->save();
        pushRound(pass, 0);
    };
    // Asked once per object, and again after hostError() has cleared the flag for a missing zone.
    // The flag is set only when the host has answered without an error.
    if (!prepared_) {
        call(pass, QStringLiteral("prepare"), QVariant(), [this, adopt](const QVariant&) {
            prepared_ = true;
            adopt();
        });
        return;
    }
    adopt();
}

// Pushes one batch and calls itself for the next until nothing is dirty. The round limit keeps a
// steady flow of edits from holding off the pull; rows beyond it stay dirty for a later pass.
void ICloud::pushRound(const std::shared_ptr<Pass>& pass, int round)
{
    if (!enabled_ || round >= kMaxPushRounds) {
        pullPage(pass);
        return;
    }
    const QList<OJson> rows = journal_->dirty(kPushLimit);
    if (rows.isEmpty()) {
        pullPage(pass);
        return;
    }
    QVariantList list;
    list.reserve(rows.size());
    for (const OJson& r : rows) list.append(toVariant(r));
    call(pass, QStringLiteral("push"), QVariantMap{{QStringLiteral("rows"), list}}, [this, pass, rows, round](const QVariant&) {
        // Marked only when the host has taken them, so a failed push leaves the rows to go up
        // again.
        journal_->pushed(rows);
        pushRound(pass, round + 1);
    });
}

// Fetches the page after the stored token and applies it, then goes on to another page, a resend
// or the end of the pass.
void ICloud::pullPage(const std::shared_ptr<Pass>& pass)
{
    // Stopped between pages: the token of the last finished page is kept, so a later start can go
    // on from there.
    if (!enabled_) {
        succeed(pass);
        return;
    }
    const QString token = journal_->meta(kToken).value_or(QString());
    // An empty text in the journal stands for no token, which the host receives as null.
    const QVariant sent = token.isEmpty() ? QVariant() : QVariant(token);
    call(pass, QStringLiteral("pull"), QVariantMap{{QStringLiteral("token"), sent}}, [this, pass](const QVariant& answer) {
        if (answer.typeId() != QMetaType::QVariantMap) throw ShapeError("the pull answer is not a map");
        const QVariantMap page = answer.toMap();
        const QVariant rowsValue = page.value(QStringLiteral("rows"));
        if (rowsValue.typeId() != QMetaType::QVariantList && rowsValue.typeId() != QMetaType::QStringList)
            throw ShapeError("the pull answer has no row list");
        // A row that is not a JSON object is left out like one the journal
        // cannot take; the rest of the page goes in.
        const QVariantList texts = rowsValue.toList();
        QList<OJson> rows;
        // Maps a position in rows back to one in the page. Texts good, bad, good give at = 0, 2
        // and left = 1; if the journal then refuses row 1, left gains at[1], which is 2.
        QList<qsizetype> at;
        QList<qsizetype> left;
        rows.reserve(texts.size());
        for (qsizetype i = 0; i < texts.size(); ++i) {
            std::optional<OJson> row;
            if (isText(texts[i])) {
                try {
                    row = parseJson(texts[i].toString().toUtf8());
                } catch (const JsonError&) {
                }
            }
            if (!row || !row->is_object()) {
                left << i;
                continue;
            }
            rows.append(std::move(*row));
            at << i;
        }
        const QVariant next = page.value(QStringLiteral("token"));
        // Checked before the journal takes the rows, so a page without a usable token changes
        // nothing.
        if (!isText(next)) throw ShapeError("the pull answer has no token text");
        for (qsizetype k : journal_->pull(rows)) left << at.value(k);
        noteSkipped(pass, page, left);
        // Before the token that says it was done is kept.
        if (isTrue(page.value(QStringLiteral("resend")))) {
            journal_->markAllDirty();
            pass->resend = true;
        }
        // Moves on only after the page's rows are in the journal; the other way round, a failure
        // in between would skip them for good.
        journal_->setMeta(kToken, next.toString());
        // An empty page says nothing about what is left; only more does.
        if (isTrue(page.value(QStringLiteral("more")))) {
            pullPage(pass);
        } else if (pass->resend && !pass->resent) {
            // The extra push waits for the last page and starts its rounds at 0. If the pull after
            // it asks for a resend again, the pass ends and the rows stay dirty for the next one.
            pass->resent = true;
            pushRound(pass, 0);
        } else {
            succeed(pass);
        }
    });
}

// Turns what a page left out into lines for the user: whole files first, then the number of rows
// per file.
void ICloud::noteSkipped(const std::shared_ptr<Pass>& pass, const QVariantMap& page, const QList<qsizetype>& rowsLeft)
{
    const AppLocalizations& m = l10n();
    auto from = [&m](const QVariantMap& file) {
        const QString device = file.value(QStringLiteral("device")).toString().trimmed();
        return device.isEmpty() ? m.syncFolderAnotherDevice() : device;
    };
    for (const QVariant& v : page.value(QStringLiteral("skipped")).toList()) {
        const QVariantMap file = v.toMap();
        const QString reason = file.value(QStringLiteral("reason")).toString();
        // A reason not named here gets the text of the last branch.
        const QString why = reason == u"notPlain"   ? m.syncFolderNotPlain()
                          : reason == u"tooLarge"   ? m.fileTooLarge()
                          : reason == u"notArrived" ? m.syncFolderNotArrived()
                                                    : m.syncFolderNotJournal();
        const QString line = m.syncFolderSkippedFile(file.value(QStringLiteral("file")).toString(), from(file), why);
        // Several pages may report the same file, which is then listed once.
        if (!pass->skipped.contains(line)) pass->skipped << line;
    }
    if (rowsLeft.isEmpty()) return;
    // Rows come in runs, one run per file, in the order "sources" lists them.
    QList<std::pair<QVariantMap, int>> counts;
    const QVariantList sources = page.value(QStringLiteral("sources")).toList();
    // Sources of 3 and 2 rows cover positions 0 to 2 and 3 to 4. With 1, 4 and 6 left out, each
    // file counts one, and 6 lies past both ranges.
    qsizetype start = 0;
    for (const QVariant& v : sources) {
        const QVariantMap file = v.toMap();
        const qsizetype end = start + file.value(QStringLiteral("rows")).toLongLong();
        int n = 0;
        for (qsizetype i : rowsLeft)
            if (i >= start && i < end) ++n;
        if (n > 0) counts.append({file, n});
        start = end;
    }
    // Rows that no source accounts for are reported under "?"; without a source list that is all
    // of them.
    int unplaced = 0;
    for (qsizetype i : rowsLeft)
        if (i >= start) ++unplaced;
    if (unplaced > 0) counts.append({QVariantMap{{QStringLiteral("file"), QStringLiteral("?")}}, unplaced});
    for (const auto& [file, n] : counts)
        pass->skipped << m.syncFolderSkippedRows(n, file.value(QStringLiteral("file")).toString(), from(file));
}

void ICloud::succeed(const std::shared_ptr<Pass>& pass)
{
    lastSync_ = kirro::now();
    error_.reset();
    // When this pass left nothing out, the text of an earlier one stays.
    if (!pass->skipped.isEmpty()) skipped_ = pass->skipped.join(QLatin1Char('\n'));
    // Also reached after stop(), where the state has to remain off.
    setState(enabled_ ? ICloudState::idle : ICloudState::off);
    pass->finished();
}

// Turns the host's error code into a state. An expired token and a missing zone are repaired and
// tried once more in a new pass; a code not listed ends as failed with the host's message.
void ICloud::hostError(const std::shared_ptr<Pass>& pass, const ChannelReply& reply)
{
    error_ = messageOf(reply);
    const QString& code = reply.error;
    ICloudState next = ICloudState::failed;
    try {
        if (code == QLatin1String("noAccount")) {
            next = ICloudState::noAccount;
        } else if (code == QLatin1String("tokenExpired") && !pass->retried) {
            // Without a token the pull starts over, while rows already pushed stay clean.
            journal_->setMeta(kToken, QString());
            run(true, pass->finished);
            return;
        } else if (code == QLatin1String("zoneNotFound") && !pass->retried) {
            prepared_ = false;
            // Makes afterStatus() see a mismatch, so it marks every row dirty and resets the
            // token: a newly prepared zone needs all of them again.
            journal_->setMeta(kSyncedBy, QString());
            run(true, pass->finished);
            return;
        } else if (code == QLatin1String("network")) {
            next = ICloudState::offline;
        } else if (code == QLatin1String("retry")) {
            retryTimer_->stop();
            // Replaces a retry still pending; once sync is stopped, none is set.
            if (enabled_) retryTimer_->start(retryMs(reply));
            next = ICloudState::offline;
        } else if (code == QLatin1String("full")) {
            error_ = hostSystem() == HostSystem::mac ? l10n().syncIcloudFull() : l10n().syncFolderFull();
        }
    } catch (...) {
        // Writing to the journal can throw while an error is being handled; the pass must still
        // end, or running_ would stay true.
        otherError(pass, std::current_exception());
        return;
    }
    // Stopped meanwhile: the bridge is off whatever the host said.
    setState(enabled_ ? next : ICloudState::off);
    pass->finished();
}

// Rethrowing is how the text is got out of an exception pointer. No retry is set here, so the next
// attempt comes from the periodic timer or another call to now().
void ICloud::otherError(const std::shared_ptr<Pass>& pass, std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        error_ = QString::fromUtf8(e.what());
    } catch (...) {
        error_ = QStringLiteral("unknown error");
    }
    setState(enabled_ ? ICloudState::failed : ICloudState::off);
    pass->finished();
}

} // namespace kirro
