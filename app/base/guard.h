#pragma once
// An exception that escapes into Qt's event loop ends the process, so every
// slot, timer and asynchronous completion enters through guarded().

#include <exception>
#include <utility>

namespace kirro {

// Prints one diagnostic line to standard output.
void reportFailure(const char* where, const char* what) noexcept;

template <class F>
void guarded(const char* where, F&& f) noexcept
{
    try {
        std::forward<F>(f)();
    } catch (const std::exception& e) {
        reportFailure(where, e.what());
    } catch (...) {
        reportFailure(where, "unknown exception");
    }
}

} // namespace kirro
