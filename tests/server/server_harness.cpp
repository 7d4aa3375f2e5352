/*
 * Starts the real server as a child process and talks to it over HTTP, raw TCP and WebSocket. A
 * Database supplies an address, either a file in a temporary folder or a new database in a shared
 * PostgreSQL cluster; ServerProcess hands that address to the binary and reads the base URL from
 * the first output line, and the clients connect to that URL. The clients wait with waitUntil on
 * socket states and on flags set by Qt signal handlers, then report failure through their return
 * values. Setup that cannot go on ends the test program with qFatal.
 */
#include "server_harness.h"

#include "../support/loopback.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QWebSocket>
#include <cstdlib>
#include <sys/resource.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

namespace kirro::test {

// A body that is not JSON gives a default OJson instead of an exception, so a test can call this
// on an error page or an empty answer too.
OJson Reply::json() const
{
    try {
        return parseJson(body);
    } catch (const JsonError&) {
        return OJson();
    }
}

// The first match wins when a header is repeated. An absent header and one with an empty value
// both give an empty array.
QByteArray Reply::header(const QByteArray& name) const
{
    for (const auto& [k, v] : headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0) return v;
    return {};
}

Reply request(const QByteArray& method, const QUrl& url, const QByteArray& body, const Headers& headers)
{
    QNetworkAccessManager net;
    net.setCookieJar(nullptr);
    QNetworkRequest r(url);
    // Qt 6 follows redirects by default; the manual policy lets a test see the 3xx status and its
    // Location header.
    r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Set before the caller's headers, so that a content type among them replaces this one.
    if (!body.isEmpty()) r.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    for (const auto& [k, v] : headers) r.setRawHeader(k, v);
    QNetworkReply* reply = net.sendCustomRequest(r, method, body);
    waitUntil([&] { return reply->isFinished(); });
    Reply out;
    // Without an HTTP answer the attribute is an invalid variant, whose toInt() is 0: the "no
    // answer" status of Reply.
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.body = reply->readAll();
    out.headers = reply->rawHeaderPairs();
    delete reply;
    return out;
}

Headers bearer(const QString& token) { return {{"authorization", "Bearer " + token.toUtf8()}}; }

RawClient::RawClient(const QUrl& server, const QHostAddress& from) : socket_(std::make_unique<QTcpSocket>())
{
    // The URL must name its port, since port() gives -1 otherwise. The text is kept for the Host
    // header that ask() writes.
    host_ = server.host() + u':' + QString::number(server.port());
    QObject::connect(socket_.get(), &QTcpSocket::readyRead, [this] { buffer_ += socket_->readAll(); });
    // The last bytes are taken before ended_ is set, so an answer() that stops waiting because of
    // the close still finds them in buffer_.
    QObject::connect(socket_.get(), &QTcpSocket::disconnected, [this] {
        buffer_ += socket_->readAll();
        ended_ = true;
    });
    // A refused connection never emits disconnected, so the failure has to end the waits from
    // here. An error in any other state leaves ended_ to the handler above.
    QObject::connect(socket_.get(), &QTcpSocket::errorOccurred, [this](QAbstractSocket::SocketError) {
        if (socket_->state() == QAbstractSocket::UnconnectedState) ended_ = true;
    });
    if (!socket_->bind(from)) qFatal("cannot bind to %s", qPrintable(from.toString()));
    socket_->connectToHost(QHostAddress(server.host()), quint16(server.port()));
}

// The handlers are cut first, so the disconnected signal from abort() cannot run them on a client
// being destroyed. socket_ is the first member and so is destroyed last, when buffer_ is already
// gone.
RawClient::~RawClient()
{
    socket_->disconnect();
    socket_->abort();
}

bool RawClient::connected()
{
    waitUntil([&] { return socket_->state() == QAbstractSocket::ConnectedState || ended_; });
    return socket_->state() == QAbstractSocket::ConnectedState;
}

// Sends nothing when the connection failed; the caller learns of it from answer(), which then
// gives status 0.
void RawClient::send(const QByteArray& bytes)
{
    if (!connected()) return;
    socket_->write(bytes);
    socket_->flush();
}

void RawClient::ask(const QByteArray& method, const QString& pathAndQuery, const QByteArray& body, const Headers& headers)
{
    QByteArray out = method + ' ' + pathAndQuery.toUtf8() + " HTTP/1.1\r\nHost: " + host_.toUtf8() + "\r\n";
    for (const auto& [k, v] : headers) out += k + ": " + v + "\r\n";
    // An empty POST still states "Content-Length: 0"; other methods without a body send no length.
    // Headers passed in should not hold a length of their own, or there would be two.
    if (!body.isEmpty() || method == "POST") out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    send(out + "\r\n" + body);
}

// Takes one answer off the front of buffer_. For a 15-byte status line and the line
// "Content-Length: 2", headEnd is 15 + 2 + 17 = 34, and the answer is whole at 34 + 4 + 2 = 40
// bytes. Without a Content-Length the body counts as empty.
Reply RawClient::answer()
{
    Reply r;
    qsizetype headEnd = -1;
    qsizetype length = -1;
    const auto whole = [&] {
        headEnd = buffer_.indexOf("\r\n\r\n");
        if (headEnd < 0) return false;
        length = 0;
        for (const QByteArray& line : buffer_.left(headEnd).split('\n'))
            if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
        return buffer_.size() >= headEnd + 4 + length;
    };
    waitUntil([&] { return whole() || ended_; });
    // Asked again because the wait may have ended with the connection: an answer complete by then
    // is still returned, a partial one gives status 0 and stays in buffer_.
    if (!whole()) return r;
    const QList<QByteArray> lines = buffer_.left(headEnd).split('\n');
    r.status = lines.value(0).split(' ').value(1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // Splitting at the first colon keeps later ones in the value, and trimming drops the
        // carriage return left by the split at line feeds.
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0) r.headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
    }
    r.body = buffer_.mid(headEnd + 4, length);
    // Only this answer is removed, so bytes of a following one wait for the next call.
    buffer_.remove(0, headEnd + 4 + length);
    return r;
}

