/*
 * Sends one JSON POST per assistant request and reports either a decoded answer with its status or
 * an exception to show the user. aiPost checks the URL and serialises the body, then hands both to
 * a heap-allocated Exchange, which owns the network manager, the reply and two timers. Success,
 * failure and timeout all leave it through end(), which stops everything before it calls the
 * callback. Failures found before sending are queued instead, so callers meet them asynchronously
 * too. testConnection joins the URL and header builders, aiPost and httpError into a small trial
 * request judged by the shape of its answer.
 */
#include "assistant/ai_http.h"

#include "l10n/app_localizations.h"
#include "base/clock.h"
#include "base/guard.h"
#include "store/settings.h"
#include "base/utf8.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>
#include <algorithm>

namespace kirro {

namespace {

enum class Failure { timeout, unreachable, insecure, protocol };

// Codes not listed, such as RemoteHostClosedError, fall to protocol, the one kind whose message
// also quotes Qt's own error text.
Failure classify(QNetworkReply::NetworkError e)
{
    switch (e) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
        return Failure::unreachable;
    case QNetworkReply::SslHandshakeFailedError:
        return Failure::insecure;
    default:
        return Failure::protocol;
    }
}

// One exchange; deletes itself after calling done.
class Exchange : public QObject {
public:
    // The context becomes the parent, so destroying it mid-request destroys the exchange and done
    // never runs.
    Exchange(QObject* context, AiPostDone done) : QObject(context), done_(std::move(done)) {}

    ~Exchange() override
    {
        // reply_ is still set here only when the context goes away mid-request, since end() clears
        // it. abort() emits finished at once, so the disconnect must come first or the signal
        // would reach an object being destroyed.
        if (reply_) {
            reply_->disconnect(this);
            reply_->abort();
        }
    }

    void start(const QUrl& url, const AiHeaders& headers, const QByteArray& body, int exchangeMs, Provider provider,
        QString baseUrl)
    {
        provider_ = provider;
        baseUrl_ = std::move(baseUrl);
        host_ = url.host();
        manager_ = new QNetworkAccessManager(this);
        manager_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        // Created but not running yet: it starts when the socket begins to connect and stops at
        // the first sign of a connection.
        connect_ = new Timer(AiLimits{}.connectMs, true, [this] { fail(Failure::unreachable, {}); }, this);
        whole_ = new Timer(exchangeMs, true, [this] { fail(Failure::timeout, {}); }, this);

        QNetworkRequest request(url);
        // Redirects are not followed: the key must not travel to another address.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json; charset=utf-8"));
        for (const auto& [name, value] : headers) request.setRawHeader(name, value);

        // Started before the post, so this limit covers connecting, sending and reading the whole
        // answer.
        whole_->start();
        reply_ = manager_->post(request, body);
        QObject::connect(reply_, &QNetworkReply::socketStartedConnecting, this, [this] {
            guarded("assistant request", [this] {
                // The signal can come more than once or late. Starting the timer after the
                // connection is up would fail a request that is working.
                if (!connected_ && !finished_) connect_->start();
            });
        });
        // Any one of the signals below proves the connection is up. encrypted comes only with TLS,
        // so plain http relies on the others. From then on only the whole-exchange limit applies.
        auto connected = [this] {
            connected_ = true;
            connect_->stop();
        };
        QObject::connect(reply_, &QNetworkReply::requestSent, this, connected);
        QObject::connect(reply_, &QNetworkReply::encrypted, this, connected);
        QObject::connect(reply_, &QNetworkReply::metaDataChanged, this, connected);
        QObject::connect(reply_, &QNetworkReply::uploadProgress, this, [this, connected](qint64 sent, qint64) {
            // A progress report of zero bytes proves nothing about the connection.
            if (sent > 0) connected();
        });
        QObject::connect(reply_, &QNetworkReply::finished, this, [this] {
            guarded("assistant request", [this] { finished(); });
        });
    }

private:
    void finished()
    {
        if (finished_ || !reply_) return;
        const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Error answers carry a status; a connection lost mid-body does too,
        // but its body is not whole.
        const int e = reply_->error();
        // Qt numbers network and proxy errors below 200 and content errors above. A 404 arrives as
        // error 203 and goes on as an answer, while a 200 cut off by the remote host has error 2
        // and fails here.
        const bool transport = (e > 0 && e < 200) || e == QNetworkReply::ProtocolFailure;
        if (!status.isValid() || transport) {
            fail(classify(reply_->error()), reply_->errorString());
            return;
        }
        const int code = status.toInt();
        // The body must be read before end(), which aborts the reply and lets go of it.
        const QByteArray bytes = reply_->readAll();
        AiPostResult r;
        // A body that does not decode still reports its status, inside the exception.
        if (auto text = decodeUtf8(bytes))
            r.answer = AiAnswer{*text, code};
        else
            r.error = std::make_exception_ptr(AiBodyNotUtf8(code));
        end(std::move(r));
    }

