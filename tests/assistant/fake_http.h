#pragma once
// A scripted HTTP server on 127.0.0.1 for the assistant's requests: answers
// come from a queue (or a handler), every request is kept as raw bytes, and
// an answer can stall, close the socket or be sent as raw bytes.

#include "../support/loopback.h"
#include "base/json.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <utility>

namespace kirro::test {

struct FakeRequest {
    QByteArray raw;
    QByteArray method;
    QByteArray path;
    QList<std::pair<QByteArray, QByteArray>> headers; // as sent, in order
    QByteArray body;

    // The first header of that name (any case), or an empty value.
    QByteArray header(const QByteArray& name) const;
    bool has(const QByteArray& name) const;
    OJson json() const { return parseJson(body); }
};

struct FakeReply {
    FakeReply() = default;
    FakeReply(int status, QByteArray body, QByteArray contentType = "application/json")
        : status(status), body(std::move(body)), contentType(std::move(contentType))
    {
    }
    static FakeReply json(const OJson& j, int status = 200) { return {status, dumpJson(j)}; }
    static FakeReply stalled()
    {
        FakeReply r;
        r.stall = true;
        return r;
    }
    static FakeReply closed()
    {
        FakeReply r;
        r.close = true;
        return r;
    }
    static FakeReply rawBytes(QByteArray bytes)
    {
        FakeReply r;
        r.raw = std::move(bytes);
        return r;
    }
    // Sends the bytes and then nothing more, keeping the connection open.
    static FakeReply rawThenStall(QByteArray bytes)
    {
        FakeReply r = rawBytes(std::move(bytes));
        r.keepOpen = true;
        return r;
    }

    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    bool stall = false; // never answer
    bool close = false; // close the socket without answering
    QByteArray raw;     // sent as it is when not empty
    bool keepOpen = false;
};

class FakeHttp : public QObject {
public:
    FakeHttp();
    QString base() const;
    quint16 port() const { return tcp_.serverPort(); }

    QList<FakeRequest> seen;
    QList<FakeReply> queue;
    // Used when the queue is empty.
    std::function<FakeReply(const FakeRequest&)> handler;

private:
    void readFrom(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const FakeRequest& request);
    QTcpServer tcp_;
};

} // namespace kirro::test
