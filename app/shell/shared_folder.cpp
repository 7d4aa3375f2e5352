/*
 * Passes the folder from the settings to the host and, once the host accepts it, restarts the
 * iCloud bridge. sent_ holds the last request and applied_ the last accepted one, so the two
 * differ while a reply is pending.
 */
#include "shell/shared_folder.h"

#include "base/guard.h"
#include "platform/host_channel.h"
#include "store/settings.h"
#include "sync/icloud.h"
#include "sync/sync.h"

#include <QVariantMap>

namespace kirro {

SharedFolderFollower::SharedFolderFollower(Settings* settings, Sync* sync, ICloud* icloud, QObject* parent)
    : QObject(parent), settings_(settings), sync_(sync), icloud_(icloud)
{
    if (settings) connect(settings, &Settings::changed, this, [this] { guarded("shared folder", [this] { update(); }); });
    update();
}

void SharedFolderFollower::update()
{
    if (!settings_) return;
    const QString folder = settings_->sharedFolder;
    if (sent_ == folder) return;
    sent_ = folder;
    QVariantMap args;
    args.insert(QStringLiteral("folder"), folder.isEmpty() ? QVariant() : QVariant(folder));
    // The request's folder is captured by value. If the setting goes from A to B before A's reply
    // arrives, sent_ is already B and A's reply is dropped.
    HostChannel(kFolderChannel).invoke(QStringLiteral("use"), args, this, [this, folder](ChannelReply reply) {
        guarded("shared folder", [&] {
            // A host that cannot switch folders keeps what it started with.
            if (!reply.ok() || sent_ != folder) return;
            applied_ = folder;
            // The bridge runs only while no server account holds the sync.
            if (!icloud_ || (sync_ && sync_->token())) return;
            icloud_->stop();
            icloud_->start();
        });
    });
}

} // namespace kirro