bool RawClient::closedByServer()
{
    waitUntil([&] { return ended_; });
    return ended_;
}

bool RawClient::isOpen() const { return !ended_ && socket_->state() == QAbstractSocket::ConnectedState; }

// ---- PostgreSQL ---------------------------------------------------------------

namespace {

// Takes the last folder in name order that has both programs; a folder lacking either one is
// passed over. Empty when there is none.
QString pgBin()
{
    const QDir lib(QStringLiteral("/usr/lib/postgresql"));
    QStringList versions = lib.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    std::reverse(versions.begin(), versions.end());
    for (const QString& v : versions) {
        const QString bin = lib.filePath(v + QStringLiteral("/bin"));
        if (QFile::exists(bin + QStringLiteral("/initdb")) && QFile::exists(bin + QStringLiteral("/pg_ctl"))) return bin;
    }
    return {};
}

// Runs a PostgreSQL program, as the postgres user when this is root.
int runPg(bool root, const QString& program, const QStringList& args, QByteArray* output = nullptr)
{
    QProcess p;
    // Error text goes into the same output, so the qFatal messages can show it.
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (root)
        p.start(QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"), program} + args);
    else
        p.start(program, args);
    // -1 stands for a program that did not start, ran longer than two minutes or crashed, so
    // callers need only compare with 0.
    if (!p.waitForFinished(120000)) return -1;
    if (output) *output = p.readAll();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

} // namespace

// Ask this before shared(), whose constructor ends the whole test program when the cluster cannot
// be made.
QString Postgres::missing()
{
    if (pgBin().isEmpty()) return QStringLiteral("PostgreSQL's initdb and pg_ctl are not installed (Debian's postgresql package)");
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) return QStringLiteral("Qt's QPSQL driver is not installed (libqt6sql6-psql)");
    if (geteuid() == 0 && !getpwnam("postgres")) return QStringLiteral("running as root and there is no postgres user");
    return {};
}

// The static is built on the first call, so a run that needs no PostgreSQL never pays for a
// cluster. Its destructor stops the server at a normal exit.
Postgres& Postgres::shared()
{
    static Postgres pg;
    return pg;
}

Postgres::Postgres() : bin_(pgBin()), dir_(std::make_unique<QTemporaryDir>()), root_(geteuid() == 0)
{
    const QString data = dir_->filePath(QStringLiteral("data"));
    // QTemporaryDir makes a folder only its owner can enter. As root, the cluster runs as
    // postgres, which could not reach its data without this change of owner.
    if (root_) {
        const passwd* pw = getpwnam("postgres");
        if (pw && ::chown(qPrintable(dir_->path()), pw->pw_uid, pw->pw_gid) != 0) qFatal("cannot give the cluster folder to postgres");
    }
    QByteArray log;
    // The user kirro with trust authentication matches the password-free address that
    // createDatabase() returns. Syncing is skipped because the data is thrown away.
    if (runPg(root_, bin_ + QStringLiteral("/initdb"),
            {QStringLiteral("-D"), data, QStringLiteral("-U"), QStringLiteral("kirro"), QStringLiteral("--auth=trust"),
                QStringLiteral("--no-sync"), QStringLiteral("-E"), QStringLiteral("UTF8")},
            &log)
        != 0)
        qFatal("initdb failed: %s", log.constData());
    // The port is free when picked, but another test's cluster starting at
    // the same moment may take it first: then the server cannot bind and
    // stops, and a fresh port is tried.
    for (int attempt = 1;; ++attempt) {
        port_ = closedPort();
        // The Unix socket goes into the cluster's own folder, so the server needs no rights to a
        // system-wide one.
        const QString options = QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off -c max_connections=200")
                                    .arg(port_)
                                    .arg(dir_->path());
        const QString logFile = dir_->filePath(QStringLiteral("log"));
        // -w returns only once the server is up, so createDatabase() can connect right away. The
        // server's own messages go to the log file, which is where a bind failure is looked for.
        if (runPg(root_, bin_ + QStringLiteral("/pg_ctl"),
                {QStringLiteral("-D"), data, QStringLiteral("-o"), options, QStringLiteral("-l"), logFile, QStringLiteral("-w"),
                    QStringLiteral("start")},
                &log)
            == 0)
            break;
        QFile serverLog(logFile);
        const QByteArray told = serverLog.open(QIODevice::ReadOnly) ? serverLog.readAll() : QByteArray();
        // Only a bind failure is worth another port; anything else, or a fifth failure, ends the
        // run with both logs.
        if (attempt >= 5 || !told.contains("could not bind"))
            qFatal("pg_ctl start failed: %s\n%s", log.constData(), told.constData());
    }
}

Postgres::~Postgres()
{
    // At exit, with no event loop left: a plain synchronous call.
    const QString data = dir_->filePath(QStringLiteral("data"));
    // -w makes this wait for the server to stop before dir_, destroyed after this body, deletes
    // the files under it.
    const QString command = (root_ ? QStringLiteral("runuser -u postgres -- ") : QString()) + bin_
        + QStringLiteral("/pg_ctl -D '%1' -m immediate -w stop >/dev/null 2>&1").arg(data);
    [[maybe_unused]] const int rc = std::system(qPrintable(command));
}

QString Postgres::createDatabase()
{
    // The counter gives kirro_test_1, kirro_test_2 and so on, so suites sharing the cluster never
    // share a database.
    const QString name = QStringLiteral("kirro_test_%1").arg(++next_);
    {
        // The inner scope ends db and q before removeDatabase(); Qt warns that a connection is
        // still in use while either exists.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("pg-admin"));
        db.setHostName(QStringLiteral("127.0.0.1"));
        db.setPort(port_);
        db.setUserName(QStringLiteral("kirro"));
        db.setDatabaseName(QStringLiteral("postgres"));
        if (!db.open()) qFatal("cannot reach the test cluster: %s", qPrintable(db.lastError().text()));
        QSqlQuery q(db);
        // The name is made here, never taken from outside.
        if (!q.exec(QStringLiteral("CREATE DATABASE %1").arg(name))) qFatal("CREATE DATABASE: %s", qPrintable(q.lastError().text()));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("pg-admin"));
    return QStringLiteral("postgresql://kirro@127.0.0.1:%1/%2").arg(port_).arg(name);
}

Database::Database(Backend backend)
{
    if (backend == Backend::postgres) {
        url = Postgres::shared().createDatabase();
    } else {
        // The folder is deleted with the Database, so the Database must outlive a server that runs
        // on it.
        dir = std::make_unique<QTemporaryDir>();
        url = QStringLiteral("sqlite:") + dir->filePath(QStringLiteral("server.db"));
    }
}

// ---- the server process ---------------------------------------------------------

ServerProcess::ServerProcess(QString dbUrl, const QProcessEnvironment& env, int openFiles) : db_(std::move(dbUrl))
{
    process_.setProcessEnvironment(env);
    // The modifier runs in the child between fork and exec, so the limit binds the server and not
    // the test.
    if (openFiles > 0)
        process_.setChildProcessModifier([openFiles] {
            const rlimit limit{rlim_t(openFiles), rlim_t(openFiles)};
            ::setrlimit(RLIMIT_NOFILE, &limit);
        });
    // The server's own complaints show in the test's output.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral(KIRRO_SERVER_BIN),
        {QStringLiteral("serve"), QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--db"), db_});
    QByteArray out;
    // The line may come in pieces, so output is collected until a line feed; a server that exits
    // early ends the wait too.
    waitUntil([&] {
        out += process_.readAllStandardOutput();
        return out.contains('\n') || process_.state() == QProcess::NotRunning;
    });
    const qsizetype at = out.indexOf("http://");
    if (at < 0) qFatal("kirro-server did not start: %s", out.constData());
    base_ = QString::fromLatin1(out.mid(at, out.indexOf('\n', at) - at).trimmed());
}

// Kills a server that the test did not stop(); after a stop() there is nothing left to do.
ServerProcess::~ServerProcess()
{
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(30000);
    }
}

// The server must still be running, as the signal goes to its process id. Unlike the destructor's
// kill, SIGTERM lets the server shut down by itself, so the exit code tells how that went.
int ServerProcess::stop()
{
    ::kill(pid_t(process_.processId()), SIGTERM);
    waitUntil([&] { return process_.state() == QProcess::NotRunning; });
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}


// Runs the binary a second time on the same database while the server may be up. The trimmed
// standard output is the token.
QString ServerProcess::token(const QString& email, const QString& name) const
{
    QProcess p;
    p.start(QStringLiteral(KIRRO_SERVER_BIN),
        {QStringLiteral("token"), email, QStringLiteral("--db"), db_, QStringLiteral("--name"), name});
    waitUntil([&] { return p.state() == QProcess::NotRunning; });
    if (p.exitCode() != 0) qFatal("kirro-server token failed: %s", p.readAllStandardError().constData());
    return QString::fromLatin1(p.readAllStandardOutput().trimmed());
}

// ---- live sockets ---------------------------------------------------------------

LiveClient::LiveClient(const QString& base, const QString& token) : socket(std::make_unique<QWebSocket>())
{
    // Text and binary messages share one count.
    QObject::connect(socket.get(), &QWebSocket::textMessageReceived, [this](const QString&) { ++messages; });
    QObject::connect(socket.get(), &QWebSocket::binaryMessageReceived, [this](const QByteArray&) { ++messages; });
    QObject::connect(socket.get(), &QWebSocket::disconnected, [this] { closed = true; });
    QUrl url(base + QStringLiteral("/v1/sync/live"));
    // Only the scheme changes, so the socket goes to the same host and port as the HTTP requests.
    url.setScheme(QStringLiteral("ws"));
    QNetworkRequest r(url);
    r.setRawHeader("authorization", "Bearer " + token.toUtf8());
    socket->open(r);
}

// As in RawClient: the handlers write to members that are destroyed before the socket, so they are
// cut first.
LiveClient::~LiveClient()
{
    socket->disconnect();
    socket->abort();
}

bool LiveClient::open()
{
    waitUntil([&] { return socket->state() == QAbstractSocket::ConnectedState || closed; });
    return socket->state() == QAbstractSocket::ConnectedState && !closed;
}

} // namespace kirro::test
