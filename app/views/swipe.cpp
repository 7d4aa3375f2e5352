#include "views/swipe.h"

#include <QtMath>

namespace kirro {

void SwipeTracker::begin(QPointF pos, qreal windowX, qint64 ms)
{
    samples_.clear();
    active_ = windowX >= edge_;
    start_ = pos;
    if (active_) samples_.append({pos, ms});
}

void SwipeTracker::move(QPointF pos, qint64 ms)
{
    if (!active_) return;
    samples_.append({pos, ms});
    // The velocity looks at the last 100 ms only.
    while (samples_.size() > 2 && ms - samples_[1].ms >= 100) samples_.removeFirst();
}

qreal SwipeTracker::velocity() const
{
    if (samples_.size() < 2) return 0;
    const Sample& a = samples_.first();
    const Sample& b = samples_.last();
    const qint64 dt = b.ms - a.ms;
    if (dt <= 0) return 0;
    return (b.pos.x() - a.pos.x()) * 1000.0 / qreal(dt);
}

std::optional<int> SwipeTracker::end(QPointF pos, qint64 ms)
{
    if (!active_) return std::nullopt;
    move(pos, ms);
    active_ = false;
    // Only a horizontal drag: past the slop, and more across than down.
    const QPointF total = pos - start_;
    if (qAbs(total.x()) < kSlop || qAbs(total.x()) <= qAbs(total.y())) return std::nullopt;
    const qreal v = velocity();
    if (qAbs(v) < kMinVelocity) return std::nullopt;
    return v < 0 ? +1 : -1;
}

} // namespace kirro
