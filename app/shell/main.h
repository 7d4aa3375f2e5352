#pragma once
// Start-up decisions that need no window: where the journal lives, the sync
// token's keychain account and the device name shown to the server.

#include "store/keychain.h"

#include <QProcessEnvironment>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

namespace kirro {

using Env = QProcessEnvironment;

// TAVELIN_DIR when set and not empty, else the default data folder
// ($XDG_DATA_HOME/Kirro, derived from HOME).
QString dataDir(const Env& env = Env::systemEnvironment());
// TAVELIN_DIR when set and not empty, else none: only then does the store
// import week files.
std::optional<QString> journalDir(const Env& env = Env::systemEnvironment());
// "sync", or "sync:" and the data folder when TAVELIN_DIR is set and not empty.
QString syncAccount(const Env& env = Env::systemEnvironment());
// The entries read from the keychain before anything needs them, in order.
QList<KeychainEntry> keychainPreload(const QString& syncAccount);
// "Kirro on " and the host name without one trailing ".local".
QString deviceName(const QString& hostName);

} // namespace kirro
