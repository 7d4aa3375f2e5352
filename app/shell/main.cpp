#include "shell/main.h"

#include "store/store.h"

namespace kirro {

QString syncAccount(const Env& env)
{
    // Each journal folder named by TAVELIN_DIR keeps its own sign-in.
    const std::optional<QString> dir = Store::defaultImportDir(env);
    return dir ? QStringLiteral("sync:") + *dir : QStringLiteral("sync");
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
