#include "platform/platform.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

namespace kirro {

namespace {
QString assetsRoot()
{
    static const QString root = [] {
        const QString env = qEnvironmentVariable("KIRRO_ASSETS");
        if (!env.isEmpty()) return env;
        if (QCoreApplication::instance()) {
            const QDir exe(QCoreApplication::applicationDirPath());
            for (const QString& c : {exe.filePath("assets"), exe.filePath("../assets"), exe.filePath("../share/kirro/assets")})
                if (QFileInfo(c + "/fonts").isDir()) return QDir::cleanPath(c);
        }
        return QStringLiteral(KIRRO_ASSET_DIR);
    }();
    return root;
}
} // namespace

QString assetPath(const QString& relative)
{
    return QDir(assetsRoot()).filePath(relative);
}

QString appVersion() { return QStringLiteral(KIRRO_VERSION); }

bool openUrl(const QUrl& url)
{
    if (!url.isValid()) return false;
    return QDesktopServices::openUrl(url);
}

bool openFolder(const QString& path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

} // namespace kirro
