#pragma once
// A sync bridge that does nothing and answers at once, for tests that need a
// Sync but no server.

#include "sync/sync_bridge.h"

#include <functional>

namespace kirro::scenario {

class QuietBridge : public SyncBridge {
public:
    void start() override {}
    void stop() override {}
    void soon() override {}
    void now(std::function<void()> done) override
    {
        if (done) done();
    }
};

} // namespace kirro::scenario
