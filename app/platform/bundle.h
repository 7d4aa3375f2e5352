#pragma once
// The application bundle on disk: Kirro.app/Contents/MacOS holds the host
// program, Contents/Helpers the installer, Contents/Resources the assets.
// A bundle copied elsewhere still finds all of it from the running program.

#include <QString>

namespace kirro {

// The bundle folder: the third parent of the running program's resolved path.
QString bundleFolder();
// The same for a given program path.
QString bundleFolderOf(const QString& executable);
// The end of the relaunch line: starts the bundle named by $0 again.
QString bundleOpenCommand();

} // namespace kirro
