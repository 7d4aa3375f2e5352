#pragma once
// Fontconfig reads its configuration from some thirty XML files at every
// start, and most of that time goes to system calls (about 10 ms here, on
// the road to the first frame). The copy is that configuration written out
// as one document, in the order fontconfig reads its files, together with
// what it was made from: every file and folder read, and every name looked
// up (found or not). A later start that finds all of it unchanged parses
// the one document instead.

#include <QByteArray>
#include <QString>

namespace kirro {

// Where the copy is kept: $XDG_CACHE_HOME/Kirro (from HOME).
QString fontConfigCopyPath();

// Makes fontconfig's current configuration from the copy at `path` when
// nothing it was made from has changed and the environment that names the
// files is the same; false otherwise, and nothing is changed. Only for a
// process in which nothing has reached fontconfig yet.
bool useFontConfigCopy(const QString& path);

// Writes the copy of the configuration fontconfig reads now, when the copy
// gives the same configuration as the current one (with `appFontDir` added
// to the copy's as it was to the current one). False when it does not, or
// the configuration cannot be followed (an unreadable file, a name looked up
// along FONTCONFIG_PATH): then no copy is kept, and fontconfig reads its
// files itself.
bool saveFontConfigCopy(const QString& path, const QByteArray& appFontDir);

} // namespace kirro
