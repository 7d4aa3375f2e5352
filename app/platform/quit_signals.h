#pragma once
// SIGTERM, SIGHUP and SIGINT (logout, a service manager, Ctrl+C) as an event
// on the event loop, so they leave through the same path as the Quit command
// and nothing pending is lost. The handler only writes a byte to a pipe.

#include <functional>

namespace kirro {

// Calls onSignal on the event loop for each of those signals; installs once
// (a later call replaces the callback). False when the pipe could not be made.
bool routeQuitSignals(std::function<void()> onSignal);

} // namespace kirro
