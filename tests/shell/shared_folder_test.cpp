// The shared folder the settings choose reaches the host and restarts the
// bridge at once; turning it off names no folder; a host that cannot switch
// folders leaves the bridge as it was.
#include "shell/shared_folder.h"

#include "platform/host_channel.h"
#include "store/settings.h"
#include "store/store.h"
#include "sync/icloud.h"
#include "sync/store_journal.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QVariantMap>
#include <gtest/gtest.h>

using namespace kirro;

namespace {

void settle()
{
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
}

// The host's side of both channels: remembers the folders it was named and
// counts the bridge's passes (each starts with "status").
struct FakeHost {
    explicit FakeHost(bool canSwitch)
    {
        auto& ch = HostChannels::instance();
        ch.setHandler(HostChannels::Side::host, kFolderChannel,
                      [this, canSwitch](const QString& method, const QVariant& args, ChannelResult reply) {
                          if (!canSwitch || method != QLatin1String("use")) return reply({QVariant(), kNotImplemented});
                          const QVariant folder = args.toMap().value(QStringLiteral("folder"));
                          named << (folder.isNull() ? QStringLiteral("<none>") : folder.toString());
                          reply({});
                      });
        ch.setHandler(HostChannels::Side::host, kICloudChannel,
                      [this](const QString& method, const QVariant&, ChannelResult reply) {
                          if (method == QLatin1String("status")) ++passes;
                          reply({QVariantMap{{QStringLiteral("status"), QStringLiteral("none")}}, {}});
                      });
    }
    ~FakeHost()
    {
        HostChannels::instance().setHandler(HostChannels::Side::host, kFolderChannel, {});
        HostChannels::instance().setHandler(HostChannels::Side::host, kICloudChannel, {});
    }
    QStringList named;
    int passes = 0;
};

struct SharedFolder : ::testing::Test {
    QTemporaryDir dir;
    Store store{dir.path()};
    StoreJournal journal{store};
    ICloud icloud{&journal};
    Settings settings{dir.filePath(QStringLiteral("settings.json"))};
};

TEST_F(SharedFolder, ChoosingAndLeavingAFolderRestartsTheBridge)
{
    FakeHost host(true);
    SharedFolderFollower follower(&settings, nullptr, &icloud);
    settle();
    // No folder at start: nothing to name.
    EXPECT_TRUE(host.named.isEmpty());
    EXPECT_EQ(host.passes, 0);

    settings.setSharedFolder(QStringLiteral("/srv/shared/kirro"));
    settle();
    EXPECT_EQ(host.named, QStringList{"/srv/shared/kirro"});
    EXPECT_EQ(follower.applied(), QStringLiteral("/srv/shared/kirro"));
    EXPECT_TRUE(icloud.enabled());
    EXPECT_EQ(host.passes, 1);
    EXPECT_EQ(icloud.state(), ICloudState::noAccount);

    // Another notification with the same folder sends nothing again.
    settings.notify();
    settle();
    EXPECT_EQ(host.named.size(), 1);

    settings.setSharedFolder(QString());
    settle();
    EXPECT_EQ(host.named, (QStringList{"/srv/shared/kirro", "<none>"}));
    EXPECT_EQ(host.passes, 2);

    // The choice is kept in the settings file.
    settings.setSharedFolder(QStringLiteral("/mnt/share"));
    const auto again = Settings::at(dir.filePath(QStringLiteral("settings.json")));
    EXPECT_EQ(again->sharedFolder, QStringLiteral("/mnt/share"));
}

TEST_F(SharedFolder, AHostThatCannotSwitchKeepsTheBridge)
{
    FakeHost host(false);
    SharedFolderFollower follower(&settings, nullptr, &icloud);
    settings.setSharedFolder(QStringLiteral("/srv/shared/kirro"));
    settle();
    EXPECT_FALSE(follower.applied().has_value());
    EXPECT_EQ(host.passes, 0);
    EXPECT_FALSE(icloud.enabled());
}

} // namespace
