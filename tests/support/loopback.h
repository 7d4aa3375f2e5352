#pragma once
// Helpers for tests that talk to loopback servers in the same process.

#include <QtGlobal>
#include <functional>

namespace kirro::test {

// Runs the event loop until pred holds or maxMs of real time passed.
bool waitUntil(const std::function<bool()>& pred, int maxMs = 5000);

// A port on 127.0.0.1 where nothing listens.
quint16 closedPort();

} // namespace kirro::test
