// The host window program: creates the application and the (still hidden)
// window, answers the app's host channels and hands the window to the app;
// the update commands live in the tray menu and in Settings.

#include "icloud_folder.h"
#include "platform/host_channel.h"
#include "shell/root_view.h"
#include "shell/shared_folder.h"

#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QWidget>

using namespace kirro;

int main(int argc, char** argv)
{
    beginStart();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kirro"));
    // Desktops match the window to the installed launcher entry (kirro.desktop).
    QGuiApplication::setDesktopFileName(QStringLiteral("kirro"));
    // Closing the window hides it; the app lives on until it quits.
    QApplication::setQuitOnLastWindowClosed(false);

    auto& channels = HostChannels::instance();
    // iCloud is a shared folder: the one KIRRO_ICLOUD_DIR names, else the one
    // the app's settings choose (it names it on "kirro/folder"). Without one
    // the bridge is answered as not implemented.
    const QString stateDir = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    std::unique_ptr<ICloudFolder> icloud = ICloudFolder::fromEnvironment(stateDir);
    const bool fixed = icloud != nullptr;
    // One host for the whole run: a switch of folder goes in line behind the
    // call under way on its worker, so the window never waits for a slow or
    // hung share and that call's answer still reaches the bridge.
    if (!icloud) {
        icloud = std::make_unique<ICloudFolder>(QString(), ICloudFolder::storedWriter(stateDir));
        icloud->setStateDir(stateDir);
    }
    icloud->attach(kICloudChannel);
    channels.setHandler(HostChannels::Side::host, kFolderChannel,
                        [&icloud, fixed](const QString& method, const QVariant& args, ChannelResult reply) {
                            if (method != QLatin1String("use")) return reply({QVariant(), kNotImplemented});
                            if (fixed) return reply({QVariant(), QStringLiteral("fixed")});
                            const QString folder = args.toMap().value(QStringLiteral("folder")).toString();
                            // Answered once the switch is made: the app starts
                            // its bridge again after the answers to the calls
                            // before it, so none of those switches it off.
                            icloud->use(folder, [reply] { reply({}); });
                        });
    channels.setHandler(HostChannels::Side::host, kUpdatesChannel,
                        [](const QString&, const QVariant&, ChannelResult reply) { reply({QVariant(), kNotImplemented}); });

    QWidget window;
    window.setWindowOpacity(0);

    appMain(&window);
    return app.exec();
}
