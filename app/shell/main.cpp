#include "shell/main.h"

#include <QDir>
#include <QRegularExpression>

namespace kirro {

namespace {
QString tavelinDir(const Env& env) { return env.value("TAVELIN_DIR"); }

QString homeDir(const Env& env)
{
    QString home = env.value("HOME");
    if (home.isEmpty()) home = env.value("USERPROFILE");
    return home.isEmpty() ? QDir::homePath() : home;
}
} // namespace

QString dataDir(const Env& env)
{
    const QString dir = tavelinDir(env);
    if (!dir.isEmpty()) return dir;
    QString base = env.value("XDG_DATA_HOME");
    if (base.isEmpty()) base = homeDir(env) + "/.local/share";
    return base + "/Kirro";
}

std::optional<QString> journalDir(const Env& env)
{
    const QString dir = tavelinDir(env);
    if (dir.isEmpty()) return std::nullopt;
    return dir;
}

QString syncAccount(const Env& env)
{
    const QString dir = tavelinDir(env);
    return dir.isEmpty() ? QStringLiteral("sync") : QStringLiteral("sync:") + dir;
}

QList<KeychainEntry> keychainPreload(const QString& account)
{
    return {{kKeychainSyncService, account}, {kKeychainAiService, "claude"}, {kKeychainAiService, "openai"}};
}

QString deviceName(const QString& hostName)
{
    static const QRegularExpression local(QStringLiteral("\\.local$"));
    QString h = hostName;
    h.replace(local, QString()); // at most one match: the pattern is anchored
    return QStringLiteral("Kirro on ") + h;
}

} // namespace kirro
