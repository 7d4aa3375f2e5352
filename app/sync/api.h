#pragma once
// One JSON request to the server: the bearer header, the time limits, strict
// UTF-8 and the two error types that sync turns into states.

#include "base/json.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>

class QNetworkAccessManager;
class QNetworkReply;

namespace kirro {

class Timer;

// An error answer (status above 299, 401 excepted). The text is what the
// user sees: the server's own "error" text, else "The server answered <n>".
class ApiError : public std::runtime_error {
public:
    ApiError(int status, OJson body);
    int status() const { return status_; }
    const OJson& body() const { return body_; }
    QString text() const { return QString::fromStdString(what()); }
    static QString textOf(int status, const OJson& body);

private:
    int status_;
    OJson body_;
};

// A 401: the token is no longer valid.
struct Unauthorized : std::runtime_error {
    Unauthorized() : std::runtime_error("unauthorized") {}
};

// The server did not answer within a time limit.
struct TimeoutError : std::runtime_error {
    TimeoutError();
};

// No connection: the socket's own message.
struct NetworkError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A success answer that is not a JSON object, or not valid UTF-8.
struct AnswerError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Interprets a whole answer: 401 raises Unauthorized, above 299 ApiError, an
// empty success body is {}, any other success body must be a JSON object.
OJson readAnswer(int status, const QByteArray& bytes);

// An id from the server as one percent-encoded path segment. Throws
// std::invalid_argument for ids that could address another endpoint ("",
// "." and "..").
QByteArray pathSegment(const QString& id);

struct HttpLimits {
    int connectMs = 10000; // establishing the connection
    int openMs = 15000;    // host lookup and connecting
    int headMs = 30000;    // sending and waiting for the answer's head
};

// The raw outcome of one exchange: an error (time-out, socket) or a status
// with the whole body.
using RawDone = std::function<void(std::exception_ptr error, int status, QByteArray body)>;

// One request. Without a body it goes on the caller's client, which keeps its
// connection (and its network thread) from one request to the next; with one
// it gets a client of its own. The time limits run on the process clock. `done` is called exactly once unless the exchange's parent
// is destroyed first. Redirects are not followed: the bearer header must not
// travel to another address.
class HttpExchange : public QObject {
    Q_OBJECT
public:
    static void send(QNetworkAccessManager* manager, QObject* parent, const QByteArray& method, const QUrl& url,
        const QByteArray& authorization, const std::optional<QByteArray>& jsonBody, RawDone done, HttpLimits limits = {});
    ~HttpExchange() override;

private:
    HttpExchange(QObject* parent, RawDone done);
    void opened();
    void finish(std::exception_ptr error, int status, QByteArray body);
    void timedOut();

    RawDone done_;
    QPointer<QNetworkReply> reply_;
    Timer* connect_ = nullptr;
    Timer* open_ = nullptr;
    Timer* head_ = nullptr;
    bool opened_ = false;
    bool finished_ = false;
    HttpLimits limits_;
};

} // namespace kirro
