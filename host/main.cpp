// The host window program: creates the application and the (still hidden)
// window, answers the app's host channels and hands the window to the app;
// the update commands live in the tray menu and in Settings.

#include "icloud_folder.h"
#include "platform/host_channel.h"
#include "shell/root_view.h"

#include <QApplication>
#include <QStandardPaths>
#include <QWidget>

using namespace kirro;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kirro"));
    // Desktops match the window to the installed launcher entry (kirro.desktop).
    QGuiApplication::setDesktopFileName(QStringLiteral("kirro"));
    // Closing the window hides it; the app lives on until it quits.
    QApplication::setQuitOnLastWindowClosed(false);

    auto& channels = HostChannels::instance();
    // iCloud is a shared folder named by KIRRO_ICLOUD_DIR; without one the
    // bridge is answered as not implemented.
    const std::unique_ptr<ICloudFolder> icloud =
        ICloudFolder::fromEnvironment(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
    if (icloud)
        icloud->attach(kICloudChannel);
    else
        channels.setHandler(HostChannels::Side::host, kICloudChannel,
                            [](const QString&, const QVariant&, ChannelResult reply) { reply({QVariant(), kNotImplemented}); });
    channels.setHandler(HostChannels::Side::host, kUpdatesChannel,
                        [](const QString&, const QVariant&, ChannelResult reply) { reply({QVariant(), kNotImplemented}); });

    QWidget window;
    window.setWindowOpacity(0);

    appMain(&window);
    return app.exec();
}
