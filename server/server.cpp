/*
 * Answers the JSON API and runs the live sockets that tell devices of changes. handleRequest sends
 * a request through route and api, and the Answer they return is sent at once or, with status 0,
 * written by sendLater when the work given to offload ends. Pushed rows pass through keep, which
 * stores them and then tells the account's other sockets; onNotice does the telling for pushes
 * taken by other processes. The socket list, filled by acceptLive, and asking_ have no lock, so
 * they must be touched on the server's thread only, not from pooled work.
 */
#include "server.h"
#include "server_answer.h"
#include "server_chat.h"
#include "server_work.h"

#include "base/json_large.h"
#include "store/db.h"
#include "store/ids.h"
#include "store/journal.h"

#include <QDateTime>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QWebSocket>

namespace kirro::server {

// The check comes before the rewrite, so a refused row is not replaced. An empty result means
// success.
std::optional<std::string> checkRow(OJson& row)
{
    if (auto problem = Db::wireRowProblem(row)) return problem;
    row = Db::canonicalWireRow(row);
    return std::nullopt;
}

// workers_ is built from limits_, which works because limits_ is declared before it in the class;
// members are initialised in declaration order, whatever the order here. process_ is a fresh id
// per start, by which onNotice knows this process's own notices.
Server::Server(std::unique_ptr<ServerDb> db, QObject* parent)
    : QAbstractHttpServer(parent), db_(std::move(db)), process_(ulid()), limits_(Limits::fromEnvironment()),
      workers_(std::make_unique<Workers>(limits_.workers, limits_.queue))
{
    // The desk stores its rows through keep, so what a chat writes reaches the account's live
    // sockets just as a push does.
    chat_ = std::make_unique<ChatDesk>(*db_,
        [this](const QString& account, const std::vector<OJson>& rows, const QString& exceptDevice,
            const std::function<void(qint64)>& alongside) { return keep(account, rows, exceptDevice, alongside); });
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this, &Server::acceptLive);
    db_->listen(this, [this](const QString& payload) { onNotice(payload); });
}

Server::~Server()
{
    // The pool's last results need the store and the chat desk.
    workers_.reset();
    // abort() drops the connection at once, while close() would start a closing handshake that
    // needs a running event loop to finish.
    for (Live& l : live_)
        if (l.socket) l.socket->abort();
}

quint16 Server::listen(const QHostAddress& address, quint16 port)
{
    auto* listener = new Listener(limits_, this);
    if (!listener->start(address, port)) {
        delete listener;
        return 0;
    }
    // Bound only once it listens; a listener that failed is deleted above instead of staying a
    // child of the server. The port returned is the real one, which matters when port 0 asked the
    // system to choose.
    bind(listener);
    return listener->serverPort();
}

void Server::stopListening()
{
    for (QTcpServer* server : servers()) {
        if (auto* listener = dynamic_cast<Listener*>(server))
            listener->stop();
        else
            server->close();
    }
}

// live_ can still hold entries whose socket is gone or closing, since they are cleared only when a
// new socket is accepted, so its size would count too many.
int Server::liveCount() const
{
    int n = 0;
    for (const Live& l : live_)
        if (l.socket && l.socket->state() == QAbstractSocket::ConnectedState) ++n;
    return n;
}

void Server::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket)
{
    Answer::error(404, "not found").send(makeResponder(request, socket));
}

bool Server::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    // Taken here without an answer, an upgrade goes on to the WebSocket
    // server, which checks its path and token (acceptLive).
    if (request.value("upgrade").compare("websocket", Qt::CaseInsensitive) == 0) {
        Listener::upgraded(socket);
        return true;
    }
    // Paired with Listener::answered, which is called below for an immediate answer and in
    // sendLater for a late one.
    Listener::working(socket);
    Answer answer;
    // Set before routing so that offload, called from within it, knows whom to answer. The next
    // request overwrites it, which is why offload takes its own copy.
    asking_ = socket;
    try {
        answer = route(request);
    } catch (const std::exception& e) {
        // The message may name a statement, never a token: those are only
        // ever bound as hashes.
        qWarning("kirro-server: %s %s failed: %s", request.method() == QHttpServerRequest::Method::Get ? "GET" : "request",
            qPrintable(request.url().path()), e.what());
        answer = Answer::error(500, "the server failed; nothing of this request was kept");
    }
    // Status 0: answered later, when the work it started ends.
    if (answer.status) {
        answer.send(makeResponder(request, socket));
        Listener::answered(socket);
    }
    return true;
}

