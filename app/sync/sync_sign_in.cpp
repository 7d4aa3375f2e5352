// The browser sign-in: a loopback listener waits for the server's sign-in
// page to send the browser back with a token and the state we sent.

#include "base/guard.h"
#include "sync/sync.h"
#include "sync/sync_texts.h"

#include <QDesktopServices>
#include <QHostAddress>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

namespace kirro {

namespace {

// Five minutes, counted from the last complete request and not from the start of the sign-in.
constexpr int kSignInIdleMs = 300000;
// A request head larger than this is not a browser coming back.
constexpr qsizetype kMaxRequestHead = 16 * 1024;

// A token travels in a request header; anything but visible ASCII could
// change what that header says.
bool plausibleToken(const QString& token)
{
    // The loop below would pass an empty token, so it is refused here.
    if (token.isEmpty()) return false;
    for (QChar c : token)
        if (c.unicode() < 0x21 || c.unicode() > 0x7e) return false;
    return true;
}

// Builds the whole HTTP answer. Content-Length is taken from the UTF-8 bytes, since a text with
// accented letters has more bytes than characters. Both texts are escaped before they go into the
// markup.
QByteArray page(const QString& heading, const QString& paragraph)
{
    const QString htmlText = QStringLiteral(
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Kirro</title></head>"
        "<body style=\"font-family: system-ui, -apple-system, sans-serif; padding: 40px\">"
        "<h2>%1</h2><p>%2</p></body></html>\n")
                                 .arg(Sync::html(heading), Sync::html(paragraph));
    const QByteArray body = htmlText.toUtf8();
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

} // namespace

// One sign-in: opened, waiting, answered, closed.
class SignInListener : public QObject {
public:
    // As a child of sync the listener cannot outlive it. The timer is only created here; open()
    // starts it.
    SignInListener(Sync* sync, Sync::SignInResult done) : QObject(sync), sync_(sync), done_(std::move(done))
    {
        idle_ = new Timer(kSignInIdleMs, true, [this] { end(synctext::signInTimeout()); }, this);
    }

    quint16 open()
    {
        // Port 0 lets the system pick a free port, which is why the number is returned and sent
        // along in the sign-in address. LocalHost limits connections to this machine.
        if (!server_.listen(QHostAddress::LocalHost, 0))
            throw std::runtime_error("Could not open the sign-in listener: " + server_.errorString().toStdString());
        connect(&server_, &QTcpServer::newConnection, this, [this] { guarded("sign-in", [this] { accept(); }); });
        connect(&server_, &QTcpServer::acceptError, this,
            [this](QAbstractSocket::SocketError) { guarded("sign-in", [this] { end(synctext::signInCancelled()); }); });
        idle_->start();
        return server_.serverPort();
    }

    // Must be set before the browser is sent off: read() refuses a callback that does not bring
    // the same value back.
    QString state;

