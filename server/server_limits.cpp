#include "server_limits.h"

#include <QSocketNotifier>
#include <QTcpSocket>
#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kirro::server {

namespace {

// How long taking connections rests at the descriptor limit, unless a
// connection closes first.
constexpr int kFullPauseMs = 200;
// Connections taken in one go, so that a flood of them cannot hold the
// thread that answers the open ones.
constexpr int kTakenAtOnce = 64;

int positive(const char* variable, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariable(variable).trimmed().toInt(&ok);
    return ok && value > 0 ? value : fallback;
}

// A short answer to a connection that is not taken, and its end. What the
// client sent is read first, so that closing does not reset the connection
// before the answer is read.
void refuse(int fd, const char* text)
{
    char scratch[4096];
    while (::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT) > 0) {
    }
    const QByteArray body = QByteArray("{\"error\":\"") + text + "\"}";
    const QByteArray answer = "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\nConnection: close\r\nRetry-After: 1\r\n\r\n" + body;
    [[maybe_unused]] const auto sent = ::send(fd, answer.constData(), size_t(answer.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
}

int spareDescriptor() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

} // namespace

Limits Limits::fromEnvironment()
{
    Limits l;
    l.headMs = positive("KIRRO_SERVER_HEAD_MS", l.headMs);
    l.bodyMs = positive("KIRRO_SERVER_BODY_MS", l.bodyMs);
    l.idleMs = positive("KIRRO_SERVER_IDLE_MS", l.idleMs);
    l.perAddress = positive("KIRRO_SERVER_PER_ADDRESS", l.perAddress);
    l.workers = positive("KIRRO_SERVER_WORKERS", l.workers);
    l.queue = positive("KIRRO_SERVER_QUEUE", l.queue);
    l.signUps = positive("KIRRO_SERVER_SIGNUPS", l.signUps);
    return l;
}

// One connection's phase and its time limit; a child of its socket, so it
// goes when the socket goes.
class Listener::Watch : public QObject {
public:
    enum class Phase { opened, head, body, working, idle, live };

    Watch(Listener* listener, QTcpSocket* socket, QString address)
        : QObject(socket), listener_(listener), address_(std::move(address)), limits_(listener->limits_)
    {
        timer_.setSingleShot(true);
        connect(&timer_, &QTimer::timeout, this, [this] {
            // A connection past its limit is dropped at once: its descriptor
            // is what an attacker wants to hold.
            auto* socket = static_cast<QTcpSocket*>(parent());
            socket->abort();
            socket->deleteLater();
        });
        // Connected before the HTTP server's own reader, so this sees each
        // fragment before the server takes it.
        connect(socket, &QTcpSocket::readyRead, this, [this] {
            try {
                arrived();
            } catch (...) {
            }
        });
        timer_.start(limits_.headMs);
    }

    ~Watch() override
    {
        if (listener_) listener_->closed(address_);
    }

    static Watch* of(QTcpSocket* socket)
    {
        if (!socket) return nullptr;
        for (QObject* child : socket->children())
            if (auto* w = dynamic_cast<Watch*>(child)) return w;
        return nullptr;
    }

    void working()
    {
        ++working_;
        phase_ = Phase::working;
        early_ = false;
        timer_.stop();
    }

    void answered()
    {
        if (phase_ != Phase::working || --working_ > 0) return;
        working_ = 0;
        // Part of the next request came while this one was answered.
        phase_ = early_ ? Phase::body : Phase::idle;
        timer_.start(early_ ? limits_.bodyMs : limits_.idleMs);
    }

    void upgraded()
    {
        phase_ = Phase::live;
        timer_.stop();
    }

private:
    void arrived()
    {
        auto* socket = static_cast<QTcpSocket*>(parent());
        switch (phase_) {
        case Phase::working: early_ = true; return;
        case Phase::body:
        case Phase::live: return;
        case Phase::idle:
            // A kept-alive connection's next request: its head's time runs
            // from its first byte. A new connection's ran from its opening.
            tail_.clear();
            timer_.start(limits_.headMs);
            break;
        case Phase::opened:
        case Phase::head: break;
        }
        phase_ = Phase::head;
        const QByteArray seen = tail_ + socket->peek(socket->bytesAvailable());
        if (seen.contains("\r\n\r\n") || seen.contains("\n\n")) {
            phase_ = Phase::body;
            timer_.start(limits_.bodyMs);
            return;
        }
        tail_ = seen.right(3);
    }