// An exception thrown by work arrives in then as the exception_ptr, so then has to look at it
// before using any result. When the pool refuses the job, neither function runs and busy goes out
// as an ordinary answer.
Server::Answer Server::offload(std::function<void()> work, std::function<Answer(std::exception_ptr)> then, Answer busy)
{
    // A QPointer turns null when the socket is deleted, so a client that leaves during the work
    // does not leave a dangling pointer behind.
    QPointer<QTcpSocket> socket = asking_;
    const bool queued = workers_->run(std::move(work), [this, socket, then = std::move(then)](std::exception_ptr failure) {
        // What the work leads to is kept even when the asker has left, as it
        // would be had the work run at once.
        Answer a;
        try {
            a = then(failure);
        } catch (const std::exception& e) {
            qWarning("kirro-server: finishing a request failed: %s", e.what());
            a = Answer::error(500, "the server failed; nothing of this request was kept");
        }
        sendLater(socket, a);
    });
    if (!queued) return busy;
    return Answer::later();
}

// The answer is written as raw HTTP by Answer::bytes, straight to the socket. Nothing is sent when
// the asker has disconnected.
void Server::sendLater(const QPointer<QTcpSocket>& socket, const Answer& answer)
{
    if (!socket || socket->state() != QAbstractSocket::ConnectedState) return;
    socket->write(answer.bytes());
    Listener::answered(socket);
}

Server::Answer Server::route(const QHttpServerRequest& request)
{
    // Checked before any parsing or database work. A body of exactly 8,388,608 bytes still passes.
    if (request.body().size() > kMaxBody) return Answer::error(413, "the request is larger than 8 MB");
    const QString path = request.url().path();
    if (path == u"/auth/app") {
        if (request.method() == QHttpServerRequest::Method::Get) return signInPage(request);
        if (request.method() == QHttpServerRequest::Method::Post) return signInPost(request);
        return Answer::error(405, "use GET or POST");
    }
    if (path == u"/import.md" && request.method() == QHttpServerRequest::Method::Get) return Answer::importGuide();
    // Empty parts are dropped, so "/v1/sync/" and "/v1//sync" both reach api as just "sync".
    // value(0) of an empty list is an empty string, so "/" becomes a plain 404.
    QStringList segments = path.split(u'/', Qt::SkipEmptyParts);
    if (segments.value(0) != u"v1") return Answer::error(404, "not found");
    segments.removeFirst();
    return api(request, segments);
}

