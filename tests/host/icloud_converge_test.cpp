// Two or three journals sharing one sync folder, each through its own folder
// host and iCloud bridge, driven through a seeded random run and checked to
// agree afterwards.

#include "../support/converge.h"
#include "../support/loopback.h"
#include "icloud_folder.h"
#include "platform/host_channel.h"
#include "sync/icloud.h"
#include "sync/store_journal.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kirro;
using namespace kirro::test;
using namespace kirro::test::converge;

namespace {

struct Machine {
    std::unique_ptr<QTemporaryDir> dir = dataDir();
    std::unique_ptr<Store> store;
    std::unique_ptr<StoreJournal> journal;
    std::unique_ptr<ICloudFolder> host;
    std::unique_ptr<ICloud> icloud;
    QString channel;
    bool offline = false;
    bool lose = false;
    int pulls = 0;
};

ChannelReply network()
{
    return {QVariantMap{{QStringLiteral("message"), QStringLiteral("offline")}, {QStringLiteral("details"), QVariant()}},
        QStringLiteral("network")};
}

// What happens to push files in the folder on their own.
enum class Disturb { gap, empty, missing, farAhead };

class FolderRig : public Rig {
public:
    FolderRig(const QString& folder, int machines, int compactAfter, quint64 seed = 0, bool disturbs = false)
        : folder_(folder), rng_(seed * 104729 + 1), disturbs_(disturbs)
    {
        for (int i = 0; i < machines; ++i) {
            auto m = std::make_unique<Machine>();
            m->store = std::make_unique<Store>(m->dir->path());
            m->journal = std::make_unique<StoreJournal>(*m->store);
            m->host = std::make_unique<ICloudFolder>(folder, QStringLiteral("%1").arg(i + 1, 16, 10, QLatin1Char('0')));
            m->host->setCompactAfter(compactAfter);
            m->channel = QStringLiteral("test/converge-%1").arg(i);
            m->icloud = std::make_unique<ICloud>(m->journal.get(), nullptr, m->channel);
            Machine* raw = m.get();
            // The host's own handler, with a network that can fail; no folder
            // watch, so a seed runs the same every time.
            HostChannels::instance().setHandler(HostChannels::Side::host, m->channel,
                [raw](const QString& method, const QVariant& args, ChannelResult reply) {
                    if (method == u"pull") ++raw->pulls;
                    if (raw->offline) return reply(network());
                    ChannelReply r = raw->host->handle(method, args);
                    if (raw->lose) {
                        // Done in the folder; the answer never arrives.
                        raw->lose = false;
                        return reply(network());
                    }
                    reply(r);
                });
            // As the app's sync service does while no one is signed in.
            m->store->onSaved = [raw] { raw->icloud->soon(); };
            machines_.push_back(std::move(m));
        }
        for (auto& m : machines_) m->icloud->start();
    }
    ~FolderRig() override
    {
        for (auto& m : machines_) {
            m->store->onSaved = {};
            HostChannels::instance().setHandler(HostChannels::Side::host, m->channel, {});
        }
    }

    int size() const override { return int(machines_.size()); }
    Store& store(int d) override { return *machines_[size_t(d)]->store; }
    void pass(int d, std::function<void()> done) override { machines_[size_t(d)]->icloud->now(std::move(done)); }
    bool busy(int d) override { return machines_[size_t(d)]->icloud->state() == ICloudState::syncing; }
    int pulls(int d) override { return machines_[size_t(d)]->pulls; }
    bool synced(int d) override { return machines_[size_t(d)]->icloud->state() == ICloudState::idle; }
    void setOffline(int d, bool offline) override { machines_[size_t(d)]->offline = offline; }
    void loseNextAnswer(int d) override { machines_[size_t(d)]->lose = true; }
    bool waitFor(const std::function<bool()>& pred) override { return waitUntil(pred); }
    qint64 patienceMs() const override { return ICloudFolder::kWaitMs; }

    // Now and then a push file goes or one turns up: a push in the middle of
    // a writer's run is deleted (gap) or its last one (missing), an empty
    // file stands at a writer's next number, or a stray at a number far ahead.
    void disturb() override
    {
        if (!disturbs_ || rng_() % 8 != 0) return;
        const QDir journal(QDir(folder_).filePath(QStringLiteral("journal")));
        std::map<QString, QList<qint64>> runs;
        static const QRegularExpression push(QStringLiteral("^([0-9a-f]{16})-([0-9]+)\\.json$"));
        for (const QString& name : journal.entryList(QDir::Files)) {
            const QRegularExpressionMatch m = push.match(name);
            if (m.hasMatch()) runs[m.captured(1)].append(m.captured(2).toLongLong());
        }
        if (runs.empty()) return;
        auto it = runs.begin();
        std::advance(it, qsizetype(rng_() % runs.size()));
        QList<qint64> seqs = it->second;
        std::sort(seqs.begin(), seqs.end());
        auto name = [&](qint64 seq) { return journal.filePath(QStringLiteral("%1-%2.json").arg(it->first).arg(seq)); };
        switch (Disturb(rng_() % 4)) {
        case Disturb::gap:
            if (seqs.size() > 1) QFile::remove(name(seqs[qsizetype(rng_() % quint64(seqs.size() - 1))]));
            break;
        case Disturb::missing: QFile::remove(name(seqs.last())); break;
        case Disturb::empty: {
            QFile f(name(seqs.last() + 1));
            if (!f.exists() && f.open(QIODevice::WriteOnly)) f.close();
            break;
        }
        case Disturb::farAhead: {
            QFile f(name(seqs.last() + 50 + qint64(rng_() % 400)));
            if (!f.exists() && f.open(QIODevice::WriteOnly)) f.write(R"({"device":"stray","rows":[]})");
            break;
        }
        }
    }

private:
    QString folder_;
    std::mt19937_64 rng_;
    bool disturbs_;
    std::vector<std::unique_ptr<Machine>> machines_;
};

TEST(FolderConvergence, MachinesSharingAFolderAgreeOnTheHighestStampedRows)
{
    int failures = 0;
    for (quint64 seed : seeds(300)) {
        FakeClock clock(kStartMs);
        std::mt19937_64 shape(seed * 7919);
        const int machines = 2 + int(shape() % 2);
        const int ahead = int(shape() % quint64(machines));
        // Some runs merge pushes into snapshots often, so tokens expire.
        const int compactAfter = shape() % 2 ? 2 + int(shape() % 4) : 256;
        std::unique_ptr<QTemporaryDir> folder = dataDir();
        // Half the runs lose, empty and plant push files along the way.
        FolderRig rig(folder->path(), machines, compactAfter, seed, shape() % 2 == 0);
        const std::string fault = RandomRun(rig, seed, ahead).go(40);
        if (!fault.empty()) {
            ADD_FAILURE() << "seed " << seed << " (replay with KIRRO_SYNC_SEED=" << seed << "): " << fault;
            if (++failures >= 3) break;
        }
    }
}

} // namespace
