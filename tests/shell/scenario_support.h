#pragma once
// Pieces every scenario on the real root view shares.

#include "sync/sync_bridge.h"

#include <QApplication>
#include <QEvent>
#include <functional>

namespace kirro::scenario {

// A sync bridge that does nothing and answers at once.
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

// Lets posted work and deferred deletes run.
inline void settle()
{
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace kirro::scenario
