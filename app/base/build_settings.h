#pragma once
// Addresses and keys chosen when the app is built (CMake cache variables):
// the maker's server (KIRRO_SERVER_URL), the update feed (KIRRO_UPDATE_FEED)
// and the key updates are signed with (KIRRO_UPDATE_KEY).

#include <QString>

namespace kirro {

// The built-in base address, trimmed, without trailing "/".
QString serverBaseUrl();
// Trims and removes trailing "/" characters.
QString trimServerUrl(const QString& url);

// The whole address of the update feed.
QString updateFeedUrl();
// Standard base64 of the 32-byte Ed25519 public key, handed to the installer.
QString updatePublicKey();

} // namespace kirro
