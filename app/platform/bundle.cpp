#include "platform/bundle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace kirro {

QString bundleFolderOf(const QString& executable)
{
    const QString resolved = QFileInfo(executable).canonicalFilePath();
    QDir d = QFileInfo(resolved.isEmpty() ? executable : resolved).absoluteDir(); // Contents/MacOS
    d.cdUp(); // Contents
    d.cdUp(); // the bundle
    return QDir::cleanPath(d.absolutePath());
}

QString bundleFolder()
{
    return QCoreApplication::instance() ? bundleFolderOf(QCoreApplication::applicationFilePath()) : QString();
}

QString bundleOpenCommand()
{
    // Here opening the bundle means running its program, detached from the
    // shell line that waited for the old process.
    return QStringLiteral("exec \"$0/Contents/MacOS/kirro\" >/dev/null 2>&1");
}

} // namespace kirro
