#pragma once
// Motion: one process-wide frame clock ticks every running animation and asks
// its owner to repaint; paint code reads animated values without bookkeeping.
// With reduced motion every animation finishes at once.

#include "base/clock.h"

#include <QColor>
#include <QEasingCurve>
#include <QPointF>
#include <QObject>
#include <QPointer>
#include <functional>

namespace kirro {

// KIRRO_REDUCED_MOTION decides when set ("0" allows motion, anything else
// turns it off); otherwise the desktop's own animation setting does.
bool reducedMotion();
// For tests that look at motion itself.
void setReducedMotion(bool on);

using Curve = std::function<qreal(qreal)>;

Curve linearCurve();
Curve easing(QEasingCurve::Type type);
// A cubic Bézier timing curve through (0,0), (x1,y1), (x2,y2), (1,1);
// y may leave 0..1 (overshoot).
Curve cubic(qreal x1, qreal y1, qreal x2, qreal y2);

// The spring-like curve of sliding thumbs: exactly 0 and 1 at the ends; in
// between the step response of a damped spring whose wobble after the first
// arrival is scaled by tail.
qreal roll(qreal t, qreal scale, qreal tail);
inline Curve rollCurve(qreal scale, qreal tail)
{
    return [scale, tail](qreal t) { return roll(t, scale, tail); };
}

struct Spring {
    qreal mass = 1;
    qreal stiffness = 320;
    qreal damping = 24;
};

// Position and velocity of a damped spring released at x0 with velocity v0
// towards target, after seconds.
struct SpringState {
    qreal x;
    qreal v;
};
SpringState springAt(const Spring& s, qreal x0, qreal v0, qreal target, qreal seconds);

class FrameClock;

// One animated number. Either explicit (animateTo, springTo) or implicit:
// value(target) starts a tween from the shown value whenever the target
// changes and returns the current value; the first call shows the target.
class Anim {
public:
    // onFrame runs on every tick while running (usually QWidget::update).
    explicit Anim(std::function<void()> onFrame = {}, int durationMs = 0, Curve curve = {});
    Anim(const Anim&) = delete;
    Anim& operator=(const Anim&) = delete;
    ~Anim();

    void setOnFrame(std::function<void()> f) { onFrame_ = std::move(f); }
    void setOnFinished(std::function<void()> f) { onFinished_ = std::move(f); }
    void setDuration(int ms) { duration_ = ms; }
    void setCurve(Curve c) { curve_ = std::move(c); }

    qreal value(qreal target);
    qreal value() const;
    qreal velocity() const;
    qreal target() const { return to_; }
    bool running() const { return running_; }

    void animateTo(qreal target, int ms, Curve curve = {});
    void springTo(qreal target, Spring spring = {});
    void jumpTo(qreal v);

private:
    friend class FrameClock;
    void tick(qint64 nowMs);
    void finish();
    qreal sample(qint64 nowMs) const;

    std::function<void()> onFrame_;
    std::function<void()> onFinished_;
    int duration_ = 0;
    Curve curve_;
    bool started_ = false;
    bool running_ = false;
    bool isSpring_ = false;
    Spring spring_;
    qreal from_ = 0, to_ = 0, v0_ = 0;
    qreal current_ = 0, lastV_ = 0;
    qint64 start_ = 0, lastTick_ = 0;
    int runMs_ = 0;
    Curve runCurve_;
};

// An implicitly tweened colour: a new target blends from the colour shown
// at that moment; the first call shows the target at once.
class ColorAnim {
public:
    explicit ColorAnim(std::function<void()> onFrame = {}, int durationMs = 0);
    void setOnFrame(std::function<void()> f) { t_.setOnFrame(std::move(f)); }
    QColor value(const QColor& target);
    QColor value() const;

private:
    Anim t_;
    QColor from_, to_;
    bool started_ = false;
    int duration_;
};

// The single display-rate timer behind every Anim.
class FrameClock {
public:
    static FrameClock& instance();
    void add(Anim* a);
    void remove(Anim* a);
    int running() const { return int(anims_.size()); }
    // Ticks every running animation now (the timer calls it every frame).
    void tick();

private:
    FrameClock();
    void ensureTimer();
    std::vector<Anim*> anims_;
    Timer* timer_ = nullptr;
};

} // namespace kirro
