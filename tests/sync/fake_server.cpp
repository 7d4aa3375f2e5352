/*
 * Answers the sync protocol from memory on one loopback port, for plain HTTP and websockets alike.
 * Bytes go from readFrom to handleRequest, which logs the request and checks the token, and on to
 * handle, which picks the route and replies. Row writes end in storeText, where the higher stamp
 * wins and an accepted row gets the next sequence number; pulls walk those numbers from the
 * caller's cursor. After a push that changed something, the account's other live sockets are told
 * "changed" and have to pull for themselves.
 */
#include "fake_server.h"

#include "base/json_large.h"
#include "store/ids.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QHostAddress>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

#include <string_view>

namespace kirro::test {

namespace {

// Enough for any head the tests send.
constexpr qint64 kHeadPeek = 16 * 1024;

QByteArray reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    default: return "Status";
    }
}

} // namespace

FakeServer::FakeServer()
{
    // Port 0 lets the system pick a free port, which base() then reports.
    tcp_.listen(QHostAddress::LocalHost, 0);
    port_ = tcp_.serverPort();
    connect(&ws_, &QWebSocketServer::newConnection, this, &FakeServer::acceptLive);
    connect(&tcp_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* s = tcp_.nextPendingConnection()) {
            s->setParent(this);
            connect(s, &QTcpSocket::readyRead, this, [this, s] { readFrom(s); });
            connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            // waitingFor_ is keyed by address. Without this, a later socket allocated at the same
            // address would inherit the old byte count and sit unread.
            connect(s, &QObject::destroyed, this, [this, s] { waitingFor_.remove(s); });
        }
    });
}

// Runs on each readyRead and takes nothing off the socket until a request is complete. It loops
// because one read may bring several requests, and no further signal would come for those already
// buffered.
void FakeServer::readFrom(QTcpSocket* socket)
{
    // Peek until a whole request is there, so a websocket handshake can go
    // to the websocket server unread.
    for (;;) {
        // A body arrives in many reads: the head is looked at again only
        // once the whole request is there.
        if (auto waiting = waitingFor_.constFind(socket); waiting != waitingFor_.constEnd() && socket->bytesAvailable() < *waiting)
            return;
        waitingFor_.remove(socket);
        // Only the head is peeked at: copying a pushed page twice made the
        // fake slower than the client it answers.
        const qint64 available = socket->bytesAvailable();
        QByteArray data = socket->peek(qMin<qint64>(available, kHeadPeek));
        qsizetype headEnd = data.indexOf("\r\n\r\n");
        // A second, full peek is made only when the first 16 KB hold no end of head and more bytes
        // are waiting.
        if (headEnd < 0 && available > data.size()) {
            data = socket->peek(available);
            headEnd = data.indexOf("\r\n\r\n");
        }
        if (headEnd < 0) return;
        const QList<QByteArray> lines = data.left(headEnd).split('\n');
        ServerRequest r;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        r.method = QString::fromLatin1(first.value(0));
        r.url = QUrl::fromEncoded(first.value(1));
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0) r.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
        if (r.value("upgrade").toLower() == "websocket") {
            seen.append(Seen{r.method, r.url.path(QUrl::FullyEncoded), r.url.query(QUrl::FullyEncoded), r.value("authorization"), {}});
            // From here the websocket server owns the socket. Our slots must be off before the
            // handover, or readFrom would go on taking frames as HTTP. The deleteLater connection
            // has the socket itself as receiver and so survives.
            disconnect(socket, nullptr, this, nullptr);
            socket->setParent(nullptr);
            ws_.handleConnection(socket);
            return;
        }
        const qsizetype length = r.value("content-length").toLongLong();
        // The 4 is the blank line that ends the head. With headEnd at 100 and a length of 50,
        // nothing is read until 154 bytes are there, and that total is what the check at the top
        // of the loop waits for.
        if (available < headEnd + 4 + length) {
            waitingFor_.insert(socket, headEnd + 4 + length);
            return;
        }
        socket->read(headEnd + 4);
        r.body = socket->read(length);
        handleRequest(r, socket);
    }
}

