#include "platform/platform.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

namespace kirro {

namespace {
QString assetsRoot()
{
    // Always relative to the running program (Contents/MacOS inside the
    // bundle), so a copied bundle finds its own assets; KIRRO_ASSETS names
    // another folder for tests and tools that run outside a bundle.
    // The start asks before the application object exists (the fonts are
    // set up beside its making): the program's own path is then read where
    // that object reads it.
    static const QString root = [] {
        const QString env = qEnvironmentVariable("KIRRO_ASSETS");
        if (!env.isEmpty()) return env;
        const QString program = QCoreApplication::instance()
                                    ? QCoreApplication::applicationFilePath()
                                    : QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
        if (program.isEmpty()) return QString();
        const QDir exe(QFileInfo(program).absolutePath());
        return QDir::cleanPath(exe.filePath(QStringLiteral("../Resources/assets")));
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

namespace {
std::optional<HostSystem>& hostOverride()
{
    static std::optional<HostSystem> system;
    return system;
}
} // namespace

HostSystem hostSystem()
{
    if (hostOverride()) return *hostOverride();
#ifdef Q_OS_MACOS
    return HostSystem::mac;
#else
    return HostSystem::otherDesktop;
#endif
}

void setHostSystemForTests(std::optional<HostSystem> system)
{
    hostOverride() = system;
}

} // namespace kirro
