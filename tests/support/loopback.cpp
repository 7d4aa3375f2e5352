/*
 * Polls a condition while running the caller's event loop, and finds a port by binding one briefly
 * and releasing it.
 */
#include "loopback.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QThread>

namespace kirro::test {

bool waitUntil(const std::function<bool()>& pred, int maxMs)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > maxMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::usleep(200);
    }
    return true;
}

quint16 closedPort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    // Read before close(), since a server that isn't listening reports port 0.
    const quint16 p = s.serverPort();
    s.close();
    return p;
}

} // namespace kirro::test
