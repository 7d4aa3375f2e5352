#pragma once
// The server's bounded worker pool: work that takes milliseconds or more and
// touches nothing shared (hashing a password, decoding and drawing a photo)
// runs here, and its result comes back to the thread that answers requests.

#include <QObject>
#include <QThreadPool>
#include <exception>
#include <functional>

namespace kirro::server {

class Workers : public QObject {
public:
    // threads run at once; queue more may wait for one.
    Workers(int threads, int queue, QObject* parent = nullptr);
    ~Workers() override;

    // Runs work on a worker, then done on this object's thread with the
    // exception work threw, if any. False, and nothing runs, when the queue
    // is full.
    bool run(std::function<void()> work, std::function<void(std::exception_ptr)> done);

    int waiting() const { return taken_; }

private:
    QThreadPool pool_;
    int limit_ = 0;
    int taken_ = 0; // running and queued; read and written on this thread only
};

} // namespace kirro::server
