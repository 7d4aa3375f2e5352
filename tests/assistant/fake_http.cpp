/*
 * Accepts loopback connections, collects each socket's bytes until a whole HTTP request is there,
 * records it and sends the scripted answer. Unfinished bytes are kept in a property of their own
 * socket, so parallel connections don't mix. All of it is driven by Qt signals, so the event loop
 * has to run while a test waits for an answer.
 */
#include "fake_http.h"

#include <QCoreApplication>
#include <QHash>

namespace kirro::test {

QByteArray FakeRequest::header(const QByteArray& name) const
{
    for (const auto& [n, v] : headers)
        if (n.toLower() == name.toLower()) return v;
    return {};
}

bool FakeRequest::has(const QByteArray& name) const
{
    for (const auto& h : headers)
        if (h.first.toLower() == name.toLower()) return true;
    return false;
}

FakeHttp::FakeHttp()
{
    // Port 0 lets the system pick a free port, so test runs side by side don't collide; base()
    // reports the one chosen.
    tcp_.listen(QHostAddress::LocalHost, 0);
    connect(&tcp_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* s = tcp_.nextPendingConnection()) {
            s->setParent(this);
            connect(s, &QTcpSocket::readyRead, this, [this, s] { readFrom(s); });
        }
    });
}

QString FakeHttp::base() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

void FakeHttp::readFrom(QTcpSocket* socket)
{
    // TCP may deliver a request in pieces, so bytes left from the last signal go in front.
    QByteArray buf = socket->property("buf").toByteArray() + socket->readAll();
    for (;;) {
        const qsizetype end = buf.indexOf("\r\n\r\n");
        if (end < 0) break;
        FakeRequest r;
        const QList<QByteArray> lines = buf.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        r.method = first.value(0);
        r.path = first.value(1);
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon < 0) continue;
            r.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
            if (line.left(colon).trimmed().toLower() == "content-length") length = line.mid(colon + 1).trimmed().toLongLong();
        }
        // The blank line takes 4 bytes: with end at 50 and a body of 10, 64 bytes are needed.
        // Until then everything stays buffered.
        if (buf.size() < end + 4 + length) break;
        r.body = buf.mid(end + 4, length);
        r.raw = buf.left(end + 4 + length);
        buf.remove(0, end + 4 + length);
        // Recorded before answering, so stalled and closed requests appear in seen too.
        seen.append(r);
        answer(socket, r);
    }
    socket->setProperty("buf", buf);
}

void FakeHttp::answer(QTcpSocket* socket, const FakeRequest& request)
{
    FakeReply reply;
    if (!queue.isEmpty())
        reply = queue.takeFirst();
    else if (handler)
        reply = handler(request);
    else
        reply = FakeReply{404, "{}"};
    // Nothing is written and the socket stays open, which leaves the client waiting.
    if (reply.stall) return;
    if (reply.close) {
        socket->disconnectFromHost();
        return;
    }
    if (!reply.raw.isEmpty()) {
        socket->write(reply.raw);
        socket->flush();
        if (!reply.keepOpen) socket->disconnectFromHost();
        return;
    }
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " X\r\n";
    out += "Content-Type: " + reply.contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    out += reply.body;
    socket->write(out);
    socket->flush();
    socket->disconnectFromHost();
}

} // namespace kirro::test