    QPointer<Listener> listener_;
    QString address_;
    const Limits limits_;
    Phase phase_ = Phase::opened;
    int working_ = 0;
    bool early_ = false;
    QByteArray tail_; // the last bytes of the head so far
    QTimer timer_;
};

Listener::Listener(const Limits& limits, QObject* parent) : QTcpServer(parent), limits_(limits)
{
    pause_.setSingleShot(true);
    pause_.setInterval(kFullPauseMs);
    connect(&pause_, &QTimer::timeout, this, [this] { resume(); });
}

Listener::~Listener()
{
    if (spare_ >= 0) ::close(spare_);
}

bool Listener::start(const QHostAddress& address, quint16 port)
{
    if (!listen(address, port)) return false;
    // QTcpServer retries a failed accept at once, forever, when the
    // descriptors run out: it spun a core. Accepting here pauses instead.
    pauseAccepting();
    notifier_ = new QSocketNotifier(socketDescriptor(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        try {
            take();
        } catch (...) {
        }
    });
    // Kept for the moment the descriptors run out: freed, it takes one
    // waiting connection to tell it so.
    spare_ = spareDescriptor();
    return true;
}

QTcpSocket* Listener::nextPendingConnection()
{
    QTcpSocket* socket = QTcpServer::nextPendingConnection();
    // QTcpServer turns its own accepting back on here; this class accepts.
    if (isListening()) pauseAccepting();
    return socket;
}

void Listener::stop()
{
    delete notifier_;
    notifier_ = nullptr;
    pause_.stop();
    close();
}

void Listener::working(QTcpSocket* socket)
{
    if (Watch* w = Watch::of(socket)) w->working();
}

void Listener::answered(QTcpSocket* socket)
{
    if (Watch* w = Watch::of(socket)) w->answered();
}

void Listener::upgraded(QTcpSocket* socket)
{
    if (Watch* w = Watch::of(socket)) w->upgraded();
}

QString Listener::key(const QHostAddress& address)
{
    bool v4 = false;
    const quint32 ip = address.toIPv4Address(&v4);
    return v4 ? QHostAddress(ip).toString() : address.toString();
}

void Listener::take()
{
    for (int n = 0; n < kTakenAtOnce && notifier_; ++n) {
        sockaddr_storage from{};
        socklen_t size = sizeof from;
        const int fd = ::accept4(int(socketDescriptor()), reinterpret_cast<sockaddr*>(&from), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return;
            if (errno != EMFILE && errno != ENFILE && errno != ENOBUFS && errno != ENOMEM)
                qWarning("kirro-server: accepting a connection failed: %s", strerror(errno));
            return full();
        }
        const QString address = key(QHostAddress(reinterpret_cast<const sockaddr*>(&from)));
        if (open_.value(address) >= limits_.perAddress) {
            refuse(fd, "too many connections from this address; close some and try again");
            continue;
        }
        auto* socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(fd)) {
            ::close(fd);
            delete socket;
            continue;
        }
        ++open_[address];
        new Watch(this, socket, address);
        // The HTTP server takes it from here (pendingConnectionAvailable).
        addPendingConnection(socket);
    }
}

void Listener::full()
{
    // The spare descriptor lets one waiting client hear why, rather than
    // wait unanswered; then taking rests until a connection closes or a
    // moment passed, so a full table costs no processor time.
    if (spare_ >= 0) {
        ::close(spare_);
        spare_ = -1;
    }
    sockaddr_storage from{};
    socklen_t size = sizeof from;
    const int fd = ::accept4(int(socketDescriptor()), reinterpret_cast<sockaddr*>(&from), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) refuse(fd, "the server is at its connection limit; try again in a moment");
    spare_ = spareDescriptor();
    if (notifier_) notifier_->setEnabled(false);
    pause_.start();
}

void Listener::resume()
{
    if (!notifier_ || notifier_->isEnabled()) return;
    pause_.stop();
    notifier_->setEnabled(true);
}

void Listener::closed(const QString& address)
{
    auto it = open_.find(address);
    if (it != open_.end() && --*it <= 0) open_.erase(it);
    resume();
}

} // namespace kirro::server
