#pragma once
// What a stranger may cost the server: time limits for the request head, the
// body and an idle kept-alive connection, a cap of open connections per
// address, taking connections at the descriptor limit without spinning, the
// size of the worker pool and the sign-ups an address may make.

#include <QHash>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTimer>

class QSocketNotifier;
class QTcpSocket;

namespace kirro::server {

struct Limits {
    // From the first byte of a request (of a new connection: from its
    // opening) to the end of its head.
    int headMs = 10 * 1000;
    // From the end of the head to the end of the body (8 MB at most).
    int bodyMs = 30 * 1000;
    // A kept-alive connection between an answer and the next request.
    int idleMs = 60 * 1000;
    // Open connections (live sockets included) from one address.
    int perAddress = 32;
    // Threads of the worker pool and the jobs that may wait for one.
    int workers = 4;
    int queue = 64;
    // New accounts one address may make before it is slowed down, as a
    // failed sign-in slows it.
    int signUps = 5;

    // Defaults overridden by KIRRO_SERVER_HEAD_MS, KIRRO_SERVER_BODY_MS,
    // KIRRO_SERVER_IDLE_MS, KIRRO_SERVER_PER_ADDRESS, KIRRO_SERVER_WORKERS,
    // KIRRO_SERVER_QUEUE and KIRRO_SERVER_SIGNUPS (positive whole numbers).
    static Limits fromEnvironment();
};

// Takes the connections of one listening socket for the HTTP server: accepts
// them itself so that running out of descriptors pauses taking new ones
// instead of spinning, refuses an address past its cap, and closes a
// connection that overstays a limit.
class Listener : public QTcpServer {
public:
    Listener(const Limits& limits, QObject* parent = nullptr);
    ~Listener() override;

    // As QTcpServer::listen, then accepting through this class.
    bool start(const QHostAddress& address, quint16 port);
    // Stops taking connections; those open stay.
    void stop();

    // What the server tells about a connection's request.
    static void working(QTcpSocket* socket);  // a whole request arrived
    static void answered(QTcpSocket* socket); // its answer was written
    static void upgraded(QTcpSocket* socket); // now a live socket: no limits

    int openFrom(const QHostAddress& address) const { return open_.value(key(address)); }

    QTcpSocket* nextPendingConnection() override;

private:
    class Watch;
    static QString key(const QHostAddress& address);
    void take();
    void full();
    void resume();
    void closed(const QString& address);

    Limits limits_;
    QSocketNotifier* notifier_ = nullptr;
    QTimer pause_;
    int spare_ = -1;
    QHash<QString, int> open_;
};

} // namespace kirro::server
