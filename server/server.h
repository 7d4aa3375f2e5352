#pragma once
// kirro-server's HTTP side: the JSON endpoints the app calls, the live
// socket, the browser sign-in page and the CSV import, over Qt's HTTP server
// and Qt WebSockets. Everything runs on one thread; a request is answered
// only after what it stored is committed.

#include "server_db.h"
#include "server_limits.h"

#include <QAbstractHttpServer>
#include <QHash>
#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWebSocket;

namespace kirro::server {

class ChatDesk;
class Workers;

// The largest request body taken; a larger one is answered 413.
inline constexpr qsizetype kMaxBody = 8 * 1024 * 1024;

// Why a wire row cannot be stored, or nothing when it can: the journal's own
// check of what it pulls. On success the row is replaced by its canonical
// form (the wire row's keys in order, flags as 0 or 1, nothing else).
std::optional<std::string> checkRow(OJson& row);

class Server : public QAbstractHttpServer {
    Q_OBJECT
public:
    explicit Server(std::unique_ptr<ServerDb> db, QObject* parent = nullptr);
    ~Server() override;

    // Listens through a Listener with the limits from the environment;
    // the port, or 0 when it cannot listen.
    quint16 listen(const QHostAddress& address, quint16 port);
    // Stops taking connections; the open ones are still answered.
    void stopListening();
    const Limits& limits() const { return limits_; }

    ServerDb& db() { return *db_; }
    // Live sockets open on this process.
    int liveCount() const;
    // Keeps rows by last writer wins, as a push does, and tells the
    // account's live sockets but exceptDevice's once it committed; how many
    // were kept. alongside: as ServerDb::push's.
    int keep(const QString& account, const std::vector<OJson>& rows, const QString& exceptDevice,
        const std::function<void(qint64 lastSeq)>& alongside = {});

    // Failed sign-ins allowed per address and per e-mail within the window
    // before further tries are refused for a while.
    static constexpr int kFailuresAllowed = 5;
    // Tries of one key within the window, and until when it is refused.
    struct Failures {
        int count = 0;
        qint64 since = 0;
        qint64 lockedUntil = 0;
    };

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    struct Answer;
    Answer route(const QHttpServerRequest& request);
    Answer api(const QHttpServerRequest& request, const QStringList& path);
    Answer signInPage(const QHttpServerRequest& request);
    Answer signInPost(const QHttpServerRequest& request);
    Answer importCsv(const QHttpServerRequest& request, const Device& device, const OJson& body);
    Answer avatar(const QHttpServerRequest& request, const QStringList& path, const QString& account);
    // The assistant (server_chat.cpp); a turn is answered when it ends.
    Answer chat(const QStringList& path, const Device& device, const OJson& body);
    // Runs work on the pool and answers the asking socket with what then
    // makes of it, back on this thread; a busy pool is answered 503 at once.
    Answer offload(std::function<void()> work, std::function<Answer(std::exception_ptr)> then, Answer busy);
    // Writes an answer made after its request was routed, if the asker is
    // still there.
    void sendLater(const QPointer<QTcpSocket>& socket, const Answer& answer);
    void acceptLive();
    // Tells the account's live sockets, other than those of exceptToken.
    void tell(const QString& account, const QString& exceptToken);
    void closeLive(const QString& account, const QString& token = {});
    void onNotice(const QString& payload);

    // Sign-in failures by "ip:<address>" and "email:<address>".
    std::optional<qint64> lockedFor(const QStringList& keys);
    void failed(const QStringList& keys);
    // Whether the failures and the tries still being checked of one of keys
    // reach the allowance.
    bool guessing(const QStringList& keys);

    struct Live {
        QPointer<QWebSocket> socket;
        QString account;
        QString token;
    };

    std::unique_ptr<ServerDb> db_;
    std::unique_ptr<ChatDesk> chat_;
    // The socket of the request being routed.
    QPointer<QTcpSocket> asking_;
    QString process_;
    std::vector<Live> live_;
    QHash<QString, Failures> failures_;
    // Sign-ups by "ip:<address>", counted as failures are.
    QHash<QString, Failures> signUps_;
    // Sign-ins and sign-ups whose password is being hashed, by the keys of
    // failures_.
    QHash<QString, int> checking_;
    Limits limits_;
    std::unique_ptr<Workers> workers_;
};

} // namespace kirro::server
