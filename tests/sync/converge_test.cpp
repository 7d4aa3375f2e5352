// Two or three journals signed in to one account on the fake server, driven
// through a seeded random run and checked to agree afterwards.

#include "../support/converge.h"
#include "fake_server.h"
#include "sync/sync.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kirro;
using namespace kirro::test;
using namespace kirro::test::converge;

namespace {

// One client with its own data folder, journal and token. Members are destroyed in reverse order,
// so sync goes before the token and store its callbacks use, and the folder goes last.
struct Device {
    std::unique_ptr<QTemporaryDir> dir = dataDir();
    std::unique_ptr<Store> store;
    std::optional<QString> token;
    std::unique_ptr<Sync> sync;
    bool offline = false;
    bool lose = false;
    int pulls = 0;
};

class ServerRig : public Rig {
public:
    ServerRig(FakeServer& server, int devices) : server_(server)
    {
        account_ = server.addAccount(QStringLiteral("ann@example.com"));
        for (int i = 0; i < devices; ++i) {
            auto d = std::make_unique<Device>();
            d->store = std::make_unique<Store>(d->dir->path());
            d->token = server.addToken(account_, QStringLiteral("device %1").arg(i));
            Device* raw = d.get();
            // The callbacks hold a raw pointer to the Device, which stays valid while devices_
            // grows because the Device itself sits on the heap. An empty token handed back by Sync
            // is kept as nullopt.
            d->sync = std::make_unique<Sync>(
                QStringLiteral("Kirro on test"), nullptr, [raw] { return raw->token; }, [&server] { return server.base(); },
                *d->store, [raw](const QString& t) { raw->token = t.isEmpty() ? std::nullopt : std::optional<QString>(t); });
            devices_.push_back(std::move(d));
        }
        server_.intercept = [this](const ServerRequest& r, QTcpSocket* socket) { return intercept(r, socket); };
    }
    // The server outlives the rig and serves the next seed too, so the hook that captured this has
    // to go with it.
    ~ServerRig() override { server_.intercept = nullptr; }

    int size() const override { return int(devices_.size()); }
    Store& store(int d) override { return *devices_[size_t(d)]->store; }
    void pass(int d, std::function<void()> done) override { devices_[size_t(d)]->sync->now(std::move(done)); }
    bool busy(int d) override { return devices_[size_t(d)]->sync->state() == SyncState::syncing; }
    int pulls(int d) override { return devices_[size_t(d)]->pulls; }
    bool synced(int d) override { return devices_[size_t(d)]->sync->state() == SyncState::idle; }
    void setOffline(int d, bool offline) override { devices_[size_t(d)]->offline = offline; }
    void loseNextAnswer(int d) override { devices_[size_t(d)]->lose = true; }
    bool waitFor(const std::function<bool()>& pred) override { return waitUntil(pred); }

private:
    bool intercept(const ServerRequest& r, QTcpSocket* socket)
    {
        Device* from = nullptr;
        for (auto& d : devices_)
            if (r.value("authorization") == "Bearer " + d->token.value_or(QString()).toUtf8()) from = d.get();
        if (from && r.method == u"GET" && r.url.path() == u"/v1/sync") ++from->pulls;
        if (!from || (!from->offline && !from->lose)) return false;
        // Offline comes first: the request is dropped unstored, and a pending lose stays set until
        // the device is back. Once online, the next request of any kind uses it up, a pull as well
        // as a push.
        if (!from->offline) {
            from->lose = false;
            // The server takes the push; only its answer goes missing.
            if (r.method == u"POST" && r.url.path() == u"/v1/sync") {
                const OJson body = parseJson(r.body);
                for (const OJson& row : body["rows"]) server_.put(account_, row);
            }
        }
        // Queued because this runs inside the server's read loop, which still touches the socket
        // after the hook returns.
        QMetaObject::invokeMethod(socket, [socket] { socket->abort(); }, Qt::QueuedConnection);
        return true;
    }

    FakeServer& server_;
    QString account_;
    std::vector<std::unique_ptr<Device>> devices_;
};

TEST(SyncConvergence, DevicesOnTheServerAgreeOnTheHighestStampedRows)
{
    FakeServer server;
    int failures = 0;
    for (quint64 seed : seeds(200)) {
        FakeClock clock(kStartMs);
        // Seeded from the run's seed alone, so a replay gets the same device count and the same
        // index for RandomRun.
        std::mt19937_64 shape(seed * 7919);
        const int devices = 2 + int(shape() % 2);
        // Each seed gets a new account on the shared server, so rows left by earlier seeds stay
        // out of its pulls.
        ServerRig rig(server, devices);
        const std::string fault = RandomRun(rig, seed, int(shape() % quint64(devices))).go(32);
        if (!fault.empty()) {
            ADD_FAILURE() << "seed " << seed << " (replay with KIRRO_SYNC_SEED=" << seed << "): " << fault;
            if (++failures >= 3) break;
        }
    }
}

} // namespace
