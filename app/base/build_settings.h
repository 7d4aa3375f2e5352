#pragma once
// The maker's server address, a build setting (KIRRO_SERVER_URL).

#include <QString>

namespace kirro {

// The built-in base address, trimmed, without trailing "/".
QString serverBaseUrl();
// Trims and removes trailing "/" characters.
QString trimServerUrl(const QString& url);

} // namespace kirro
