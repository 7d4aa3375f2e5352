// The seeded convergence run through the real kirro-server: two or three
// journals with the app's own Sync, one account per seed, each device behind
// a loopback proxy that can take it offline or lose the server's answer to a
// request the server did carry out.

#include "server_harness.h"

#include "../support/converge.h"
#include "../support/loopback.h"
#include "sync/sync.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

using namespace kirro;
using namespace kirro::test;
using namespace kirro::test::converge;

namespace {

// Passes bytes between the app and the server, one upstream connection per
// connection taken. Offline, every connection is dropped before anything
// reaches the server. With lose set, the next request that goes through is
// carried out by the server, and the connection is dropped as its answer
// starts to come back.
class Proxy : public QObject {
public:
    explicit Proxy(const QUrl& server) : target_(server)
    {
        listener_.listen(QHostAddress::LocalHost, 0);
        connect(&listener_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* app = listener_.nextPendingConnection()) take(app);
        });
    }

    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(listener_.serverPort()); }
    bool offline = false;
    bool lose = false;
    int pulls = 0;
    // Answers dropped after the server carried the request out.
    int lost = 0;

private:
    void take(QTcpSocket* app)
    {
        app->setParent(this);
        connect(app, &QTcpSocket::disconnected, app, &QObject::deleteLater);
        if (offline) {
            app->abort();
            return;
        }
        auto* server = new QTcpSocket(app);
        auto doomed = std::make_shared<bool>(false);
        QPointer<QTcpSocket> a(app), s(server);
        auto drop = [a, s] {
            if (s) s->abort();
            if (a) a->abort();
        };
        connect(app, &QTcpSocket::readyRead, server, [this, app, server, doomed, drop] {
            if (offline) return drop();
            const QByteArray bytes = app->readAll();
            pulls += int(bytes.count("GET /v1/sync?"));
            if (lose) {
                lose = false;
                *doomed = true;
            }
            server->write(bytes);
        });
        connect(server, &QTcpSocket::readyRead, app, [this, app, server, doomed, drop] {
            // The server answers only after it has committed.
            if (*doomed) {
                ++lost;
                return drop();
            }
            app->write(server->readAll());
        });
        connect(server, &QTcpSocket::disconnected, app, [a] {
            if (a) a->disconnectFromHost();
        });
        connect(app, &QTcpSocket::disconnected, server, [s] {
            if (s) s->disconnectFromHost();
        });
        server->connectToHost(QHostAddress::LocalHost, quint16(target_.port()));
    }

    QUrl target_;
    QTcpServer listener_;
};

struct Device {
    std::unique_ptr<QTemporaryDir> dir = dataDir();
    std::unique_ptr<Store> store;
    std::unique_ptr<Proxy> proxy;
    std::optional<QString> token;
    std::unique_ptr<Sync> sync;
};

class RealServerRig : public Rig {
public:
    RealServerRig(ServerProcess& server, const QString& email, int devices)
    {
        for (int i = 0; i < devices; ++i) {
            auto d = std::make_unique<Device>();
            d->store = std::make_unique<Store>(d->dir->path());
            d->proxy = std::make_unique<Proxy>(QUrl(server.base()));
            d->token = server.token(email, QStringLiteral("device %1").arg(i));
            Device* raw = d.get();
            d->sync = std::make_unique<Sync>(
                QStringLiteral("Kirro on test"), nullptr, [raw] { return raw->token; },
                [raw] { return raw->proxy->base(); }, *d->store,
                [raw](const QString& t) { raw->token = t.isEmpty() ? std::nullopt : std::optional<QString>(t); });
            devices_.push_back(std::move(d));
        }
    }

    int size() const override { return int(devices_.size()); }
    Store& store(int d) override { return *at(d).store; }
    void pass(int d, std::function<void()> done) override { at(d).sync->now(std::move(done)); }
    bool busy(int d) override { return at(d).sync->state() == SyncState::syncing; }
    int pulls(int d) override { return at(d).proxy->pulls; }
    bool synced(int d) override { return at(d).sync->state() == SyncState::idle; }
    void setOffline(int d, bool offline) override { at(d).proxy->offline = offline; }
    void loseNextAnswer(int d) override { at(d).proxy->lose = true; }
    bool waitFor(const std::function<bool()>& pred) override { return waitUntil(pred); }
    int lost() const
    {
        int n = 0;
        for (const auto& d : devices_) n += d->proxy->lost;
        return n;
    }

private:
    Device& at(int d) { return *devices_[size_t(d)]; }
    std::vector<std::unique_ptr<Device>> devices_;
};

TEST(ServerConvergence, DevicesThroughTheRealServerAgreeOnTheHighestStampedRows)
{
    // The server's file goes to memory like the devices' folders: every push
    // is synced to disk before it is answered.
    const std::unique_ptr<QTemporaryDir> data = dataDir();
    ServerProcess server(QStringLiteral("sqlite:") + data->filePath(QStringLiteral("server.db")));
    int failures = 0, lost = 0;
    for (quint64 seed : seeds(30)) {
        FakeClock clock(kStartMs);
        std::mt19937_64 shape(seed * 7919);
        const int devices = 2 + int(shape() % 2);
        // A new account for every seed.
        RealServerRig rig(server, QStringLiteral("seed%1@example.com").arg(seed), devices);
        const std::string fault = RandomRun(rig, seed, int(shape() % quint64(devices))).go(32);
        lost += rig.lost();
        if (!fault.empty()) {
            ADD_FAILURE() << "seed " << seed << " (replay with KIRRO_SYNC_SEED=" << seed << "): " << fault;
            if (++failures >= 3) break;
        }
    }
    // The run did lose answers of requests the server had carried out.
    if (seeds(30).size() > 1) {
        EXPECT_GT(lost, 0);
    }
    EXPECT_EQ(server.stop(), 0);
}

} // namespace