FakeServer::~FakeServer()
{
    for (Live& l : live_)
        if (l.socket) l.socket->abort();
}

QString FakeServer::base() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port_);
}

QString FakeServer::addAccount(const QString& email)
{
    const QString id = QStringLiteral("acc%1").arg(++nextId_);
    accounts_[id].email = email;
    return id;
}

// The running number is part of the secret, so two tokens of one account differ even under the
// same name. It also sets created apart by at least a millisecond.
QString FakeServer::addToken(const QString& account, const QString& name)
{
    Token t;
    t.id = QStringLiteral("tok%1").arg(++nextId_);
    t.secret = QStringLiteral("secret-%1-%2").arg(nextId_).arg(account);
    t.account = account;
    t.name = name;
    t.created = 1734000000000LL + nextId_;
    tokens_.append(t);
    return t.secret;
}

// Later requests with this secret get a 401. Live sockets already open under it are left alone and
// still hear of changes.
void FakeServer::revoke(const QString& secret)
{
    tokens_.removeIf([&](const Token& t) { return t.secret == secret; });
}

FakeServer::Account* FakeServer::account(const QString& id)
{
    auto it = accounts_.find(id);
    return it == accounts_.end() ? nullptr : &*it;
}

void FakeServer::addConnection(const QString& account, OJson connection)
{
    accounts_[account].connections.push_back(std::move(connection));
}

// Rows come in the order of their last accepted write, the same order a pull gives.
std::vector<OJson> FakeServer::rowsOf(const QString& account) const
{
    std::vector<OJson> out;
    auto it = accounts_.find(account);
    if (it == accounts_.end()) return out;
    for (const auto& [seq, key] : it->bySeq) out.push_back(parseJson(QByteArray::fromStdString(it->rows.at(key).json)));
    return out;
}

std::optional<OJson> FakeServer::row(const QString& account, const QString& table, const QString& id) const
{
    auto it = accounts_.find(account);
    if (it == accounts_.end()) return std::nullopt;
    auto r = it->rows.find({table.toStdString(), id.toStdString()});
    if (r == it->rows.end()) return std::nullopt;
    return parseJson(QByteArray::fromStdString(r->second.json));
}

// Writes as the server itself: no socket is told, and a row whose stamp is not higher than the
// stored one is silently dropped.
void FakeServer::put(const QString& account, OJson row)
{
    store(accounts_[account], std::move(row));
}

bool FakeServer::store(Account& a, OJson row)
{
    if (!row.is_object()) return false;
    // A key that is not text is filed under its JSON, so an id of 5 becomes "5"; a missing one
    // becomes the empty text.
    const auto text = [&](const char* k) {
        auto it = row.find(k);
        return it == row.end() ? std::string() : it->is_string() ? it->get<std::string>() : it->dump();
    };
    // A stamp that is not text counts as the empty one.
    auto hlc = row.find("hlc");
    std::string stamp = hlc != row.end() && hlc->is_string() ? hlc->get<std::string>() : std::string();
    // The row is written out as JSON only if storeText takes it, so a stale row costs no dump.
    return storeText(a, text("table"), text("id"), std::move(stamp), [&] { return row.dump(-1, ' ', false, OJson::error_handler_t::strict); });
}

// Every row write ends here. The result says whether the row was taken, which decides if other
// devices are told.
bool FakeServer::storeText(Account& a, std::string table, std::string id, std::string stamp, const std::function<std::string()>& json)
{
    auto [it, added] = a.rows.try_emplace(std::make_pair(std::move(table), std::move(id)));
    Stored& s = it->second;
    if (!added) {
        // Stamps compare as text, so "1734000000000-0001-x" beats "1734000000000-0000-x". An equal
        // stamp loses, so a push repeated after a lost answer changes nothing and wakes nobody. A
        // row not seen before is taken whatever its stamp.
        if (!(s.hlc < stamp)) return false;
        // A row is listed once, under its newest number. If it moves from 5 to 9, a device whose
        // cursor is 5 gets it again, and a first pull does not get it twice.
        a.bySeq.erase(s.seq);
    }
    s.json = json();
    s.hlc = std::move(stamp);
    // One counter serves all accounts, so an account's own numbers can have gaps but still rise.
    s.seq = ++seq_;
    a.bySeq.emplace_hint(a.bySeq.end(), s.seq, it->first);
    return true;
}

