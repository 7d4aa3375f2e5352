#include "sync/sync_texts.h"

namespace kirro::synctext {

QString serverAnswered(int status) { return QStringLiteral("The server answered %1").arg(status); }
QString signedOutByServer() { return QStringLiteral("Signed out by the server"); }
QString serverSlow() { return QStringLiteral("The server took too long"); }
QString signInUnexpected() { return QStringLiteral("The sign-in page sent something unexpected"); }
QString signInCancelled() { return QStringLiteral("Signing in was cancelled"); }
QString signInTimeout() { return QStringLiteral("Signing in took too long"); }
QString pageSignedIn() { return QStringLiteral("Signed in to Kirro"); }
QString pageGoBack() { return QStringLiteral("You can close this tab and go back to the app."); }
QString pageFailed() { return QStringLiteral("That didn't work"); }
QString pageTryAgain() { return QStringLiteral("Try signing in again from the app."); }

} // namespace kirro::synctext
