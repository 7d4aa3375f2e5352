// The live socket: any message from the server runs a pass at once; a lost
// or failed connection is tried again after a growing wait.

#include "base/guard.h"
#include "sync/sync.h"

#include <QNetworkRequest>
#include <QWebSocket>
#include <algorithm>

namespace kirro {

namespace {

constexpr int kLiveOpenMs = 15000;
constexpr int kPingMs = 30000;

} // namespace

// Only scheme, path, query and fragment are replaced, so host and port survive: an https base on
// port 8443 becomes wss on port 8443 with the path /v1/sync/live. Any scheme other than https
// gives ws.
QUrl Sync::liveUrl(const QString& base)
{
    QUrl url(base);
    url.setScheme(url.scheme() == u"https" ? QStringLiteral("wss") : QStringLiteral("ws"));
    url.setPath(QStringLiteral("/v1/sync/live"));
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

int Sync::reconnectDelaySeconds(int attempt)
{
    // The wait doubles from 5 s: attempts 0, 1 and 2 give 5, 10 and 20 s, and attempt 6 would give
    // 320 but is cut to 300. The clamp keeps the shift in range however high the count climbs.
    return std::min(5 * (1 << std::clamp(attempt, 0, 6)), 300);
}

bool Sync::liveOpen() const
{
    return socket_ && socketOpen_;
}

bool Sync::reconnectPending() const
{
    return reconnectTimer_->isActive();
}

void Sync::dropSocket()
{
    liveOpenTimer_->stop();
    pingTimer_->stop();
    socketOpen_ = false;
    if (QWebSocket* s = socket_) {
        socket_ = nullptr;
        // Its late signals must not reach the next socket's state.
        s->disconnect(this);
        s->abort();
        // Deleted later, not here, because this can run inside one of the socket's own signals.
        s->deleteLater();
    }
}

void Sync::connectLive(int attempt)
{
    // A socket that is still connecting also counts, so a repeated call never opens a second one.
    if (!token_ || socket_) return;
    reconnectTimer_->stop();
    const QUrl url = liveUrl(server());
    if (!url.isValid() || url.host().isEmpty()) {
        // An address without a host counts as a failed attempt; server() is asked again on the
        // next try.
        reconnect(attempt);
        return;
    }
    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    socket_ = socket;
    socketOpen_ = false;
    liveAttempt_ = attempt;

    liveOpenTimer_->setSingleShot(true);
    liveOpenTimer_->setCallback([this, socket] {
        // A socket that has neither opened nor failed within 15 s is given up like a failed one.
        if (socket_ == socket && !socketOpen_) reconnect(liveAttempt_);
    });
    liveOpenTimer_->start(kLiveOpenMs);

    connect(socket, &QWebSocket::connected, this, [this, socket] {
        guarded("live socket", [&] {
            if (socket_ != socket) return;
            liveOpenTimer_->stop();
            socketOpen_ = true;
            // A connection that opened clears the count, so its later loss is followed by the
            // shortest wait, 5 s.
            liveAttempt_ = 0;
            pingTimer_->setSingleShot(false);
            pingTimer_->setCallback([this, socket] {
                if (socket_ == socket && socketOpen_) socket->ping();
            });
            pingTimer_->start(kPingMs);
        });
    });
    connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString&) {
        guarded("live socket", [&] {
            if (socket_ == socket) now();
        });
    });
    connect(socket, &QWebSocket::binaryMessageReceived, this, [this, socket](const QByteArray&) {
        guarded("live socket", [&] {
            if (socket_ == socket) now();
        });
    });
    // An error is followed by a disconnect; whichever comes first schedules
    // the one reconnect, since reconnect drops the socket.
    connect(socket, &QWebSocket::disconnected, this, [this, socket] {
        guarded("live socket", [&] {
            if (socket_ == socket) reconnect(liveAttempt_);
        });
    });
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this, socket](QAbstractSocket::SocketError) {
        guarded("live socket", [&] {
            if (socket_ == socket) reconnect(liveAttempt_);
        });
    });

    QNetworkRequest request(url);
    request.setRawHeader("authorization", bearer());
    socket->open(request);
}

void Sync::reconnect(int attempt)
{
    dropSocket();
    // Signed out, the drop is all that happens and no new attempt is planned.
    if (!token_) return;
    reconnectTimer_->setSingleShot(true);
    reconnectTimer_->setCallback([this, attempt] { connectLive(attempt + 1); });
    reconnectTimer_->start(reconnectDelaySeconds(attempt) * 1000);
}

} // namespace kirro
