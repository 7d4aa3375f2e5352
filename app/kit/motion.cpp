/*
 * Moves numbers and colours over time. Starting an Anim records its shown value, goal and start
 * time and puts it on the FrameClock, whose timer ticks it until finish() lands it on the goal and
 * takes it off again. Positions are worked out from elapsed time and not from a count of frames,
 * so a late frame skips ahead instead of slowing the motion. Reading value() without a goal does
 * not advance anything.
 */
#include "kit/motion.h"

#include "base/guard.h"
#include "platform/desktop_motion.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace kirro {

namespace {
std::optional<bool>& reducedOverride()
{
    static std::optional<bool> v;
    return v;
}
} // namespace

bool reducedMotion()
{
    // The first source with an answer wins: the override, then the environment, then the desktop.
    // If none has one, motion is allowed.
    if (reducedOverride()) return *reducedOverride();
    const QByteArray v = qgetenv("KIRRO_REDUCED_MOTION");
    if (!v.isEmpty()) return v != "0";
    return desktopReducedMotion().value_or(false);
}

void setReducedMotion(bool on) { reducedOverride() = on; }

Curve linearCurve()
{
    return [](qreal t) { return t; };
}

Curve easing(QEasingCurve::Type type)
{
    QEasingCurve c(type);
    return [c](qreal t) { return c.valueForProgress(t); };
}

Curve cubic(qreal x1, qreal y1, qreal x2, qreal y2)
{
    QEasingCurve c(QEasingCurve::BezierSpline);
    c.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
    return [c](qreal t) {
        // The ends are answered directly so that a run starts and lands on exact values.
        if (t <= 0) return qreal(0);
        if (t >= 1) return qreal(1);
        return c.valueForProgress(t);
    };
}

qreal roll(qreal t, qreal scale, qreal tail)
{
    if (t <= 0) return 0;
    if (t >= 1) return 1;
    const qreal x = t * scale;
    const qreal v = 1 - std::exp(-4 * x) * (std::cos(10.05 * x) + 0.3980099502487562 * std::sin(10.05 * x));
    // The curve first reaches 1 at about x = 0.194, so scaling the distance from 1 after that
    // leaves no jump. With tail 0.5 a peak of 1.1 becomes 1.05; with tail 0 it stays at 1.
    return x <= 0.194 ? v : 1 + (v - 1) * tail;
}

SpringState springAt(const Spring& s, qreal x0, qreal v0, qreal target, qreal t)
{
    const qreal y0 = x0 - target;
    const qreal w0 = std::sqrt(s.stiffness / s.mass);
    const qreal zeta = s.damping / (2 * std::sqrt(s.stiffness * s.mass));
    // Critical damping needs its own formula: the other two divide by a root that goes to 0 as
    // zeta nears 1.
    if (std::abs(zeta - 1) < 1e-9) {
        const qreal a = y0, b = v0 + w0 * y0, e = std::exp(-w0 * t);
        return {target + (a + b * t) * e, e * (b - w0 * (a + b * t))};
    }
    // Underdamped, so it swings past the target. The default Spring lands here: 24 / (2 *
    // sqrt(320)) is about 0.67.
    if (zeta < 1) {
        const qreal wd = w0 * std::sqrt(1 - zeta * zeta), a = zeta * w0;
        const qreal A = y0, B = (v0 + a * y0) / wd, e = std::exp(-a * t);
        const qreal c = std::cos(wd * t), sn = std::sin(wd * t);
        return {target + e * (A * c + B * sn), e * ((-a * A + B * wd) * c + (-a * B - A * wd) * sn)};
    }
    // Overdamped: two decaying terms, with c1 + c2 equal to the starting offset and c1 * r1 + c2 *
    // r2 equal to v0.
    const qreal root = std::sqrt(zeta * zeta - 1);
    const qreal r1 = -w0 * (zeta - root), r2 = -w0 * (zeta + root);
    const qreal c2 = (v0 - r1 * y0) / (r2 - r1), c1 = y0 - c2;
    return {target + c1 * std::exp(r1 * t) + c2 * std::exp(r2 * t), c1 * r1 * std::exp(r1 * t) + c2 * r2 * std::exp(r2 * t)};
}

Anim::Anim(std::function<void()> onFrame, int durationMs, Curve curve)
    : onFrame_(std::move(onFrame)), duration_(durationMs), curve_(std::move(curve))
{
}

Anim::~Anim()
{
    // The clock keeps plain pointers, so a running Anim must leave it before it goes.
    if (running_) FrameClock::instance().remove(this);
}

qreal Anim::value(qreal target)
{
    if (!started_) {
        jumpTo(target);
        return target;
    }
    // Compared with the goal and not with the shown value, so repeated calls from paint code do
    // not restart the tween.
    if (target != to_) animateTo(target, duration_, curve_);
    return current_;
}

qreal Anim::value() const { return current_; }

qreal Anim::velocity() const { return running_ ? lastV_ : 0; }

void Anim::animateTo(qreal target, int ms, Curve curve)
{
    started_ = true;
    if (reducedMotion() || ms <= 0) {
        to_ = target;
        // An Anim already resting at the target runs no callbacks.
        if (running_ || current_ != target) finish();
        return;
    }
    from_ = current_;
    to_ = target;
    isSpring_ = false;
    runMs_ = ms;
    runCurve_ = curve ? std::move(curve) : linearCurve();
    start_ = lastTick_ = monotonicMs();
    // A run that replaces another stays on the clock and continues from the shown value.
    if (!running_) {
        running_ = true;
        FrameClock::instance().add(this);
    }
}

