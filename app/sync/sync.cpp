/*
 * Syncs the journal with the server over HTTP while a token is held, and hands start, soon and now
 * to the bridge while there is none. One pass runs at a time: now() starts it or queues the
 * caller, and passEnded() releases the waiters and starts the queued pass. Signing in and
 * forgetting the token both raise session_, and requests compare it with the value they were sent
 * under, so a late answer cannot change a newer session. Requests go through send(), which turns
 * failures into exception pointers; api() adds the sign-out on a refused token.
 */
#include "sync/sync.h"

#include "base/guard.h"
#include "base/json_large.h"
#include "sync/store_journal.h"
#include "sync/sync_texts.h"

#include <QNetworkAccessManager>
#include <QWebSocket>

namespace kirro {

namespace {

constexpr int kSoonMs = 2000;
constexpr int kPeriodMs = 300000;

// The token setter is given an empty string on sign-out, so an empty stored token has to read as
// no token.
std::optional<QString> nonEmpty(std::optional<QString> s)
{
    if (s && s->isEmpty()) return std::nullopt;
    return s;
}

} // namespace

Sync::Sync(QString deviceName, SyncBridge* bridge, TokenGetter tokenGetter, ServerGetter server, SyncJournal* journal,
    TokenSetter tokenSetter, QObject* parent)
    : QObject(parent),
      deviceName_(std::move(deviceName)),
      bridge_(bridge),
      tokenGetter_(std::move(tokenGetter)),
      serverGetter_(std::move(server)),
      journal_(journal),
      tokenSetter_(std::move(tokenSetter)),
      opener_(&Sync::openInBrowser)
{
    soonTimer_ = new Timer(kSoonMs, true, [this] { now(); }, this);
    periodicTimer_ = new Timer(kPeriodMs, false, [this] { now(); }, this);
    reconnectTimer_ = new Timer(this);
    liveOpenTimer_ = new Timer(this);
    pingTimer_ = new Timer(this);

    token_ = tokenGetter_ ? nonEmpty(tokenGetter_()) : std::nullopt;
    state_ = token_ ? SyncState::idle : SyncState::signedOut;
    // A null journal gets no hook here; the constructor that takes a Store sets it once its own
    // journal exists.
    if (journal_) journal_->setOnSaved([this] { soon(); });
}

Sync::Sync(QString deviceName, SyncBridge* bridge, TokenGetter tokenGetter, ServerGetter server, Store& store,
    TokenSetter tokenSetter, QObject* parent)
    : Sync(std::move(deviceName), bridge, std::move(tokenGetter), std::move(server), nullptr, std::move(tokenSetter), parent)
{
    ownJournal_ = std::make_unique<StoreJournal>(store);
    journal_ = ownJournal_.get();
    journal_->setOnSaved([this] { soon(); });
}

Sync::~Sync()
{
    // The hook captures this, and a journal passed in from outside can outlive this object, so the
    // hook goes first.
    if (journal_) journal_->setOnSaved({});
    dropSocket();
    // Open requests end here, before the client they run on goes and while
    // nothing they call back into has gone yet; they call back no one.
    qDeleteAll(findChildren<HttpExchange*>(Qt::FindDirectChildrenOnly));
}

QString Sync::server() const
{
    return serverGetter_ ? serverGetter_() : QString();
}

QByteArray Sync::bearer() const
{
    return "Bearer " + token_.value_or(QString()).toUtf8();
}

QNetworkAccessManager* Sync::network()
{
    if (!network_) {
        network_ = new QNetworkAccessManager(this);
        // Redirects are not followed, so the bearer token is not carried on to another address; a
        // 3xx status comes back as the answer.
        network_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }
    return network_;
}

void Sync::setState(SyncState state)
{
    state_ = state;
    notify();
}

void Sync::start()
{
    if (!token_) {
        if (bridge_) bridge_->start();
        return;
    }
    // The bridge stops before the first server pass, so that the two do not work on the same rows
    // side by side.
    if (bridge_) bridge_->stop();
    periodicTimer_->start();
    now();
    connectLive();
    me();
}

void Sync::soon()
{
    if (!token_) {
        if (bridge_) bridge_->soon();
        return;
    }
    soonTimer_->start();
}

// A caller that arrives during a pass waits for the next one, since the running pass may already
// have read the rows it cares about. With calls A, B and C in a row, A starts a pass, and B and C
// share the second. An empty done is queued too and skipped when the waiters are called.
void Sync::now(Done done)
{
    if (!token_) {
        if (bridge_)
            bridge_->now(std::move(done));
        else if (done)
            done();
        return;
    }
    if (!running_) {
        running_ = true;
        runWaiters_.push_back(std::move(done));
        run();
        return;
    }
    queued_ = true;
    queuedWaiters_.push_back(std::move(done));
}

void Sync::passEnded()
{
    // The flag and the list are reset before anything is called, because a waiter may call now()
    // again and must find a clean state.
    running_ = false;
    std::vector<Done> finished = std::move(runWaiters_);
    runWaiters_.clear();
    if (queued_) {
        queued_ = false;
        std::vector<Done> waiting = std::move(queuedWaiters_);
        queuedWaiters_.clear();
        // The queued callers resume when the pass that starts now ends.
        auto shared = std::make_shared<std::vector<Done>>(std::move(waiting));
        // The queued pass starts before the finished waiters are told. If the token went away in
        // the meantime, now() passes this combined waiter to the bridge, so the queued callers
        // still hear back.
        now([shared] {
            for (Done& d : *shared)
                if (d) guarded("sync waiter", d);
        });
    }
    for (Done& d : finished)
        if (d) guarded("sync waiter", d);
}

void Sync::signedIn(const QString& token)
{
    // A socket or reconnect left from an earlier session must not survive.
    dropSocket();
    reconnectTimer_->stop();
    // Raised before the new token is stored, so answers to requests sent with the old one no
    // longer count.
    ++session_;
    token_ = token;
    if (tokenSetter_) tokenSetter_(token);
    if (journal_) {
        // The cursor returns to 0 and every row becomes dirty, so nothing the journal remembers
        // from an earlier session or from the bridge holds rows back. This must come before
        // start(), which begins a pass at once.
        journal_->setMeta(QStringLiteral("cursor"), QStringLiteral("0"));
        journal_->setMeta(QStringLiteral("syncedBy"), QStringLiteral("server"));
        journal_->markAllDirty();
    }
    setState(SyncState::idle);
    start();
}

void Sync::forget()
{
    ++session_;
    token_.reset();
    if (tokenSetter_) tokenSetter_(QString());
    email_.reset();
    periodicTimer_->stop();
    soonTimer_->stop();
    reconnectTimer_->stop();
    dropSocket();
    setState(SyncState::signedOut);
    // The token is already gone here, so later calls of soon() and now() reach the bridge as well.
    if (bridge_) bridge_->start();
}

void Sync::signedOutByServer()
{
    forget();
    // Set after forget(), which has already notified about the state, so the text needs a
    // notification of its own.
    error_ = synctext::signedOutByServer();
    notify();
}

void Sync::call(const QByteArray& method, const QString& path, const std::optional<OJson>& body, JsonResult done)
{
    std::optional<QByteArray> bytes;
    if (body) bytes = dumpLargeJson(*body);
    send(method, path, std::move(bytes), std::move(done));
}

void Sync::send(const QByteArray& method, const QString& path, std::optional<QByteArray> bytes, JsonResult done)
{
    // The address is asked for on each request, so a changed server counts from the next one.
    const QUrl url(server() + path);
    HttpExchange::send(
        network(), this, method, url, bearer(), bytes,
        [done = std::move(done)](std::exception_ptr error, int status, QByteArray answer) {
            if (error) {
                done(error, OJson());
                return;
            }
            OJson result;
            try {
                result = readAnswer(status, answer);
            } catch (...) {
                done(std::current_exception(), OJson());
                return;
            }
            // Called outside the try, so an exception thrown by done itself is not caught above
            // and does not make done run twice.
            done(nullptr, std::move(result));
        },
        limits_);
}

// A refused token signs out only if the session is still the one the request was sent in. Sent in
// session 4 and refused after a new sign-in made it 5, the request leaves the new token alone. In
// either case done gets the error, after any sign-out.
void Sync::api(const QByteArray& method, const QString& path, const std::optional<OJson>& body, JsonResult done)
{
    QPointer<Sync> self(this);
    const quint64 session = session_;
    call(method, path, body, [self, session, done = std::move(done)](std::exception_ptr error, OJson answer) {
        guarded("sync request", [&] {
            if (error && self && session == self->session_) {
                try {
                    std::rethrow_exception(error);
                } catch (const Unauthorized&) {
                    self->signedOutByServer();
                } catch (...) {
                }
            }
            done(error, std::move(answer));
        });
    });
}

void Sync::me()
{
    const quint64 session = session_;
    call("GET", QStringLiteral("/v1/me"), std::nullopt, [this, session](std::exception_ptr error, OJson answer) {
        guarded("sync me", [&] {
            // An answer from an earlier session is dropped whole, or it could show the old
            // account's email under the new one.
            if (session != session_) return;
            if (error) {
                try {
                    std::rethrow_exception(error);
                } catch (const Unauthorized&) {
                    signedOutByServer();
                } catch (...) {
                }
                return;
            }
            // A missing or null email clears the stored one; a value of another type leaves it as
            // it was, without a notification.
            auto it = answer.find("email");
            if (it == answer.end() || it->is_null())
                email_.reset();
            else if (it->is_string())
                email_ = fromStd(it->get<std::string>());
            else
                return;
            notify();
        });
    });
}

namespace {

// The answer's `key` as a list of objects, or an AnswerError.
std::vector<OJson> objectList(const OJson& answer, const char* key)
{
    auto it = answer.find(key);
    if (it == answer.end() || !it->is_array()) throw AnswerError(std::string("The server's answer has no list ") + key);
    std::vector<OJson> out;
    // One element that is not an object fails the whole list, so callers never get a shortened
    // one.
    for (const OJson& e : *it) {
        if (!e.is_object()) throw AnswerError(std::string("The server's list ") + key + " holds a non-object");
        out.push_back(e);
    }
    return out;
}

} // namespace

void Sync::devices(ListResult done)
{
    api("GET", QStringLiteral("/v1/tokens"), std::nullopt, [done = std::move(done)](std::exception_ptr error, OJson answer) {
        if (error) return done(error, {});
        std::vector<OJson> list;
        try {
            list = objectList(answer, "tokens");
        } catch (...) {
            return done(std::current_exception(), {});
        }
        done(nullptr, std::move(list));
    });
}

void Sync::connections(ListResult done)
{
    api("GET", QStringLiteral("/v1/connections"), std::nullopt,
        [done = std::move(done)](std::exception_ptr error, OJson answer) {
            if (error) return done(error, {});
            std::vector<OJson> list;
            try {
                list = objectList(answer, "connections");
            } catch (...) {
                return done(std::current_exception(), {});
            }
            done(nullptr, std::move(list));
        });
}

namespace {
// DELETE <collection>/<id>, the id percent-encoded as one path segment.
void deleteById(Sync& sync, const QString& collection, const QString& id, Sync::Failable done)
{
    QByteArray segment;
    // An id that pathSegment() rejects is reported through done before this returns, and no
    // request is sent.
    try {
        segment = pathSegment(id);
    } catch (...) {
        done(std::current_exception());
        return;
    }
    sync.api("DELETE", collection + QString::fromLatin1(segment), std::nullopt,
             [done = std::move(done)](std::exception_ptr error, OJson) { done(error); });
}
} // namespace

void Sync::removeDevice(const QString& id, Failable done)
{
    deleteById(*this, QStringLiteral("/v1/tokens/"), id, std::move(done));
}

void Sync::disconnect(const QString& id, Failable done)
{
    deleteById(*this, QStringLiteral("/v1/connections/"), id, std::move(done));
}

void Sync::signOut(Done done)
{
    if (!token_) {
        forget();
        if (done) done();
        return;
    }
    QPointer<Sync> self(this);
    const quint64 session = session_;
    // The token is kept until the answer comes, because the request needs it for its header. The
    // outcome is ignored, and a sign-in made in the meantime stays in place, though done still
    // runs.
    auto finish = [self, session, done = std::move(done)] {
        guarded("sync sign-out", [&] {
            if (self && session == self->session_) self->forget();
            if (done) done();
        });
    };
    try {
        // Goes through call() and not api(), so a token the server already refuses ends as a plain
        // sign-out without the error text. The lambda holds a copy of finish, which leaves the
        // original usable in the catch.
        call("DELETE", QStringLiteral("/v1/tokens/current"), std::nullopt,
            [finish](std::exception_ptr, OJson) { finish(); });
    } catch (...) {
        // Signing out always succeeds here, also when the request cannot start.
        finish();
    }
}

void Sync::deleteAccount(Failable done)
{
    QPointer<Sync> self(this);
    const quint64 session = session_;
    api("DELETE", QStringLiteral("/v1/account"), std::nullopt,
        [self, session, done = std::move(done)](std::exception_ptr error, OJson) {
            // The token is forgotten only after the server confirms; on other failures than a
            // refused token the user stays signed in.
            if (!error && self && session == self->session_) self->forget();
            done(error);
        });
}

void Sync::importCsv(const std::vector<CsvFile>& files, bool dryRun, JsonResult done)
{
    OJson list = OJson::array();
    for (const CsvFile& f : files) list.push_back(OJson{{"name", toStd(f.name)}, {"csv", toStd(f.csv)}});
    OJson body{{"files", std::move(list)}};
    const QString path = dryRun ? QStringLiteral("/v1/import?dry_run=1") : QStringLiteral("/v1/import");
    QPointer<Sync> self(this);
    api("POST", path, body, [self, dryRun, done = std::move(done)](std::exception_ptr error, OJson answer) {
        if (error) {
            try {
                std::rethrow_exception(error);
            } catch (const ApiError& e) {
                // An error answer that lists "errors" reaches done as a normal result, so callers
                // must look for that key and not rely on the null error alone.
                if (e.body().contains("errors")) return done(nullptr, e.body());
                return done(error, OJson());
            } catch (...) {
                return done(error, OJson());
            }
        }
        auto ok = answer.find("ok");
        // After a real import, done waits for a full pass so that the imported rows can arrive
        // first; if one is already running, it waits for the one after. Done carries no error, so
        // the import counts as successful even when that pass fails.
        if (!dryRun && ok != answer.end() && ok->is_boolean() && ok->get<bool>() && self) {
            self->now([done, answer] { done(nullptr, answer); });
            return;
        }
        done(nullptr, std::move(answer));
    });
}

} // namespace kirro