// Each endpoint below needs a device's token. The account comes from that device and not from the
// request, so a caller cannot name someone else's.
Server::Answer Server::api(const QHttpServerRequest& request, const QStringList& seg)
{
    const QByteArray authorization = request.value("authorization");
    if (!authorization.startsWith("Bearer ")) return Answer::error(401, "sign in first");
    const std::optional<Device> device = db_->deviceBySecret(QString::fromUtf8(authorization.mid(7)));
    if (!device) return Answer::error(401, "this device is signed out");
    const QString& account = device->account;
    const auto method = request.method();
    using M = QHttpServerRequest::Method;

    const QString what = seg.value(0);
    // A photo's body is read on the pool with its drawing: several megabytes
    // of JSON held up every other request.
    const bool photo = what == u"avatar" && seg.size() == 1 && method == M::Post;
    // Stays null when the request has no body or is a photo, so an endpoint must check its type
    // before looking inside.
    OJson body;
    if (!photo && !request.body().isEmpty()) {
        try {
            body = parseLargeJson(request.body());
        } catch (const JsonError&) {
            return Answer::error(400, "the body is not JSON");
        }
    }

    if (what == u"sync" && seg.size() == 1 && method == M::Post) {
        if (!body.is_object() || !body.contains("rows") || !body["rows"].is_array())
            return Answer::error(400, "the body needs a list of rows");
        std::vector<OJson> rows;
        rows.reserve(body["rows"].size());
        // All rows are checked before any is stored: if the second of three is bad, the answer is
        // 400 and none of them is kept.
        for (OJson& r : body["rows"]) {
            // Stored in the canonical form, written as the rows are kept.
            if (auto problem = Db::wireRowProblem(r)) return Answer::error(400, *problem);
            rows.push_back(std::move(r));
        }
        // The sender's own device id is passed on so that its live sockets are not told of the
        // change it has just made.
        const int kept = keep(account, rows, device->id);
        return Answer::json(200, OJson{{"ok", true}, {"kept", kept}});
    }
    if (what == u"sync" && seg.size() == 1 && method == M::Get) {
        const QUrlQuery q(request.url());
        // Starts true because a missing parameter skips the conversion and takes its default:
        // since 0, limit 500.
        bool ok = true;
        const QString sinceText = q.queryItemValue(QStringLiteral("since"));
        const qint64 since = sinceText.isEmpty() ? 0 : sinceText.toLongLong(&ok);
        if (!ok || since < 0) return Answer::error(400, "since must be a cursor this server gave");
        const QString limitText = q.queryItemValue(QStringLiteral("limit"));
        const int limit = limitText.isEmpty() ? 500 : limitText.toInt(&ok);
        if (!ok || limit < 1 || limit > 1000) return Answer::error(400, "limit must be between 1 and 1000");
        const PullPage page = db_->pull(account, since, limit);
        // Written once into a buffer of its final size: joined with "+" the
        // page was copied at every step, a fifth of the server's time.
        const QByteArray cursor = QByteArray::number(page.cursor);
        QByteArray out;
        // The fixed text takes at most 34 bytes (8 before the rows, 11 before the cursor, 15 for
        // the longer ending), so 40 spare bytes avoid a reallocation. A longer ending or a new
        // field needs this number raised.
        out.reserve(page.rows.size() + cursor.size() + 40);
        // page.rows goes in as it is and must already be JSON text. The cursor is sent as a
        // string, which keeps all its digits in clients that read numbers as doubles.
        out.append("{\"rows\":").append(page.rows).append(",\"cursor\":\"").append(cursor);
        out.append(page.more ? "\",\"more\":true}" : "\",\"more\":false}");
        return Answer::raw(200, std::move(out));
    }
    if (what == u"me" && seg.size() == 1 && method == M::Get) {
        const auto a = db_->accountById(account);
        return Answer::json(200, OJson{{"email", a ? OJson(toStd(a->email)) : OJson()}});
    }
    if (what == u"tokens" && seg.size() == 1 && method == M::Get) {
        OJson list = OJson::array();
        for (const Device& d : db_->devices(account))
            list.push_back(OJson{{"id", toStd(d.id)}, {"name", toStd(d.name)}, {"created", d.created}, {"used", d.used},
                {"current", d.id == device->id}});
        return Answer::json(200, OJson{{"tokens", std::move(list)}});
    }
    if (what == u"tokens" && seg.size() == 2 && method == M::Delete) {
        // "current" stands for the device making the request, so it can sign itself out without
        // knowing its id.
        const QString id = seg[1] == u"current" ? device->id : seg[1];
        if (!db_->removeDevice(account, id)) return Answer::error(404, "no such device");
        // A live socket's token is checked only when it connects, so a removed device would go on
        // getting notices if its sockets were not closed here.
        closeLive(account, id);
        return Answer::json(200, OJson::object());
    }
    if (what == u"connections" && seg.size() == 1 && method == M::Get)
        return Answer::json(200, OJson{{"connections", db_->connections(account)}});
    if (what == u"connections" && seg.size() == 2 && method == M::Delete) {
        if (!db_->removeConnection(account, seg[1])) return Answer::error(404, "no such connection");
        return Answer::json(200, OJson::object());
    }
    if (what == u"account" && seg.size() == 1 && method == M::Delete) {
        db_->deleteAccount(account);
        // Without a device id, closeLive closes every socket of the account. It follows the
        // deletion, so the sockets stay open if that throws.
        closeLive(account);
        return Answer::json(200, OJson::object());
    }
    if (what == u"import" && seg.size() == 1 && method == M::Post) return importCsv(request, *device, body);
    // Passed on for any method and path length, so avatar has to sort those out itself. For a
    // photo post it also has to read the body, which was left unparsed above.
    if (what == u"avatar") return avatar(request, seg, account);
    if (what == u"chat" && method == M::Post) return chat(seg, *device, body);
    return Answer::error(404, "not found");
}

