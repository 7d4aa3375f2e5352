#include "shell/main.h"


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
    // A plain suffix test: compiling a pattern was a noticeable part of the start.
    QString h = hostName;
    if (h.endsWith(QLatin1String(".local"))) h.chop(6);
    return QStringLiteral("Kirro on ") + h;
}

} // namespace kirro
