#pragma once
// Helpers for tests that talk to loopback servers in the same process.

#include <QtGlobal>
#include <functional>

namespace kirro::test {

// Runs the event loop until pred holds. The default limit only guards a
// hang: what is awaited is an event, and a loaded machine may take long to
// deliver it. A test that needs time to pass drives the FakeClock instead.
inline constexpr int kHangGuardMs = 120000;
bool waitUntil(const std::function<bool()>& pred, int maxMs = kHangGuardMs);

// A port on 127.0.0.1 where nothing listens.
quint16 closedPort();

} // namespace kirro::test
