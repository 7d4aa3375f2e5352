#pragma once
// The source tree, for tests that read its files. The shared main sets it, so
// no test program's own compile line names the checkout's folder (the compiler
// cache then serves a fresh clone elsewhere).
#include <QString>

inline QString sourcePath(const char* relative)
{
    return qEnvironmentVariable("KIRRO_SOURCE_DIR") + QLatin1String(relative);
}