void Anim::springTo(qreal target, Spring spring)
{
    started_ = true;
    if (reducedMotion()) {
        to_ = target;
        if (running_ || current_ != target) finish();
        return;
    }
    // Read before the state changes, so a spring that interrupts a tween carries on at its speed;
    // from rest this is 0.
    v0_ = velocity();
    from_ = current_;
    to_ = target;
    isSpring_ = true;
    spring_ = spring;
    start_ = lastTick_ = monotonicMs();
    if (!running_) {
        running_ = true;
        FrameClock::instance().add(this);
    }
}

void Anim::jumpTo(qreal v)
{
    started_ = true;
    if (running_) {
        running_ = false;
        FrameClock::instance().remove(this);
    }
    from_ = to_ = current_ = v;
    lastV_ = 0;
    // A jump reports a frame but not onFinished_, even when it cuts a run short.
    if (onFrame_) onFrame_();
}

qreal Anim::sample(qint64 nowMs) const
{
    const qreal elapsed = qreal(nowMs - start_);
    if (isSpring_) return springAt(spring_, from_, v0_, to_, elapsed / 1000.0).x;
    // runMs_ is above 0 here, since animateTo() finishes at once for anything less.
    const qreal p = std::clamp(elapsed / runMs_, 0.0, 1.0);
    return from_ + (to_ - from_) * runCurve_(p);
}

void Anim::tick(qint64 nowMs)
{
    const qreal elapsed = qreal(nowMs - start_);
    bool done;
    if (isSpring_) {
        const SpringState st = springAt(spring_, from_, v0_, to_, elapsed / 1000.0);
        current_ = st.x;
        lastV_ = st.v;
        // Both must be small: a spring crossing its target at speed is close but not done.
        done = std::abs(st.x - to_) < 1e-3 && std::abs(st.v) < 1e-2;
    } else {
        const qreal before = current_;
        current_ = sample(nowMs);
        const qint64 dt = nowMs - lastTick_;
        // Units per second: 2 units in 16 ms make 125. Two ticks in the same millisecond keep the
        // former speed rather than divide by 0.
        lastV_ = dt > 0 ? (current_ - before) * 1000.0 / dt : lastV_;
        done = elapsed >= runMs_;
    }
    lastTick_ = nowMs;
    if (done) finish();
    else if (onFrame_) onFrame_();
}

void Anim::finish()
{
    current_ = to_;
    lastV_ = 0;
    if (running_) {
        running_ = false;
        // Off the clock before the callbacks run, so that a callback can start the next run.
        FrameClock::instance().remove(this);
    }
    if (onFrame_) onFrame_();
    if (onFinished_) onFinished_();
}

ColorAnim::ColorAnim(std::function<void()> onFrame, int durationMs) : t_(std::move(onFrame)), duration_(durationMs) {}

QColor ColorAnim::value() const
{
    const qreal k = t_.value();
    // Curves may overshoot 0..1, so each channel is held to 0..255.
    auto ch = [k](int a, int b) { return std::clamp(int(std::lround(a + (b - a) * k)), 0, 255); };
    return QColor(ch(from_.red(), to_.red()), ch(from_.green(), to_.green()), ch(from_.blue(), to_.blue()),
                  ch(from_.alpha(), to_.alpha()));
}

QColor ColorAnim::value(const QColor& target)
{
    if (!started_ || target == to_) {
        if (!started_) {
            started_ = true;
            from_ = to_ = target;
            t_.jumpTo(1);
        }
        return value();
    }
    // The blend shown now must be taken before to_ and t_ change, as value() is worked out from
    // both.
    from_ = value();
    to_ = target;
    t_.jumpTo(0);
    t_.animateTo(1, duration_);
    return value();
}

FrameClock& FrameClock::instance()
{
    static FrameClock c;
    return c;
}

FrameClock::FrameClock() = default;

void FrameClock::ensureTimer()
{
    if (!timer_) {
        timer_ = new Timer(16, false, [this] { guarded("frame clock", [this] { tick(); }); });
    }
    // Starting only an idle timer keeps a new animation from putting off the next frame of those
    // already running.
    if (!timer_->isActive()) timer_->start();
}

void FrameClock::add(Anim* a)
{
    if (std::find(anims_.begin(), anims_.end(), a) == anims_.end()) anims_.push_back(a);
    ensureTimer();
}

void FrameClock::remove(Anim* a)
{
    anims_.erase(std::remove(anims_.begin(), anims_.end(), a), anims_.end());
    // With nothing left to move the timer stops, and the next add() starts it again.
    if (anims_.empty() && timer_) timer_->stop();
}

void FrameClock::tick()
{
    const qint64 now = monotonicMs();
    // Callbacks may add or remove animations during the pass, which would invalidate iterators
    // into anims_, so the loop runs over a copy.
    const std::vector<Anim*> snapshot = anims_;
    for (Anim* a : snapshot) {
        // An earlier callback may have destroyed or finished it.
        if (std::find(anims_.begin(), anims_.end(), a) == anims_.end()) continue;
        a->tick(now);
    }
}

} // namespace kirro
