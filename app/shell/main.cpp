#include "shell/main.h"

#include <QRegularExpression>

namespace kirro {

namespace {
QString tavelinDir(const Env& env) { return env.value("TAVELIN_DIR"); }
} // namespace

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
