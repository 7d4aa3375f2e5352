/*
 * Prints "where: what" and flushes at once, so buffering cannot hold the line back.
 */
#include "base/guard.h"

#include <cstdio>

namespace kirro {

void reportFailure(const char* where, const char* what) noexcept
{
    std::fprintf(stdout, "%s: %s\n", where, what);
    std::fflush(stdout);
}

} // namespace kirro
