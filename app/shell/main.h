#pragma once
// Start-up decisions that need no window: the sync token's keychain account
// and the device name shown to the server. Where the journal lives is the
// store's to say (Store::defaultDataDir).

#include "platform/keychain.h"

#include <QProcessEnvironment>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

namespace kirro {

using Env = QProcessEnvironment;

// "sync", or "sync:" and the data folder when TAVELIN_DIR is set and not empty.
QString syncAccount(const Env& env = Env::systemEnvironment());
// The entries read from the keychain before anything needs them, in order.
QList<KeychainEntry> keychainPreload(const QString& syncAccount);
// "Kirro on " and the host name without one trailing ".local".
QString deviceName(const QString& hostName);

} // namespace kirro
