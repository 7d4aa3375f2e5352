#include "sync/api.h"

#include "base/clock.h"
#include "base/guard.h"
#include "base/json_large.h"
#include "base/utf8.h"
#include "sync/sync_texts.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace kirro {

namespace {

std::string apiErrorText(int status, const OJson& body)
{
    auto it = body.find("error");
    if (it != body.end() && !it->is_null()) {
        std::string text = it->is_string() ? it->get<std::string>() : it->dump();
        // A blank error text would leave the user with an empty message.
        if (!QString::fromStdString(text).trimmed().isEmpty()) return text;
    }
    return synctext::serverAnswered(status).toStdString();
}

} // namespace

ApiError::ApiError(int status, OJson body)
    : std::runtime_error(apiErrorText(status, body)), status_(status), body_(std::move(body))
{
}

QString ApiError::textOf(int status, const OJson& body)
{
    return QString::fromStdString(apiErrorText(status, body));
}

TimeoutError::TimeoutError() : std::runtime_error(synctext::serverSlow().toStdString()) {}

OJson readAnswer(int status, const QByteArray& bytes)
{
    // The token is refused whatever the body says.
    if (status == 401) throw Unauthorized();
    if (status > 299) {
        const std::optional<QString> text = decodeUtf8(bytes);
        if (!text) throw AnswerError("The server's answer is not valid UTF-8");
        OJson body;
        try {
            body = parseJson(bytes);
        } catch (const JsonError&) {
            body = nullptr;
        }
        if (!body.is_object()) body = OJson{{"error", text->toStdString()}};
        throw ApiError(status, std::move(body));
    }
    if (bytes.isEmpty()) return OJson::object();
    OJson body;
    try {
        // The parser takes only well-formed UTF-8, so a pull page is not
        // decoded a second time just to check it; a refused answer says
        // which check it failed.
        body = parseLargeJson(bytes);
    } catch (const JsonError& e) {
        if (!decodeUtf8(bytes)) throw AnswerError("The server's answer is not valid UTF-8");
        throw AnswerError(std::string("The server's answer is not JSON: ") + e.what());
    }
    if (!body.is_object()) throw AnswerError("The server's answer is not a JSON object");
    return body;
}

QByteArray pathSegment(const QString& id)
{
    if (id.isEmpty() || id == u"." || id == u"..") throw std::invalid_argument("not a valid id");
    return QUrl::toPercentEncoding(id);
}

HttpExchange::HttpExchange(QObject* parent, RawDone done) : QObject(parent), done_(std::move(done)) {}

HttpExchange::~HttpExchange()
{
    if (reply_) {
        reply_->disconnect(this);
        reply_->abort();
        // It belongs to the kept client, which would hold it until it goes.
        reply_->deleteLater();
    }
}

void HttpExchange::send(QNetworkAccessManager* manager, QObject* parent, const QByteArray& method, const QUrl& url,
    const QByteArray& authorization, const std::optional<QByteArray>& jsonBody, RawDone done, HttpLimits limits)
{
    auto* x = new HttpExchange(parent, std::move(done));
    x->limits_ = limits;
    if (jsonBody) {
        // A body goes on a connection of its own. Qt leaves Nagle's algorithm
        // on, so on a kept connection the end of a body waits for the server's
        // delayed acknowledgement (40 ms a push page here); a new connection's
        // first segments are acknowledged at once. Qt offers no socket option,
        // and neither "Connection: close" nor a connection-cache expiry of 0
        // makes it open a new connection on a kept client.
        manager = new QNetworkAccessManager(x);
        manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }
    x->connect_ = new Timer(limits.connectMs, true, [x] { x->timedOut(); }, x);
    x->open_ = new Timer(limits.openMs, true, [x] { x->timedOut(); }, x);
    x->head_ = new Timer(limits.headMs, true, [x] { x->timedOut(); }, x);

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("authorization", authorization);
    if (jsonBody) request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json; charset=utf-8"));

    x->open_->start();
    QNetworkReply* reply = jsonBody ? manager->sendCustomRequest(request, method, *jsonBody)
                                    : manager->sendCustomRequest(request, method);
    x->reply_ = reply;
    connect(reply, &QNetworkReply::socketStartedConnecting, x, [x] {
        guarded("sync request", [x] {
            if (!x->opened_ && !x->finished_) x->connect_->start();
        });
    });
    connect(reply, &QNetworkReply::uploadProgress, x, [x](qint64 sent, qint64) {
        guarded("sync request", [x, sent] {
            if (sent > 0) x->opened();
        });
    });
    connect(reply, &QNetworkReply::requestSent, x, [x] { guarded("sync request", [x] { x->opened(); }); });
    connect(reply, &QNetworkReply::metaDataChanged, x, [x] {
        guarded("sync request", [x] {
            x->opened();
            x->head_->stop();
        });
    });
    connect(reply, &QNetworkReply::finished, x, [x] {
        guarded("sync request", [x] {
            QNetworkReply* r = x->reply_;
            if (!r || x->finished_) return;
            const QVariant status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            if (!status.isValid()) {
                x->finish(std::make_exception_ptr(NetworkError(r->errorString().toStdString())), 0, {});
                return;
            }
            x->finish(nullptr, status.toInt(), r->readAll());
        });
    });
}

void HttpExchange::opened()
{
    if (opened_ || finished_) return;
    opened_ = true;
    connect_->stop();
    open_->stop();
    head_->start();
}

void HttpExchange::timedOut()
{
    if (finished_) return;
    finish(std::make_exception_ptr(TimeoutError()), 0, {});
}

void HttpExchange::finish(std::exception_ptr error, int status, QByteArray body)
{
    finished_ = true;
    connect_->stop();
    open_->stop();
    head_->stop();
    if (reply_) {
        reply_->disconnect(this);
        reply_->abort();
        reply_->deleteLater();
        reply_ = nullptr;
    }
    RawDone done = std::move(done_);
    deleteLater();
    if (done) done(std::move(error), status, std::move(body));
}

} // namespace kirro
