/*
 * Supplies the process's time and timers, switched by one global pointer, g_fake. While a
 * FakeClock lives, the time functions return its time, and a Timer started then registers with it
 * and fires from inside advance(). Otherwise they read the system clocks, and a Timer runs on a
 * QTimer child. Both routes end in Timer::fire(), which emits the signal and then runs the
 * callback under guarded().
 */
#include "base/clock.h"

#include "base/guard.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimeZone>
#include <QTimer>
#include <algorithm>

namespace kirro {

namespace {
FakeClock* g_fake = nullptr;

QElapsedTimer& monotonic()
{
    static QElapsedTimer t = [] { QElapsedTimer e; e.start(); return e; }();
    return t;
}
} // namespace

qint64 nowMs()
{
    return g_fake ? g_fake->nowMs() : QDateTime::currentMSecsSinceEpoch();
}

QDateTime now()
{
    return QDateTime::fromMSecsSinceEpoch(nowMs());
}

QDate today()
{
    return now().date();
}

qint64 localMidnightMs(QDate date)
{
    // startOfDay handles zones whose midnight does not exist (the clock jumps
    // from 23:59:59 to 01:00): it gives the first valid moment of the day.
    return date.startOfDay().toMSecsSinceEpoch();
}

qint64 monotonicMs()
{
    return g_fake ? g_fake->nowMs() : monotonic().elapsed();
}

FakeClock::FakeClock(qint64 startMs) : now_(startMs)
{
    Q_ASSERT(!g_fake);
    g_fake = this;
}

FakeClock::~FakeClock()
{
    // Timers may outlive the clock, so their pointers to it are cleared; they become inactive and
    // do not carry on in real time.
    for (Timer* t : timers_) t->fake_ = nullptr;
    g_fake = nullptr;
}

FakeClock* FakeClock::active() { return g_fake; }

void FakeClock::add(Timer* t)
{
    t->seq_ = ++seq_;
    if (!timers_.contains(t)) timers_.append(t);
}

void FakeClock::remove(Timer* t)
{
    timers_.removeAll(t);
}

int FakeClock::pendingTimers() const { return int(timers_.size()); }

// The list is searched anew after each firing, since a callback may start, stop or delete timers.
// A repeating 50 ms timer started at 1000 fires at 1050, 1100, 1150 and 1200 during advance(200):
// a deadline equal to the end still counts.
void FakeClock::advance(qint64 ms)
{
    const qint64 end = now_ + ms;
    for (;;) {
        Timer* next = nullptr;
        for (Timer* t : timers_) {
            if (t->deadline_ > end) continue;
            if (!next || t->deadline_ < next->deadline_ ||
                (t->deadline_ == next->deadline_ && t->seq_ < next->seq_))
                next = t;
        }
        if (!next) break;
        // set() may have moved the clock past a deadline; a late timer must not turn it back.
        now_ = std::max(now_, next->deadline_);
        if (next->singleShot_) {
            // Removed before it fires, so that a start() from its own callback registers it again
            // and is kept.
            remove(next);
            next->fake_ = nullptr;
        } else {
            // At least 1 ms, or a zero interval would stay due forever and the loop would not end.
            next->deadline_ = now_ + std::max(1, next->interval_);
            next->seq_ = ++seq_;
        }
        ++firings_;
        next->fire();
    }
    now_ = end;
}

Timer::Timer(QObject* parent) : QObject(parent) {}

Timer::Timer(int intervalMs, bool singleShot, std::function<void()> onTimeout, QObject* parent)
    : QObject(parent), interval_(intervalMs), singleShot_(singleShot), callback_(std::move(onTimeout))
{
}

Timer::~Timer()
{
    if (fake_) fake_->remove(this);
}

void Timer::start(int ms)
{
    stop();
    interval_ = ms;
    if (FakeClock* f = FakeClock::active()) {
        fake_ = f;
        deadline_ = f->nowMs() + std::max(0, ms);
        f->add(this);
        return;
    }
    if (!real_) {
        real_ = new QTimer(this);
        connect(real_, &QTimer::timeout, this, [this] { fire(); });
    }
    real_->setSingleShot(singleShot_);
    real_->start(std::max(0, ms));
}

void Timer::stop()
{
    if (fake_) {
        fake_->remove(this);
        fake_ = nullptr;
    }
    if (real_) real_->stop();
}

bool Timer::isActive() const
{
    return fake_ != nullptr || (real_ && real_->isActive());
}

void Timer::fire()
{
    guarded("timer", [this] {
        emit timeout();
        if (callback_) callback_();
    });
}

void later(QObject* context, int ms, std::function<void()> f)
{
    auto* t = new Timer(ms, true, nullptr, context);
    // f may delete the context and this timer with it; the guard is then null.
    QPointer<Timer> guard(t);
    t->setCallback([guard, f = std::move(f)] {
        f();
        if (guard) guard->deleteLater();
    });
    t->start(ms);
}

} // namespace kirro
