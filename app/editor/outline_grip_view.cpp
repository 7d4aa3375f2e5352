/*
 * Paints and drives the handle that drags outline rows. A press records the starting point, and
 * moves past a small threshold start the drag and pass distances on to the outline. The release
 * ends the drag, or puts the caret back when nothing was lifted. The pressed_ and accepted_ flags
 * tie the three mouse handlers together.
 */
#include "editor/outline_grip_view.h"

// The outline's drag grip.

namespace kirro {

QSize OutlineGrip::sizeHint() const
{
    return QSize(qMax(1, qRound(outline_->padding())), qRound(1.6 * iconSize()));
}

Curve OutlineGrip::elastic()
{
    // At t = 0 the sine is sin(-pi/2) = -1, so the curve leaves 0 without a jump. At t = 1 a
    // wobble of up to 2^-10 would remain, hence the exact end values.
    return [](qreal t) {
        if (t <= 0) return qreal(0);
        if (t >= 1) return qreal(1);
        constexpr qreal p = 0.55;
        return std::pow(2.0, -10 * t) * std::sin((t - p / 4) * 2 * M_PI / p) + 1;
    };
}

void OutlineGrip::showEvent(QShowEvent*)
{
    scale_.jumpTo(0);
    scale_.animateTo(1, 550, elastic());
}

void OutlineGrip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal a = iconSize();
    const qreal s = scale_.value(1);
    p.translate(width() / 2.0, height() / 2.0);
    p.scale(s * a / 24, s * a / 24);
    p.setPen(Qt::NoPen);
    p.setBrush(argb(palette::violet));
    for (const qreal x : {-3.0, 3.0})
        for (const qreal y : {-6.0, 0.0, 6.0}) p.drawEllipse(QPointF(x, y), 2, 2);
}

void OutlineGrip::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) return e->ignore();
    pressed_ = true;
    accepted_ = false;
    start_ = last_ = e->globalPosition();
    touch_ = e->source() != Qt::MouseEventNotSynthesized ||
             (e->pointingDevice() && e->pointingDevice()->type() == QInputDevice::DeviceType::TouchScreen);
    guarded("outline grip", [this] { outline_->gripPress(); });
}

void OutlineGrip::mouseMoveEvent(QMouseEvent* e)
{
    if (!pressed_) return;
    const QPointF at = e->globalPosition();
    guarded("outline grip", [&] {
        if (!accepted_) {
            // A mouse starts a drag at once; a finger after most of its slop.
            const qreal slop = touch_ ? 18 : 1;
            const QPointF moved = at - start_;
            // The threshold is 12 pixels for touch and about 0.67 for a mouse.
            if (std::hypot(moved.x(), moved.y()) <= slop * 2 / 3) return;
            accepted_ = true;
            outline_->moveStart();
            setCursor(outline_->lift() ? Qt::ClosedHandCursor : Qt::OpenHandCursor);
            // The first update carries the whole way since the press, so the threshold distance
            // isn't lost.
            outline_->moveUpdate(moved);
        } else {
            outline_->moveUpdate(at - last_);
        }
        last_ = at;
    });
}

void OutlineGrip::mouseReleaseEvent(QMouseEvent* e)
{
    if (!pressed_ || e->button() != Qt::LeftButton) return;
    pressed_ = false;
    guarded("outline grip", [this] {
        // lift() is asked before moveEnd() runs.
        if (!outline_->lift()) outline_->backToCaret();
        if (accepted_) outline_->moveEnd();
        accepted_ = false;
        setCursor(Qt::OpenHandCursor);
        outline_->endDrag();
    });
}

} // namespace kirro