    void fail(Failure f, const QString& detail)
    {
        if (finished_) return;
        QString message;
        switch (f) {
        case Failure::timeout: message = l10n().aiTimeout(); break;
        case Failure::unreachable:
            // With openai the message shows the configured base URL, as that is what the user can
            // correct; the other providers get the host alone.
            message = provider_ == Provider::openai ? l10n().aiUnreachableServer(trimUrl(baseUrl_))
                                                    : l10n().aiUnreachableHost(host_);
            break;
        case Failure::insecure: message = l10n().aiInsecure(host_); break;
        case Failure::protocol: message = l10n().aiUnreachableDetail(host_, detail); break;
        }
        end(AiPostResult{std::make_exception_ptr(AiError(message)), {}});
    }

    // The one way out of an exchange. The reply is disconnected before abort() so that its
    // finished signal cannot come back in here. The callback is moved to a local and deletion is
    // scheduled before the call, because the callback may destroy the context, and this object
    // with it, while it is still running.
    void end(AiPostResult r)
    {
        finished_ = true;
        connect_->stop();
        whole_->stop();
        if (reply_) {
            reply_->disconnect(this);
            reply_->abort();
            reply_->deleteLater();
            reply_ = nullptr;
        }
        AiPostDone done = std::move(done_);
        deleteLater();
        if (done) done(std::move(r));
    }

    AiPostDone done_;
    Provider provider_ = Provider::claude;
    QString baseUrl_;
    QString host_;
    QNetworkAccessManager* manager_ = nullptr;
    // Owned by the manager, which is a child of this object; the pointer turns null if the reply
    // is destroyed first.
    QPointer<QNetworkReply> reply_;
    Timer* connect_ = nullptr;
    Timer* whole_ = nullptr;
    bool connected_ = false;
    bool finished_ = false;
};

// Runs done from the event loop of context's thread. If context is destroyed before that, the
// queued call is dropped.
void deliverSoon(QObject* context, AiPostDone done, AiPostResult r)
{
    QMetaObject::invokeMethod(
        context,
        [done = std::move(done), r = std::move(r)]() mutable { guarded("assistant request", [&] { done(std::move(r)); }); },
        Qt::QueuedConnection);
}

int exchangeCapMs = 0;

} // namespace

int AiLimits::exchangeMs(Provider provider)
{
    const int ms = provider == Provider::claude ? 60000 : 180000;
    // The cap can only shorten: at 90000 claude keeps its 60000, while the other providers drop
    // from 180000 to 90000.
    return exchangeCapMs > 0 ? std::min(ms, exchangeCapMs) : ms;
}

void AiLimits::capExchange(int ms)
{
    // A negative value becomes 0 and so lifts the cap.
    exchangeCapMs = std::max(ms, 0);
}

QString trimUrl(const QString& text)
{
    QString s = text.trimmed();
    while (s.endsWith(u'/')) s.chop(1);
    return s;
}

