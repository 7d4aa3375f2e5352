#include "server_work.h"

#include <QMetaObject>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kirro::server {

namespace {

// Workers yield the processor to the thread that answers: on a busy
// machine a stranger's hashing waits, another user's request does not.
void yieldToAnswers()
{
    thread_local bool lowered = false;
    if (lowered) return;
    lowered = true;
    ::setpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)), 10);
}

} // namespace

Workers::Workers(int threads, int queue, QObject* parent) : QObject(parent), limit_(threads + queue)
{
    pool_.setMaxThreadCount(std::max(1, threads));
    pool_.setObjectName(QStringLiteral("kirro-work"));
}

Workers::~Workers()
{
    // Results that arrive after this are dropped with their events.
    pool_.clear();
    pool_.waitForDone();
}

bool Workers::run(std::function<void()> work, std::function<void(std::exception_ptr)> done)
{
    if (taken_ >= limit_) return false;
    ++taken_;
    pool_.start([work = std::move(work), done = std::move(done), target = this]() mutable {
        std::exception_ptr failure;
        try {
            yieldToAnswers();
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        // Queued to the answering thread; dropped when this object is gone.
        QMetaObject::invokeMethod(target, [target, done = std::move(done), failure] {
            --target->taken_;
            try {
                done(failure);
            } catch (const std::exception& e) {
                qWarning("kirro-server: finishing a job failed: %s", e.what());
            } catch (...) {
            }
        }, Qt::QueuedConnection);
    });
    return true;
}

} // namespace kirro::server
