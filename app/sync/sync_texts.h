#pragma once
// The catalogue texts that sync shows, in one place.

#include <QString>

namespace kirro::synctext {

QString serverAnswered(int status);
QString signedOutByServer();
QString serverSlow();
QString signInUnexpected();
QString signInCancelled();
QString signInTimeout();
QString pageSignedIn();
QString pageGoBack();
QString pageFailed();
QString pageTryAgain();

} // namespace kirro::synctext