    void cancel() { end(synctext::signInCancelled()); }

private:
    void accept()
    {
        // One signal can stand for several waiting connections, so the queue is emptied.
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            socket->setParent(this);
            clients_.append(socket);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { guarded("sign-in", [&] { read(socket); }); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    // Runs once per arriving chunk and collects them per socket until the blank line that ends the
    // head. Nothing after the head is needed, because the token and state are in the request line.
    void read(QTcpSocket* socket)
    {
        if (finished_) return;
        QByteArray& buffer = buffers_[socket];
        buffer += socket->readAll();
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0) {
            if (buffer.size() > kMaxRequestHead) socket->abort();
            return;
        }
        const QByteArray requestLine = buffer.left(buffer.indexOf("\r\n"));
        buffers_.remove(socket);
        // Every request restarts the wait.
        idle_->start();
        // "GET /callback?token=abc&state=12 HTTP/1.1" splits into three parts, the second being
        // the target. A line without a space leaves the target empty and gets the 404.
        const QList<QByteArray> parts = requestLine.split(' ');
        const QUrl target = parts.size() >= 2 ? QUrl::fromEncoded(parts[1]) : QUrl();
        // Browsers ask for other paths too, such as an icon; those get a 404 and the sign-in goes
        // on waiting.
        if (target.path() != u"/callback") {
            socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
            return;
        }
        const QUrlQuery query(target);
        const QString token = query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
        const bool hasState = query.hasQueryItem(QStringLiteral("state"));
        const QString sentState = query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
        const bool accepted = plausibleToken(token) && hasState && sentState == state;
        socket->write(accepted ? page(synctext::pageSignedIn(), synctext::pageGoBack())
                               : page(synctext::pageFailed(), synctext::pageTryAgain()));
        // The answered browser still gets its page; everything else is dropped.
        clients_.removeAll(socket);
        // end() schedules this listener's deletion, which would take a child socket with it before
        // the page is out.
        socket->setParent(nullptr);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Closes only after the written page has been sent, unlike abort().
        socket->disconnectFromHost();
        if (socket->state() == QAbstractSocket::UnconnectedState) socket->deleteLater();
        if (accepted)
            end(std::nullopt, token);
        else
            end(synctext::signInUnexpected());
    }

    // The one way out for success, refusal, timeout and cancelling. An empty result means success,
    // and only then does token count; otherwise result is the message to show. The finished_ flag
    // makes a second call do nothing, so done runs at most once.
    void end(std::optional<QString> result, const QString& token = {})
    {
        if (finished_) return;
        finished_ = true;
        idle_->stop();
        server_.close();
        for (QTcpSocket* c : clients_)
            if (c) c->abort();
        clients_.clear();
        // From here on the work uses locals: notify() runs slots elsewhere, and one that destroyed
        // Sync would destroy this child listener too. deleteLater() is used because end() can be
        // running inside a signal of the listener's own sockets or timer.
        Sync::SignInResult done = std::move(done_);
        QPointer<Sync> sync = sync_;
        deleteLater();
        // Only the listener that Sync currently waits for may clear the shared wait; one that
        // failed to open was never registered.
        if (sync && sync->signInListener_ == this) {
            sync->signInListener_ = nullptr;
            sync->signInWait_.reset();
            if (result) sync->notify();
        }
        // The token is handed over before done runs, so the caller's callback comes after the
        // sign-in has been taken up.
        if (sync && !result) sync->signedIn(token);
        if (done) done(std::move(result));
    }

    QPointer<Sync> sync_;
    Sync::SignInResult done_;
    QTcpServer server_;
    Timer* idle_ = nullptr;
    QList<QPointer<QTcpSocket>> clients_;
    QHash<QTcpSocket*, QByteArray> buffers_;
    bool finished_ = false;
};

void Sync::signIn(SignInResult done)
{
    auto* listener = new SignInListener(this, std::move(done));
    listener->state = randomState();
    quint16 port = 0;
    try {
        // Opened before the earlier sign-in is cancelled, so a failure here leaves that one
        // waiting. The exception replaces done, which is then not called.
        port = listener->open();
    } catch (...) {
        delete listener;
        throw;
    }
    // Encoding keeps a device name from breaking up the query: "A&B" is sent as "A%26B".
    const QByteArray query = "port=" + QByteArray::number(port) + "&name=" + QUrl::toPercentEncoding(deviceName_)
        + "&state=" + QUrl::toPercentEncoding(listener->state);
    const QUrl url = QUrl::fromEncoded(server().toUtf8() + "/auth/app?" + query);
    // One sign-in waits at a time: a new one replaces the last.
    if (signInListener_) signInListener_->cancel();
    // Registered only after the old one was cancelled, since cancelling through signInListener_
    // would otherwise end the new one.
    signInListener_ = listener;
    signInWait_ = SignInWait{url, false};
    // Without a browser the user is told at once and given the address.
    if (!opener_ || !opener_(url)) signInWait_->browserFailed = true;
    notify();
}

void Sync::cancelSignIn()
{
    if (signInListener_) signInListener_->cancel();
}

bool Sync::openInBrowser(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

QString Sync::randomState()
{
    QString out;
    out.reserve(32);
    // Zero padding keeps the length fixed: the value 10 gives "0a", not "a". The system generator
    // is used, not a seeded one.
    for (int i = 0; i < 16; ++i) out += QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(256), 2, 16, QLatin1Char('0'));
    return out;
}

QString Sync::html(const QString& text)
{
    // toHtmlEscaped() leaves the single quote alone. It is replaced second, because the ampersand
    // of its entity would otherwise be escaped again.
    return text.toHtmlEscaped().replace(u'\'', QStringLiteral("&#39;"));
}

} // namespace kirro
