#pragma once
// A stand-in for the maker's server on 127.0.0.1: accounts with several
// tokens, rows kept last-writer-wins under one global change sequence that
// serves as the cursor, live sockets told about other devices' pushes, the
// account endpoints, and a chat endpoint that applies scripted changes.

#include "base/json.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketServer>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "../support/loopback.h"

namespace kirro::test {

// One parsed request.
struct ServerRequest {
    QString method;
    QUrl url;
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    QByteArray value(const QByteArray& name) const { return headers.value(name.toLower()); }
};

class FakeServer : public QObject {
    Q_OBJECT
public:
    struct Seen {
        QString method;
        QString path;  // as sent, percent-encoding kept
        QString query;
        QByteArray authorization;
        QByteArray body;
    };
    struct Token {
        QString id;
        QString secret;
        QString account;
        QString name;
        qint64 created = 0;
    };
    // A row kept as its JSON text: a parsed row takes several times the
    // memory, and a pull sends the text as it is.
    struct Stored {
        std::string json;
        std::string hlc; // empty when the row's stamp is not text
        qint64 seq = 0;
    };
    struct Account {
        QString email;
        std::map<std::pair<std::string, std::string>, Stored> rows;
        std::map<qint64, std::pair<std::string, std::string>> bySeq;
        std::vector<OJson> connections;
        // handle -> each row the chat wrote, with the row as it was before
        // (none when the chat added it)
        std::map<std::string, std::vector<std::pair<OJson, std::optional<OJson>>>> undo;
    };

    FakeServer();
    ~FakeServer() override;

    QString base() const;
    quint16 port() const { return port_; }

    // A new account; returns its id.
    QString addAccount(const QString& email);
    // A new token of an account; returns its secret.
    QString addToken(const QString& account, const QString& name);
    const QList<Token>& tokens() const { return tokens_; }
    // Forgets a token, as signing out elsewhere would.
    void revoke(const QString& secret);
    Account* account(const QString& id);
    void addConnection(const QString& account, OJson connection);

    // Rows of an account, as the server holds them.
    std::vector<OJson> rowsOf(const QString& account) const;
    std::optional<OJson> row(const QString& account, const QString& table, const QString& id) const;
    // Stores a row as if another device pushed it (no fan-out).
    void put(const QString& account, OJson row);
    qint64 sequence() const { return seq_; }

    // Every request seen, oldest first.
    QList<Seen> seen;
    // Requests of a method to exactly this path.
    int count(const QString& method, const QString& path) const;

    // Answers a request itself when it returns true (stall by not answering).
    std::function<bool(const ServerRequest&, QTcpSocket*)> intercept;
    // Rows the next pulls answer with instead of the stored ones.
    std::function<std::optional<OJson>(const QString& since, int limit)> pullOverride;
    // Scripted assistant answer: status and body for a chat request; the
    // rows it lists under "_apply" are stored first (and "_apply" removed),
    // the account's other live sockets are told, and the answer's "undo"
    // handle lets /v1/chat/undo put the rows back under newer stamps.
    std::function<std::pair<int, OJson>(const OJson& request)> chat;
    // Status and body for undo requests instead of the stored handles.
    std::function<std::optional<std::pair<int, OJson>>(const OJson& request)> chatUndo;

    int liveCount(const QString& account) const;
    int liveHandshakes() const { return handshakes_; }
    // Refuse live sockets (closes them right after the handshake).
    bool refuseLive = false;
    // Sends a message to every live socket of an account.
    void tell(const QString& account, const QByteArray& message = "changed");

private:
    void readFrom(QTcpSocket* socket);
    void handleRequest(const ServerRequest& request, QTcpSocket* socket);
    struct Live {
        QPointer<QWebSocket> socket;
        QString account;
        QString secret;
    };
    const Token* byBearer(const QByteArray& authorization) const;
    void reply(QTcpSocket* socket, int status, const OJson& body);
    void reply(QTcpSocket* socket, int status, const QByteArray& bytes);
    void handle(const ServerRequest& request, QTcpSocket* socket, const Token& token, const QStringList& segments);
    bool store(Account& a, OJson row);
    bool storeText(Account& a, std::string table, std::string id, std::string stamp, const std::function<std::string()>& json);
    // Stores a push body's rows; whether any changed, or nothing when the
    // body is not of the compact form and takes the parsed path.
    std::optional<bool> storePush(Account& a, const QByteArray& body);
    void fanOut(const QString& account, const QString& exceptSecret);
    void acceptLive();

    QTcpServer tcp_;
    QWebSocketServer ws_{QStringLiteral("fake"), QWebSocketServer::NonSecureMode};
    quint16 port_ = 0;
    qint64 seq_ = 0;
    int nextId_ = 0;
    int handshakes_ = 0;
    QMap<QString, Account> accounts_;
    QList<Token> tokens_;
    std::vector<Live> live_;
    // Bytes a socket needs before its request is whole.
    QHash<QTcpSocket*, qint64> waitingFor_;
};


} // namespace kirro::test
