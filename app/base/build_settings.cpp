/*
 * Returns the build-time addresses and key as strings; only the server address is trimmed, the
 * other two pass through exactly as configured.
 */
#include "base/build_settings.h"
#include "base/server_url.h"

namespace kirro {

QString trimServerUrl(const QString& url)
{
    QString s = url.trimmed();
    while (s.endsWith(u'/')) s.chop(1);
    return s;
}

QString serverBaseUrl()
{
    return trimServerUrl(QStringLiteral(KIRRO_SERVER_URL));
}

QString updateFeedUrl() { return QStringLiteral(KIRRO_UPDATE_FEED); }

QString updatePublicKey() { return QStringLiteral(KIRRO_UPDATE_KEY); }

} // namespace kirro