void aiPost(QObject* context, const QString& url, const AiHeaders& headers, const OJson& body,
    const Settings& settings, AiPostDone done)
{
    const QUrl parsed(url, QUrl::StrictMode);
    // A relative address is valid to QUrl, so scheme and host are checked separately.
    if (!parsed.isValid() || parsed.scheme().isEmpty() || parsed.host().isEmpty()) {
        AiError e(l10n().aiBadBaseUrl(settings.baseURL.trimmed()));
        deliverSoon(context, std::move(done), AiPostResult{std::make_exception_ptr(e), {}});
        return;
    }
    QByteArray bytes;
    // Whatever dumpJson throws goes to done, so the caller has one place to handle failures.
    try {
        bytes = dumpJson(body);
    } catch (...) {
        deliverSoon(context, std::move(done), AiPostResult{std::current_exception(), {}});
        return;
    }
    // Not kept anywhere: end() schedules its deletion, and context as parent covers the case where
    // it never ends.
    auto* x = new Exchange(context, std::move(done));
    x->start(parsed, headers, bytes, AiLimits::exchangeMs(settings.provider), settings.provider, settings.baseURL);
}

QString cutText(const QString& text, int max)
{
    if (text.size() <= max) return text;
    // The mark is added after the cut, so 250 units with max 200 give 201.
    return text.left(max) + QChar(0x2026);
}

// The first matching status wins. The fixed messages come first and ignore the body; what is left
// tries to quote the server's own words.
AiError httpError(int status, const QString& body, const Settings& settings)
{
    const Provider p = settings.provider;
    if (status == 401 && p == Provider::kirro) return AiError(l10n().aiSignInAgain());
    if (status == 401 || status == 403) return AiError(l10n().aiKeyRefused());
    if (status == 404 && (p == Provider::claude || p == Provider::kirro))
        return AiError(l10n().aiNoModel(settings.model.trimmed()));
    // A 429 from kirro falls through, so the text in its body is shown instead.
    if (status == 429 && p != Provider::kirro) return AiError(l10n().aiRateLimited());

    QString detail = body.trimmed();
    try {
        const OJson j = parseJson(body.toUtf8());
        QString said;
        // Two shapes are understood: {"error": {"message": "..."}} and {"error": "..."}.
        if (j.is_object() && j.contains("error")) {
            const OJson& e = j["error"];
            if (e.is_object()) said = jsonString(e, "message");
            else if (e.is_string()) said = fromStd(e.get<std::string>());
        }
        if (!said.isEmpty()) {
            // Text from kirro is returned whole, neither cut nor wrapped with the status.
            if (p == Provider::kirro) return AiError(said);
            detail = said;
        }
    } catch (const JsonError&) {
        // Not JSON: the whole body is the detail.
    }
    detail = cutText(detail, 200);
    if (status == 402 && !detail.isEmpty()) return AiError(detail);
    if (!detail.isEmpty()) return AiError(l10n().aiErrorDetail(status, detail));
    return AiError(l10n().avatarError(status));
}

QString claudeUrl(const Settings& settings)
{
    const QString base = trimUrl(settings.baseURL);
    return (base.isEmpty() ? QString::fromLatin1(kClaudeBaseUrl) : base) + QStringLiteral("/v1/messages");
}

AiHeaders claudeHeaders(const Settings& settings)
{
    return {
        {"x-api-key", settings.apiKey.trimmed().toUtf8()},
        {"anthropic-version", "2023-06-01"},
        {"anthropic-beta", "server-side-fallback-2026-07-01"},
    };
}

QString openAIUrl(const Settings& settings)
{
    // Unlike claudeUrl this adds no "/v1" and has no fallback, so the base must hold the full
    // prefix. An empty base gives a relative path, which aiPost refuses.
    return trimUrl(settings.baseURL) + QStringLiteral("/chat/completions");
}

AiHeaders openAIHeaders(const Settings& settings)
{
    const QString key = settings.apiKey.trimmed();
    // Without a key no authorization header is sent at all, which suits servers that need none.
    if (key.isEmpty()) return {};
    return {{"authorization", "Bearer " + key.toUtf8()}};
}