int Server::keep(const QString& account, const std::vector<OJson>& rows, const QString& exceptDevice,
    const std::function<void(qint64 lastSeq)>& alongside)
{
    // The third argument is the notice other processes get, as process|account|device. onNotice
    // expects exactly three parts, so none of them may contain "|".
    const int kept = db_->push(account, rows, process_ + u'|' + account + u'|' + exceptDevice, alongside);
    // Reached only when push has returned without throwing. When no row was kept, nothing changed
    // and nobody is told.
    if (kept) tell(account, exceptDevice);
    return kept;
}

void Server::acceptLive()
{
    while (hasPendingWebSocketConnections()) {
        std::unique_ptr<QWebSocket> owned = nextPendingWebSocketConnection();
        // Ownership passes from the unique_ptr to this server as parent, and the socket deletes
        // itself once disconnected. The QPointer in live_ then becomes null.
        QWebSocket* s = owned.release();
        s->setParent(this);
        connect(s, &QWebSocket::disconnected, s, &QObject::deleteLater);
        std::optional<Device> device;
        const QByteArray authorization = s->request().rawHeader("authorization");
        // This runs as a slot, and an exception must not escape into Qt's event loop. After a
        // failure device stays empty, so the socket is closed like one without a valid token.
        try {
            if (s->requestUrl().path() == u"/v1/sync/live" && authorization.startsWith("Bearer "))
                device = db_->deviceBySecret(QString::fromUtf8(authorization.mid(7)));
        } catch (const std::exception& e) {
            qWarning("kirro-server: live socket: %s", e.what());
        }
        if (!device) {
            s->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("sign in first"));
            continue;
        }
        // Dropped sockets leave the list as new ones come.
        std::erase_if(live_, [](const Live& l) { return !l.socket; });
        // The token field holds the device's id, not its secret; tell and closeLive compare it
        // with device ids.
        live_.push_back(Live{s, device->account, device->id});
    }
}

// The message carries no rows, only word that something changed; rows are read through GET sync
// with a cursor.
void Server::tell(const QString& account, const QString& exceptToken)
{
    for (const Live& l : live_)
        if (l.socket && l.account == account && l.token != exceptToken) l.socket->sendTextMessage(QStringLiteral("changed"));
}

// An empty token matches all the account's sockets. Entries are not erased here, which keeps the
// loop valid; acceptLive removes them once their sockets are deleted.
void Server::closeLive(const QString& account, const QString& token)
{
    for (const Live& l : live_)
        if (l.socket && l.account == account && (token.isEmpty() || l.token == token))
            l.socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("signed out"));
}

void Server::onNotice(const QString& payload)
{
    // For example "P1|A|D", sent by process P1, makes any other process tell A's sockets except
    // those of device D. A payload without exactly three parts is ignored.
    const QStringList parts = payload.split(u'|');
    // This process told its own sockets when it took the push.
    if (parts.size() != 3 || parts[0] == process_) return;
    tell(parts[1], parts[2]);
}

} // namespace kirro::server
