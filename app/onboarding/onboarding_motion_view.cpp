#include "onboarding/onboarding_motion_view.h"

#include "base/guard.h"
#include "kit/ui.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace kirro {

Motion::Motion(QWidget* child, Kind kind, int delayMs, QWidget* parent)
    : QWidget(parent), child_(child), kind_(kind), delay_(delayMs)
{
    child_->setParent(this);
    t_.setOnFrame([this] { frame(); });
    t_.jumpTo(kind == Kind::bob ? 0 : 1);
    if (kind != Kind::bob && !reducedMotion()) {
        t_.jumpTo(0);
        moving_ = true;
        child_->hide();
    }
    setSizePolicy(child_->sizePolicy());
}

void Motion::setBob(qreal height, int periodMs, qreal phase)
{
    bobHeight_ = height;
    bobPeriod_ = periodMs;
    bobPhase_ = phase;
}

bool Motion::atRest() const { return !moving_; }

Motion::Pose Motion::pose() const
{
    Pose pz;
    if (reducedMotion()) return pz;
    if (kind_ == Kind::bob) {
        const qreal e = cubic(0.42, 0, 0.58, 1)(t_.value());
        pz.dy = -bobHeight_ * e;
        pz.radians = e * 0.035;
        return pz;
    }
    const qreal v = started_ ? cubic(0.175, 0.885, 0.32, 1.275)(t_.value()) : 0;
    pz.opacity = std::clamp<qreal>(v, 0, 1);
    if (kind_ == Kind::pop) pz.scale = 0.6 + 0.4 * v;
    else {
        pz.dy = -(1 - v) * 40;
        pz.radians = (1 - v) * -0.14;
    }
    return pz;
}

QSize Motion::sizeHint() const
{
    const QSize s = child_->sizeHint();
    return s.isValid() ? s : child_->minimumSize();
}
QSize Motion::minimumSizeHint() const
{
    const QSize s = child_->minimumSizeHint();
    return s.isValid() ? s : child_->minimumSize();
}
bool Motion::hasHeightForWidth() const { return child_->hasHeightForWidth(); }
int Motion::heightForWidth(int w) const { return child_->heightForWidth(w); }

void Motion::resizeEvent(QResizeEvent*)
{
    child_->setGeometry(rect());
    // Until the motion starts nothing of it shows (the greeting's first
    // frame draws none of its stickers) and start() takes the copy; a copy
    // on show follows the new size.
    if (moving_ && running_) snapshot();
}

void Motion::snapshot()
{
    // Taken outside painting: a child cannot be rendered from within the
    // paint of its own parent. Only what the child paints is kept, so the
    // moving copy keeps its see-through corners.
    // Rendering may lay the child out, which can come back here.
    if (snapping_) return;
    snapping_ = true;
    const qreal dpr = devicePixelRatioF();
    QPixmap shot(size() * dpr);
    shot.setDevicePixelRatio(dpr);
    shot.fill(Qt::transparent);
    if (!size().isEmpty()) child_->render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
    grab_ = shot;
    snapping_ = false;
}

void Motion::retake()
{
    if (!moving_) return;
    snapshot();
    update();
}

void Motion::showEvent(QShowEvent*)
{
    if (started_ || reducedMotion()) return;
    started_ = true;
    QPointer<Motion> self(this);
    auto go = [self] {
        if (self) guarded("motion", [&] { self->start(); });
    };
    if (kind_ == Kind::bob || delay_ <= 0) go();
    else QTimer::singleShot(delay_, this, go);
}

void Motion::start()
{
    running_ = true;
    if (kind_ == Kind::bob) {
        moving_ = true;
        snapshot();
        child_->hide();
        // Start at the phase of the forth-and-back cycle.
        const qreal at = bobPhase_ * 2;
        bobUp_ = at < 1;
        const qreal from = bobUp_ ? at : 2 - at;
        t_.jumpTo(from);
        t_.setOnFinished([this] { QTimer::singleShot(0, this, [this] { bobLeg(); }); });
        t_.animateTo(bobUp_ ? 1 : 0, int(bobPeriod_ * (bobUp_ ? 1 - from : from)), linearCurve());
        return;
    }
    snapshot();
    t_.setOnFinished([this] {
        moving_ = false;
        child_->show();
        grab_ = QPixmap();
        update();
    });
    t_.animateTo(1, kind_ == Kind::pop ? 400 : 550, linearCurve());
}

void Motion::bobLeg()
{
    bobUp_ = !bobUp_;
    t_.animateTo(bobUp_ ? 1 : 0, bobPeriod_, linearCurve());
}

void Motion::frame() { update(); }

void Motion::paintEvent(QPaintEvent*)
{
    if (!moving_ || grab_.isNull()) return;
    const Pose pz = pose();
    if (pz.opacity <= 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setOpacity(pz.opacity);
    const QPointF c = QRectF(rect()).center();
    p.translate(c.x(), c.y() + pz.dy);
    p.rotate(pz.radians * 180.0 / M_PI);
    p.scale(pz.scale, pz.scale);
    p.translate(-c.x(), -c.y());
    p.drawPixmap(QPointF(0, 0), grab_);
}


} // namespace kirro