namespace {

// The test reads the answer the way a send would: a 200 of another shape
// would fail every send, so it is not a success.
bool answerFits(Provider p, const QString& body)
{
    OJson j;
    try {
        j = parseJson(body.toUtf8());
    } catch (const JsonError&) {
        return false;
    }
    switch (p) {
    case Provider::claude: return j.is_object() && j.contains("content") && j["content"].is_array();
    case Provider::openai: {
        if (!j.is_object() || !j.contains("choices")) return false;
        const OJson& c = j["choices"];
        // The order matters: c[0] may be read only once the array is known not to be empty.
        return c.is_array() && !c.empty() && c[0].is_object() && c[0].contains("message") && c[0]["message"].is_object();
    }
    // For kirro any body that parses as JSON counts as a fit.
    case Provider::kirro: return true;
    }
    return false;
}

QString unexpected(Provider p)
{
    switch (p) {
    case Provider::claude: return l10n().agentUnexpectedClaude();
    case Provider::openai: return l10n().agentUnexpectedApi();
    case Provider::kirro: return l10n().agentUnexpectedKirro();
    }
    return {};
}

} // namespace

void testConnection(QObject* context, const Settings& settings, std::function<void(std::optional<QString>)> done)
{
    if (auto reason = settings.notReady()) {
        // Queued, so that done never runs inside this call, just as with aiPost.
        QMetaObject::invokeMethod(
            context, [done, r = *reason] { guarded("connection test", [&] { done(r); }); }, Qt::QueuedConnection);
        return;
    }
    const Provider p = settings.provider;
    const QString model = settings.model.trimmed();
    QString url;
    AiHeaders headers;
    OJson body = OJson::object();
    switch (p) {
    case Provider::kirro: {
        url = trimUrl(settings.serverUrl) + QStringLiteral("/v1/chat");
        const auto token = settings.tokenGetter ? settings.tokenGetter() : std::nullopt;
        // Without a token the request still goes out with an empty bearer value; a 401 then
        // becomes the message to sign in again.
        headers = {{"authorization", "Bearer " + token.value_or(QString()).toUtf8()}};
        body["messages"] = OJson::array({OJson{{"role", "user"}, {"content", "Just say hi, in a few words."}}});
        body["now"] = toStd(now().toString(QStringLiteral("yyyy-MM-ddTHH:mm")));
        break;
    }
    case Provider::openai:
        url = openAIUrl(settings);
        headers = openAIHeaders(settings);
        body["model"] = toStd(model);
        // Only the shape of the answer is checked, never its text, so a reply cut short still
        // passes.
        body["max_tokens"] = 16;
        body["messages"] = OJson::array({OJson{{"role", "user"}, {"content", "Reply with OK."}}});
        break;
    case Provider::claude:
        url = claudeUrl(settings);
        headers = claudeHeaders(settings);
        body["model"] = toStd(model);
        body["max_tokens"] = 1024;
        body["messages"] = OJson::array({OJson{{"role", "user"}, {"content", "Reply with OK."}}});
        body["output_config"] = OJson{{"effort", "low"}};
        break;
    }
    // httpError reads the settings as they are when the answer comes.
    QPointer<const Settings> s(&settings);
    // Rethrowing the stored exception lets the handlers below sort it by type. It comes before the
    // status check, so a body that is not UTF-8 is reported as unexpected even when the status is
    // an error.
    aiPost(context, url, headers, body, settings, [done, p, s](AiPostResult r) {
        try {
            if (r.error) std::rethrow_exception(r.error);
            if (r.answer.status != 200) {
                // The settings may be gone by now, and httpError needs them, so only the status
                // can be told.
                if (!s) return done(l10n().avatarError(r.answer.status));
                return done(httpError(r.answer.status, r.answer.body, *s).message());
            }
            if (!answerFits(p, r.answer.body)) return done(unexpected(p));
            done(std::nullopt);
        } catch (const AiError& e) {
            done(e.message());
        } catch (const AiBodyNotUtf8&) {
            done(unexpected(p));
        }
    });
}

} // namespace kirro
