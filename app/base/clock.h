#pragma once
// The process clock and timers. Everything that reads "now" or waits goes
// through here, so tests can drive time instead of sleeping: while a
// FakeClock exists, now() is its time and Timers fire only from advance().

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <functional>

class QTimer;

namespace kirro {

// Milliseconds since the Unix epoch.
qint64 nowMs();
// Local date and time for nowMs().
QDateTime now();
// Today's local date.
QDate today();
// The local midnight that starts a date, as epoch milliseconds. Computed by
// calendar date so days with a daylight-saving jump stay correct.
qint64 localMidnightMs(QDate date);
// A monotonic millisecond count for measuring intervals.
qint64 monotonicMs();

class Timer;

class FakeClock {
public:
    explicit FakeClock(qint64 startMs = 1734000000000LL);
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;
    ~FakeClock();

    qint64 nowMs() const { return now_; }
    void set(qint64 ms) { now_ = ms; }
    void setLocal(QDateTime local) { now_ = local.toMSecsSinceEpoch(); }
    // Moves time forward, firing every timer that falls due in deadline order
    // (ties in start order), each at its own deadline.
    void advance(qint64 ms);
    // Fires nothing; how many timers wait.
    int pendingTimers() const;
    // How many timer firings advance() has made so far.
    qint64 firings() const { return firings_; }

    static FakeClock* active();

private:
    friend class Timer;
    void add(Timer* t);
    void remove(Timer* t);
    qint64 now_;
    qint64 seq_ = 0;
    qint64 firings_ = 0;
    QList<Timer*> timers_;
};

// A single-shot or repeating timer on the process clock. start() restarts.
class Timer : public QObject {
    Q_OBJECT
public:
    explicit Timer(QObject* parent = nullptr);
    Timer(int intervalMs, bool singleShot, std::function<void()> onTimeout, QObject* parent = nullptr);
    ~Timer() override;

    void setInterval(int ms) { interval_ = ms; }
    int interval() const { return interval_; }
    void setSingleShot(bool s) { singleShot_ = s; }
    bool isSingleShot() const { return singleShot_; }
    void setCallback(std::function<void()> f) { callback_ = std::move(f); }

    void start(int ms);
    void start() { start(interval_); }
    void stop();
    bool isActive() const;

signals:
    void timeout();

private:
    friend class FakeClock;
    void fire();
    int interval_ = 0;
    bool singleShot_ = true;
    std::function<void()> callback_;
    QTimer* real_ = nullptr;
    FakeClock* fake_ = nullptr;
    qint64 deadline_ = 0;
    qint64 seq_ = 0;
};

// Runs f once after ms on the process clock, unless context is gone first.
void later(QObject* context, int ms, std::function<void()> f);

} // namespace kirro
