#pragma once
// What Sync hands its work to while no one is signed in: the iCloud bridge.

#include <functional>

namespace kirro {

class SyncBridge {
public:
    virtual ~SyncBridge() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    // A pass 2 s after the last call.
    virtual void soon() = 0;
    // Runs or joins a pass; done is called when it has finished.
    virtual void now(std::function<void()> done) = 0;
};

} // namespace kirro
