#pragma once
// The swipe step's decision, apart from the events that feed it: a
// horizontal fling of at least 250 px/s steps by one period (to the left
// means forward). Velocities come from event timestamps, so tests can
// synthesise them.

#include <QList>
#include <QPointF>
#include <optional>

namespace kirro {

class SwipeTracker {
public:
    static constexpr qreal kMinVelocity = 250; // px/s
    static constexpr qreal kSlop = 18;         // px before a drag counts as horizontal

    // Pointers that go down left of edgeInset (window x) are left to others.
    explicit SwipeTracker(qreal edgeInset = 0) : edge_(edgeInset) {}
    void setEdgeInset(qreal px) { edge_ = px; }

    // windowX is the pointer's x in window coordinates.
    void begin(QPointF pos, qreal windowX, qint64 ms);
    void move(QPointF pos, qint64 ms);
    // +1 (next), -1 (previous) or none; ends the gesture.
    std::optional<int> end(QPointF pos, qint64 ms);
    void cancel() { active_ = false; }
    bool active() const { return active_; }
    // px/s over the last samples; 0 without movement.
    qreal velocity() const;

private:
    struct Sample {
        QPointF pos;
        qint64 ms;
    };
    qreal edge_;
    bool active_ = false;
    QPointF start_;
    QList<Sample> samples_;
};

} // namespace kirro
