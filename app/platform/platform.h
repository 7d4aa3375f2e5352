#pragma once
// Small platform layers of the shell: assets, the app's version, opening
// addresses and folders (never through a shell).

#include <QString>
#include <QUrl>
#include <optional>

namespace kirro {

// Absolute path of an asset below the assets folder ("fonts", "tray/tray.png").
// KIRRO_ASSETS overrides the folder; otherwise the bundle's
// Contents/Resources/assets, found from the running program.
QString assetPath(const QString& relative);

QString appVersion();

// The desktop the app runs on. Its words differ: the Mac's Keychain, menu
// bar, System Settings and iCloud are the keyring, the system tray, the
// system settings and a shared folder elsewhere.
enum class HostSystem { mac, otherDesktop };
HostSystem hostSystem();
// Tests speak as either; none goes back to the real one.
void setHostSystemForTests(std::optional<HostSystem> system);

// Hands the address to the desktop; returns false when nothing took it.
bool openUrl(const QUrl& url);
bool openFolder(const QString& path);

} // namespace kirro
