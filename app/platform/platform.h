#pragma once
// Small platform layers of the shell: assets, the app's version, opening
// addresses and folders (never through a shell).

#include <QString>
#include <QUrl>

namespace kirro {

// Absolute path of an asset below the assets folder ("fonts", "tray/tray.png").
// KIRRO_ASSETS overrides the folder; otherwise the bundle's
// Contents/Resources/assets, found from the running program.
QString assetPath(const QString& relative);

QString appVersion();

// Hands the address to the desktop; returns false when nothing took it.
bool openUrl(const QUrl& url);
bool openFolder(const QString& path);

} // namespace kirro