namespace {

// The texts of the rows of a push body in the compact form clients write,
// {"rows":[{...},...]}; nothing for a body of any other shape.
std::optional<std::vector<std::string_view>> rowTexts(const QByteArray& body)
{
    const std::string_view s(body.constData(), size_t(body.size()));
    constexpr std::string_view head = R"({"rows":[)";
    if (!s.starts_with(head) || !s.ends_with("]}")) return std::nullopt;
    std::vector<std::string_view> rows;
    // Leaves out the closing "]}". For an empty list, i already equals end, and the result is an
    // empty vector rather than nullopt.
    const size_t end = s.size() - 2;
    size_t i = head.size();
    while (i < end) {
        if (s[i] != '{') return std::nullopt;
        const size_t from = i;
        int depth = 0;
        bool quoted = false;
        for (; i < end; ++i) {
            const char c = s[i];
            if (quoted) {
                // Skips the escaped character, so \" does not end the text. Brackets inside texts
                // are not counted, which keeps a row whose text is "a } b" in one piece.
                if (c == '\\')
                    ++i;
                else if (c == '"')
                    quoted = false;
            } else if (c == '"') {
                quoted = true;
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if ((c == '}' || c == ']') && --depth == 0) {
                ++i;
                break;
            }
        }
        // Reached with an open bracket or text when the row is cut short. Bracket kinds are not
        // matched here; the parse in storePush catches such a mix.
        if (depth != 0 || quoted) return std::nullopt;
        rows.push_back(s.substr(from, i - from));
        // One bare comma is allowed between rows. Any space there sends the body down the parsed
        // path, and so does a comma after the last row.
        if (i < end && s[i++] != ',') return std::nullopt;
        if (i == end && s[i - 1] == ',') return std::nullopt;
    }
    return rows;
}

// The table, id and stamp of a row's text, read without building the row;
// it also checks the text is one well-formed JSON object. Nothing for
// tables or ids that are not texts: those take the parsed path.
class RowKeys {
public:
    using string_t = OJson::string_t;
    std::string table, id, hlc;
    // Goes false when a table or id is not text, since the key then has to be worked out by
    // store().
    bool plain = true;

    bool null() { return value(nullptr); }
    bool boolean(bool) { return value(nullptr); }
    bool number_integer(OJson::number_integer_t) { return value(nullptr); }
    bool number_unsigned(OJson::number_unsigned_t) { return value(nullptr); }
    bool number_float(OJson::number_float_t, const string_t&) { return value(nullptr); }
    bool string(string_t& v) { return value(&v); }
    bool binary(OJson::binary_t&) { return value(nullptr); }
    bool start_object(std::size_t) { return open(true); }
    bool start_array(std::size_t) { return open(false); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(string_t& k)
    {
        // Only the row's own keys count. In {"id":"a","x":{"id":"b"}} the second id comes at depth
        // 2, so id stays "a". If a key is repeated, the later text replaces the earlier one.
        if (depth_ == 1) slot_ = k == "table" ? &table : k == "id" ? &id : k == "hlc" ? &hlc : nullptr;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }
    bool root() const { return rootObject_; }

private:
    bool open(bool object)
    {
        if (depth_ == 0) rootObject_ = object;
        // An object or array as the value of table, id or hlc counts as not text. It must be noted
        // before depth_ rises, because value() ignores anything deeper than 1.
        if (depth_ == 1 && slot_) value(nullptr);
        ++depth_;
        return true;
    }
    bool close()
    {
        --depth_;
        return true;
    }
    bool value(const string_t* v)
    {
        if (depth_ != 1 || !slot_) return true;
        if (v) {
            *slot_ = *v;
        } else {
            slot_->clear();
            // A stamp that is not text counts as the empty one; a table
            // or id that is not text has a text of its own.
            if (slot_ != &hlc) plain = false;
        }
        slot_ = nullptr;
        return true;
    }
    int depth_ = 0;
    bool rootObject_ = false;
    std::string* slot_ = nullptr;
};

} // namespace

// Nullopt means the body was not fit for this path and the caller must parse it; false means it
// was read but held nothing newer.
std::optional<bool> FakeServer::storePush(Account& a, const QByteArray& body)
{
    // A page of hundreds of rows, stored as the texts they came in (the
    // compact form dumping them again would write) instead of parsed and
    // written out again: the fake must not cost more than the client.
    const std::optional<std::vector<std::string_view>> rows = rowTexts(body);
    if (!rows) return std::nullopt;
    std::vector<RowKeys> keys(rows->size());
    for (size_t i = 0; i < rows->size(); ++i) {
        const std::string_view text = (*rows)[i];
        // All rows are checked before the first is stored. A refused body therefore leaves the
        // account untouched, and the parsed path can start from the beginning.
        if (!OJson::sax_parse(text.begin(), text.end(), &keys[i]) || !keys[i].root() || !keys[i].plain) return std::nullopt;
    }
    bool changed = false;
    for (size_t i = 0; i < rows->size(); ++i) {
        const std::string_view text = (*rows)[i];
        // storeText stands left of the ||, so it runs for every row. The other way round, the
        // first accepted row would stop the rest from being stored.
        changed = storeText(a, std::move(keys[i].table), std::move(keys[i].id), std::move(keys[i].hlc),
                      [text] { return std::string(text); })
            || changed;
    }
    return changed;
}

// Matches the path without its query. Requests taken by intercept count too, as they are logged
// before the hook runs.
int FakeServer::count(const QString& method, const QString& path) const
{
    int n = 0;
    for (const Seen& s : seen)
        if (s.method == method && s.path == path) ++n;
    return n;
}

// The pointer leads into tokens_ and is good only until a token is added or removed. An empty
// secret never matches.
const FakeServer::Token* FakeServer::byBearer(const QByteArray& authorization) const
{
    if (!authorization.startsWith("Bearer ")) return nullptr;
    const QString secret = QString::fromUtf8(authorization.mid(7));
    for (const Token& t : tokens_)
        if (t.secret == secret && !secret.isEmpty()) return &t;
    return nullptr;
}

int FakeServer::liveCount(const QString& account) const
{
    int n = 0;
    for (const Live& l : live_)
        if (l.socket && l.account == account && l.socket->state() == QAbstractSocket::ConnectedState) ++n;
    return n;
}

void FakeServer::tell(const QString& account, const QByteArray& message)
{
    for (const Live& l : live_)
        if (l.socket && l.account == account) l.socket->sendTextMessage(QString::fromUtf8(message));
}

// Skips every socket under the given secret, so a device is not sent to pull what it has just
// pushed.
void FakeServer::fanOut(const QString& account, const QString& exceptSecret)
{
    for (const Live& l : live_)
        if (l.socket && l.account == account && l.secret != exceptSecret) l.socket->sendTextMessage(QStringLiteral("changed"));
}

void FakeServer::acceptLive()
{
    while (QWebSocket* s = ws_.nextPendingConnection()) {
        // Refused sockets count as well. The refusal comes after the handshake, so the client sees
        // the socket open and then close.
        ++handshakes_;
        s->setParent(this);
        const Token* t = byBearer(s->request().rawHeader("authorization"));
        if (!t || refuseLive) {
            s->close(QWebSocketProtocol::CloseCodePolicyViolated);
            s->deleteLater();
            continue;
        }
        live_.push_back(Live{s, t->account, t->secret});
        connect(s, &QWebSocket::disconnected, s, &QObject::deleteLater);
    }
}

// A null body is sent as no bytes at all with length 0, while an empty object is sent as {}.
void FakeServer::reply(QTcpSocket* socket, int status, const OJson& body)
{
    reply(socket, status, body.is_null() ? QByteArray() : dumpJson(body));
}

void FakeServer::reply(QTcpSocket* socket, int status, const QByteArray& bytes)
{
    // One write, so the answer leaves in one piece; built at its size, as a
    // pull page is hundreds of kilobytes.
    const QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + " " + reason(status)
        + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(bytes.size()) + "\r\n\r\n";
    QByteArray whole;
    whole.reserve(head.size() + bytes.size());
    whole.append(head).append(bytes);
    socket->write(whole);
}

void FakeServer::handleRequest(const ServerRequest& request, QTcpSocket* socket)
{
    const QUrl url = request.url;
    seen.append(Seen{request.method, url.path(QUrl::FullyEncoded), url.query(QUrl::FullyEncoded), request.value("authorization"),
        request.body});
    // A hook that returns true has taken over the answer; nothing more is written to the socket
    // from here.
    if (intercept && intercept(request, socket)) return;

    const QString path = url.path(QUrl::FullyEncoded);
    // Split first and decode afterwards, so an encoded slash stays inside its segment:
    // /v1/connections/a%2Fb gives "v1", "connections" and "a/b".
    QStringList segments;
    for (const QString& s : path.split(u'/', Qt::SkipEmptyParts))
        segments.append(QUrl::fromPercentEncoding(s.toUtf8()));
    if (segments.value(0) != u"v1") return reply(socket, 404, OJson{{"error", "not found"}});
    const Token* token = byBearer(request.value("authorization"));
    if (!token) return reply(socket, 401, OJson{{"error", "unauthorized"}});
    // Copied because some routes remove tokens, which would leave the pointer from byBearer
    // dangling while handle still uses it.
    const Token copy = *token;
    handle(request, socket, copy, segments.mid(1));
}

void FakeServer::handle(const ServerRequest& request, QTcpSocket* socket, const Token& token, const QStringList& seg)
{
    const QString method = request.method;
    Account& a = accounts_[token.account];
    const QString what = seg.value(0);
    if (what == u"sync" && seg.size() == 1 && method == u"POST") {
        if (const std::optional<bool> changed = storePush(a, request.body)) {
            reply(socket, 200, OJson{{"ok", true}});
            if (*changed) fanOut(token.account, token.secret);
            return;
        }
    }
    OJson body;
    if (!request.body.isEmpty()) {
        try {
            body = parseLargeJson(request.body);
        } catch (const JsonError&) {
            return reply(socket, 400, OJson{{"error", "bad json"}});
        }
    }

    // Only pushes that storePush declined get here, with other spacing, keys that are not text, or
    // a wrong shape, so the 400 for missing rows is given here.
    if (what == u"sync" && seg.size() == 1 && method == u"POST") {
        if (!body.is_object() || !body.contains("rows") || !body["rows"].is_array())
            return reply(socket, 400, OJson{{"error", "rows missing"}});
        bool changed = false;
        for (OJson& r : body["rows"]) changed = store(a, std::move(r)) || changed;
        reply(socket, 200, OJson{{"ok", true}});
        if (changed) fanOut(token.account, token.secret);
        return;
    }
    if (what == u"sync" && seg.size() == 1 && method == u"GET") {
        const QUrlQuery q(request.url);
        const QString since = q.queryItemValue(QStringLiteral("since"), QUrl::FullyDecoded);
        const int limit = q.queryItemValue(QStringLiteral("limit")).toInt();
        // Asked before the cursor is checked, so a scripted answer can work with cursors that are
        // not numbers. Nullopt falls through to the real pull.
        if (pullOverride) {
            if (auto o = pullOverride(since, limit)) return reply(socket, 200, *o);
        }
        bool ok = false;
        const qint64 from = since.toLongLong(&ok);
        if (!ok) return reply(socket, 400, OJson{{"error", "bad cursor"}});
        // The answer's JSON made from the rows' texts, as dumping the
        // parsed answer would write it.
        QByteArray answer = R"({"rows":[)";
        // Starts at the caller's cursor, so an empty page hands the same cursor back.
        qint64 last = from;
        bool more = false;
        int n = 0;
        qsizetype size = 64;
        // A first walk only adds up sizes, one extra byte a row for the comma, so the answer is
        // allocated once.
        for (auto it = a.bySeq.upper_bound(from); it != a.bySeq.end() && n < limit; ++it, ++n)
            size += qsizetype(a.rows.at(it->second).json.size()) + 1;
        answer.reserve(size);
        n = 0;
        for (auto it = a.bySeq.upper_bound(from); it != a.bySeq.end(); ++it) {
            // True only when a row beyond the limit really exists. With three rows after the
            // cursor and a limit of 2, two are sent, more is true and the cursor is the second
            // row's number; with a limit of 3, more is false.
            if (n >= limit) {
                more = true;
                break;
            }
            if (n++ > 0) answer += ',';
            const std::string& json = a.rows.at(it->second).json;
            answer.append(json.data(), qsizetype(json.size()));
            last = it->first;
        }
        answer += R"(],"cursor":")" + QByteArray::number(last) + R"(","more":)" + (more ? "true" : "false") + '}';
        return reply(socket, 200, answer);
    }
    if (what == u"me" && method == u"GET") return reply(socket, 200, OJson{{"email", a.email.toStdString()}});
    if (what == u"tokens" && seg.size() == 1 && method == u"GET") {
        OJson list = OJson::array();
        for (const Token& t : tokens_)
            if (t.account == token.account)
                list.push_back(OJson{{"id", t.id.toStdString()}, {"name", t.name.toStdString()}, {"created", t.created},
                    {"current", t.secret == token.secret}});
        return reply(socket, 200, OJson{{"tokens", list}});
    }
    if (what == u"tokens" && seg.size() == 2 && method == u"DELETE") {
        const QString id = seg[1];
        for (qsizetype i = 0; i < tokens_.size(); ++i) {
            const Token& t = tokens_[i];
            // Another account's token is passed over, so its id gives the same 404 as an unknown
            // one.
            if (t.account != token.account) continue;
            if ((id == u"current" && t.secret == token.secret) || t.id == id) {
                tokens_.removeAt(i);
                return reply(socket, 200, OJson::object());
            }
        }
        return reply(socket, 404, OJson{{"error", "no such device"}});
    }
    if (what == u"connections" && seg.size() == 1 && method == u"GET")
        return reply(socket, 200, OJson{{"connections", a.connections}});
    if (what == u"connections" && seg.size() == 2 && method == u"DELETE") {
        for (auto it = a.connections.begin(); it != a.connections.end(); ++it) {
            if ((*it)["id"] == seg[1].toStdString()) {
                a.connections.erase(it);
                return reply(socket, 200, OJson::object());
            }
        }
        return reply(socket, 404, OJson{{"error", "no such connection"}});
    }
    if (what == u"account" && seg.size() == 1 && method == u"DELETE") {
        const QString id = token.account;
        // Goes backwards so that a removal does not shift entries still to be looked at.
        for (qsizetype i = tokens_.size() - 1; i >= 0; --i)
            if (tokens_[i].account == id) tokens_.removeAt(i);
        // The reference a dangles after this, so the route has to return without using it again.
        accounts_.remove(id);
        return reply(socket, 200, OJson());
    }
    if (what == u"import" && seg.size() == 1 && method == u"POST") {
        const bool dry = QUrlQuery(request.url).queryItemValue(QStringLiteral("dry_run")) == u"1";
        OJson errors = OJson::array();
        int added = 0;
        // Rows are gathered first and stored only if no file had an error, so an import is taken
        // whole or not at all.
        std::vector<OJson> rows;
        for (const OJson& f : body.value("files", OJson::array())) {
            const std::string name = f.value("name", std::string());
            const QStringList lines = QString::fromStdString(f.value("csv", std::string())).split(u'\n', Qt::SkipEmptyParts);
            if (name != "todos.csv") {
                errors.push_back(name + ": unknown file");
                continue;
            }
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QStringList cols = lines[i].split(u',');
                if (cols.size() != 2) {
                    errors.push_back(name + " line " + std::to_string(i + 1) + ": expected date,text");
                    continue;
                }
                ++added;
                rows.push_back(OJson{{"table", "items"}, {"id", "imp" + std::to_string(seq_ + i)}, {"date", cols[0].toStdString()},
                    {"sort", "V"}, {"depth", 0}, {"text", cols[1].toStdString()}, {"done", 0}, {"note", 0},
                    {"hlc", "1734000000000-0000-importzzzz"}, {"deleted", 0}});
            }
        }
        if (!errors.empty()) return reply(socket, 400, OJson{{"ok", false}, {"errors", errors}});
        // A dry run has done all the checks and the counting by now and skips just the writes.
        if (!dry)
            for (const OJson& r : rows) store(a, r);
        return reply(socket, 200,
            OJson{{"ok", true}, {"errors", OJson::array()}, {"added", {{"todos", added}}}, {"replaced", {{"todos", 0}}}});
    }
    if (what == u"chat" && seg.size() == 1 && method == u"POST" && chat) {
        auto [status, answer] = chat(body);
        // "_apply" is how a scripted answer changes rows on the server. It is stripped before the
        // reply, so the client does not see it.
        if (answer.is_object() && answer.contains("_apply")) {
            std::vector<std::pair<OJson, std::optional<OJson>>> written;
            bool changed = false;
            for (const OJson& r : answer["_apply"]) {
                // The old row has to be read before store replaces it, as undo puts this copy
                // back. Rows that store refuses are not recorded.
                auto old = row(token.account, QString::fromStdString(r.value("table", std::string())),
                    QString::fromStdString(r.value("id", std::string())));
                if (store(a, r)) {
                    written.emplace_back(r, old);
                    changed = true;
                }
            }
            if (answer.contains("undo") && answer["undo"].is_string()) a.undo[answer["undo"].get<std::string>()] = written;
            answer.erase("_apply");
            if (changed) fanOut(token.account, token.secret);
        }
        return reply(socket, status, answer);
    }
    if (what == u"chat" && seg.size() == 2 && seg[1] == u"undo" && method == u"POST") {
        // A scripted undo goes first; nullopt leaves the undo to the recorded rows.
        if (chatUndo) {
            if (auto scripted = chatUndo(body)) return reply(socket, scripted->first, scripted->second);
        }
        const std::string handle = body.is_object() ? body.value("undo", std::string()) : std::string();
        auto it = a.undo.find(handle);
        if (it == a.undo.end()) return reply(socket, 404, OJson{{"error", "nothing to undo"}});
        for (const auto& [written, before] : it->second) {
            const QString table = QString::fromStdString(written.value("table", std::string()));
            const QString id = QString::fromStdString(written.value("id", std::string()));
            const auto current = row(token.account, table, id);
            // The old content (or a soft delete) under a stamp newer than
            // whatever the row holds now, so every device takes it.
            OJson back = before ? *before : written;
            if (!before) back["deleted"] = 1;
            // Keeps the time of the current stamp and adds one to its counter, so 4 becomes 5 and
            // the write is taken. This also overwrites edits made to the row since the chat.
            const auto [ms, counter] =
                Hlc::parse(QString::fromStdString(current ? current->value("hlc", std::string()) : std::string()));
            back["hlc"] = Hlc::format(ms, counter + 1, QStringLiteral("fakeundozz")).toStdString();
            store(a, back);
        }
        // An undo works once; a second try with the same handle gets the 404.
        a.undo.erase(it);
        reply(socket, 200, OJson{{"ok", true}});
        fanOut(token.account, token.secret);
        return;
    }
    reply(socket, 404, OJson{{"error", "not found"}});
}

} // namespace kirro::test
