#pragma once
// The real kirro-server as a child process on a loopback port, a throwaway
// PostgreSQL cluster for it, and plain HTTP and live-socket clients.

#include "base/json.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <memory>

class QTcpSocket;
class QWebSocket;

namespace kirro::test {

using Headers = QList<QPair<QByteArray, QByteArray>>;

struct Reply {
    int status = 0; // 0: no answer
    QByteArray body;
    Headers headers;
    OJson json() const;
    QByteArray header(const QByteArray& name) const;
};

// One request; redirects are not followed and no cookie is kept.
Reply request(const QByteArray& method, const QUrl& url, const QByteArray& body = {}, const Headers& headers = {});
Headers bearer(const QString& token);

// One plain TCP connection to a server on loopback from a chosen local
// address (any of 127.0.0.0/8), for what the server does with connections.
class RawClient {
public:
    explicit RawClient(const QUrl& server, const QHostAddress& from = QHostAddress(QStringLiteral("127.0.0.1")));
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    // Waits until the connection is made or failed; true when made.
    bool connected();
    void send(const QByteArray& bytes);
    // A whole request on this connection.
    void ask(const QByteArray& method, const QString& pathAndQuery, const QByteArray& body = {}, const Headers& headers = {});
    // Waits for one whole answer; status 0 when the connection ended first.
    Reply answer();
    // Waits until the server closed the connection.
    bool closedByServer();
    bool isOpen() const;
    // Whether bytes of an answer arrived.
    bool hasAnswer() const { return !buffer_.isEmpty(); }

private:
    std::unique_ptr<QTcpSocket> socket_;
    QByteArray buffer_;
    QString host_;
    bool ended_ = false;
};

// Which store a server runs on, for suites run on each.
enum class Backend { sqlite, postgres };

// A throwaway PostgreSQL cluster in a temporary folder, started on first use
// (as the postgres user when running as root) and stopped at exit.
class Postgres {
public:
    // Why no cluster can be started here, or the empty text.
    static QString missing();
    static Postgres& shared();
    ~Postgres();
    // A new empty database; its address.
    QString createDatabase();

private:
    Postgres();
    QString bin_;
    std::unique_ptr<QTemporaryDir> dir_;
    quint16 port_ = 0;
    int next_ = 0;
    bool root_ = false;
};

// A new empty database of the backend, with its folder when it has one.
struct Database {
    explicit Database(Backend backend);
    QString url;
    std::unique_ptr<QTemporaryDir> dir;
};

class ServerProcess {
public:
    // env: the server's environment; by default this process's. openFiles:
    // the server's descriptor limit (RLIMIT_NOFILE), when not 0.
    explicit ServerProcess(QString dbUrl, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
        int openFiles = 0);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    const QString& base() const { return base_; }
    QUrl url(const QString& pathAndQuery) const { return QUrl(base_ + pathAndQuery); }
    // SIGTERM; the exit status (-1 when it did not exit normally).
    int stop();
    // A device token through the command line.
    QString token(const QString& email, const QString& name = QStringLiteral("test device")) const;
    const QString& dbUrl() const { return db_; }
    qint64 pid() const { return process_.processId(); }

private:
    QString db_;
    QString base_;
    QProcess process_;
};

// A live socket to base's /v1/sync/live; messages counts what arrived.
struct LiveClient {
    LiveClient(const QString& base, const QString& token);
    ~LiveClient();
    std::unique_ptr<QWebSocket> socket;
    int messages = 0;
    bool closed = false;
    // Waits until the socket is open or closed; true when open.
    bool open();
};

} // namespace kirro::test
