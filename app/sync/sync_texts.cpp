/*
 * Forwards each text that sync shows to the localization catalogue. Every call asks l10n() afresh
 * and nothing is kept here, so a text is the one the catalogue gives at the moment of the call,
 * not at startup.
 */
#include "sync/sync_texts.h"

#include "l10n/app_localizations.h"

namespace kirro::synctext {

QString serverAnswered(int status) { return l10n().syncServerAnswered(status); }
QString signedOutByServer() { return l10n().syncSignedOutByServer(); }
QString serverSlow() { return l10n().syncServerSlow(); }
QString signInUnexpected() { return l10n().syncSignInUnexpected(); }
QString signInCancelled() { return l10n().syncSignInCancelled(); }
QString signInTimeout() { return l10n().syncSignInTimeout(); }
QString pageSignedIn() { return l10n().syncPageSignedIn(); }
QString pageGoBack() { return l10n().syncPageGoBack(); }
QString pageFailed() { return l10n().syncPageFailed(); }
QString pageTryAgain() { return l10n().syncPageTryAgain(); }

} // namespace kirro::synctext
