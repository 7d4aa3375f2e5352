/*
 * Turns launch at login on and off by writing or removing one desktop entry file. The file itself
 * is the only record of the setting: nothing is cached, so each query looks at the disk again.
 * Enabling builds the entry text around the quoted program path and replaces any earlier entry.
 */
#include "platform/autostart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace kirro {

Autostart::Autostart(QString folder, QString program) : folder_(std::move(folder)), program_(std::move(program)) {}

Autostart Autostart::forThisApp()
{
    return Autostart(defaultFolder(), QCoreApplication::applicationFilePath());
}

QString Autostart::defaultFolder()
{
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored, as the XDG base directory rules ask.
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) return QDir(xdg).filePath(QStringLiteral("autostart"));
    QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty()) home = QDir::homePath();
    return QDir(home).filePath(QStringLiteral(".config/autostart"));
}

QString Autostart::filePath() const { return QDir(folder_).filePath(QStringLiteral("kirro.desktop")); }

// Only existence counts; the entry's content is not read.
bool Autostart::isEnabled() const { return QFileInfo::exists(filePath()); }

QString Autostart::execQuoted(const QString& program)
{
    // Inside a quoted argument, ", `, $ and \ take a backslash; then the
    // string value's own escaping doubles every backslash, and a literal %
    // is written %%.
    QString arg;
    for (const QChar c : program) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') arg += u'\\';
        arg += c;
    }
    QString value = u'"' + arg + u'"';
    // This must come before the line breaks are escaped, or their new backslashes would be doubled
    // too. A path /a$b is /a\$b after the loop and "/a\\$b" here; a single backslash in the path
    // ends up as four.
    value.replace(u'\\', QStringLiteral("\\\\"));
    value.replace(u'%', QStringLiteral("%%"));
    value.replace(u'\n', QStringLiteral("\\n"));
    value.replace(u'\r', QStringLiteral("\\r"));
    return value;
}

QByteArray Autostart::entryText(const QString& program)
{
    QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=Kirro\nExec=%1\n"
                                  "Terminal=false\nX-GNOME-Autostart-enabled=true\n")
                       .arg(execQuoted(program));
    return text.toUtf8();
}

void Autostart::enable() const
{
    if (!QDir().mkpath(folder_)) throw AutostartError("cannot create " + folder_.toStdString());
    QSaveFile f(filePath());
    if (!f.open(QIODevice::WriteOnly)) throw AutostartError(f.errorString().toStdString());
    // A failed write is remembered by QSaveFile and makes commit fail, so the check below covers
    // both and an earlier entry survives.
    f.write(entryText(program_));
    if (!f.commit()) throw AutostartError(f.errorString().toStdString());
}

void Autostart::disable() const
{
    QFile f(filePath());
    // A missing entry already means disabled, so this is no error.
    if (!f.exists()) return;
    if (!f.remove()) throw AutostartError(f.errorString().toStdString());
}

} // namespace kirro
