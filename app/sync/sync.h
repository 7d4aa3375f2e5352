#pragma once
// Sync with the maker's server: the pass (push dirty rows, pull newer ones),
// its triggers, the sign-in state, the account operations, the live socket
// and the browser sign-in. While no one is signed in, every request goes to
// the iCloud bridge.

#include "base/clock.h"
#include "base/json.h"
#include "sync/api.h"
#include "sync/sync_bridge.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QNetworkAccessManager;
class QWebSocket;

namespace kirro {

class SyncJournal;
class SignInListener;
class Store;

enum class SyncState { signedOut, idle, syncing, offline, failed };

// A CSV file for the import.
struct CsvFile {
    QString name;
    QString csv;
};

class Sync : public QObject {
    Q_OBJECT
public:
    using TokenGetter = std::function<std::optional<QString>()>;
    using TokenSetter = std::function<void(const QString&)>;
    using ServerGetter = std::function<QString()>;
    // False when no browser could be opened.
    using Opener = std::function<bool(const QUrl&)>;
    using Done = std::function<void()>;
    using Failable = std::function<void(std::exception_ptr)>;
    using JsonResult = std::function<void(std::exception_ptr, OJson)>;
    using ListResult = std::function<void(std::exception_ptr, std::vector<OJson>)>;
    using SignInResult = std::function<void(std::optional<QString>)>;

    // bridge may be null (no iCloud): signed out then does nothing.
    Sync(QString deviceName, SyncBridge* bridge, TokenGetter tokenGetter, ServerGetter server, SyncJournal* journal,
        TokenSetter tokenSetter, QObject* parent = nullptr);
    // Syncs the Store's journal.
    Sync(QString deviceName, SyncBridge* bridge, TokenGetter tokenGetter, ServerGetter server, Store& store,
        TokenSetter tokenSetter, QObject* parent = nullptr);
    ~Sync() override;

    const std::optional<QString>& token() const { return token_; }
    SyncState state() const { return state_; }
    const std::optional<QDateTime>& lastSync() const { return lastSync_; }
    const std::optional<QString>& error() const { return error_; }
    const std::optional<QString>& email() const { return email_; }
    const QString& deviceName() const { return deviceName_; }
    // Pulled rows that could not be applied and were passed over.
    int skippedRows() const { return skippedRows_; }

    void setOpener(Opener opener) { opener_ = std::move(opener); }
    void setHttpLimits(HttpLimits limits) { limits_ = limits; }

    void start();
    void soon();
    // Runs a pass or joins the one queued; done is called when it has ended.
    void now(Done done = {});

    // JSON request with the rule that a 401 signs out.
    void api(const QByteArray& method, const QString& path, const std::optional<OJson>& body, JsonResult done);
    void devices(ListResult done);
    void removeDevice(const QString& id, Failable done);
    void connections(ListResult done);
    void disconnect(const QString& id, Failable done);
    void signOut(Done done = {});
    void deleteAccount(Failable done);
    void importCsv(const std::vector<CsvFile>& files, bool dryRun, JsonResult done);

    // The browser sign-in. done gets nothing on success, else the message to
    // show. Throws when the loopback listener cannot be opened.
    void signIn(SignInResult done);
    // A sign-in waiting for the browser: the address the browser was sent
    // to (for the user to open by hand), and whether opening it failed.
    struct SignInWait {
        QUrl address;
        bool browserFailed = false;
    };
    const std::optional<SignInWait>& signInWait() const { return signInWait_; }
    // Ends a waiting sign-in as cancelled; nothing without one.
    void cancelSignIn();
    // Opens an address in the default browser; false when none opened.
    static bool openInBrowser(const QUrl& url);
    // 32 lowercase hex digits from 16 secure random bytes.
    static QString randomState();
    static QString html(const QString& text);

    // The live socket's address for a server base address.
    static QUrl liveUrl(const QString& base);
    // Seconds before the next live connection after a failed one.
    static int reconnectDelaySeconds(int attempt);
    bool liveOpen() const;
    bool reconnectPending() const;

signals:
    void changed();

private:
    friend class SignInListener;
    void call(const QByteArray& method, const QString& path, const std::optional<OJson>& body, JsonResult done);
    // call() with the body already written.
    void send(const QByteArray& method, const QString& path, std::optional<QByteArray> bytes, JsonResult done);
    void setState(SyncState state);
    void notify() { emit changed(); }
    void signedIn(const QString& token);
    void forget();
    void signedOutByServer();
    void me();
    void run();
    struct PushPass;
    // Sends pages until pagesAhead() are out or none is left; once the
    // last is answered and none is left, goes on to pull.
    void pushMore(const std::shared_ptr<PushPass>& pass);
    void pullPage(quint64 session);
    struct PullAnswer;
    std::shared_ptr<PullAnswer> askPullPage(const QString& cursor);
    void pulled(quint64 session, std::shared_ptr<PullAnswer> page);
    void passFailed(quint64 session, std::exception_ptr error);
    void passEnded();
    void connectLive(int attempt = 0);
    void reconnect(int attempt);
    void dropSocket();
    QString server() const;
    QByteArray bearer() const;
    QNetworkAccessManager* network();

    QString deviceName_;
    SyncBridge* bridge_;
    TokenGetter tokenGetter_;
    ServerGetter serverGetter_;
    std::unique_ptr<SyncJournal> ownJournal_;
    SyncJournal* journal_;
    TokenSetter tokenSetter_;
    Opener opener_;
    HttpLimits limits_;
    // One client for every request: a pass is hundreds of requests, and a
    // client each cost a network thread and a new connection apiece.
    QNetworkAccessManager* network_ = nullptr;
    QPointer<SignInListener> signInListener_;
    std::optional<SignInWait> signInWait_;

    std::optional<QString> token_;
    // Changes with every sign-in and sign-out, so answers that arrive for an
    // earlier session are dropped.
    quint64 session_ = 0;
    SyncState state_ = SyncState::signedOut;
    std::optional<QDateTime> lastSync_;
    std::optional<QString> error_;
    std::optional<QString> email_;
    int skippedRows_ = 0;

    Timer* soonTimer_;
    Timer* periodicTimer_;
    Timer* reconnectTimer_;
    Timer* liveOpenTimer_;
    Timer* pingTimer_;

    bool running_ = false;
    std::vector<Done> runWaiters_;
    bool queued_ = false;
    std::vector<Done> queuedWaiters_;

    QPointer<QWebSocket> socket_;
    bool socketOpen_ = false;
    int liveAttempt_ = 0;
};

} // namespace kirro
