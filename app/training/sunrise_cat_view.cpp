/*
 * Plays a one-time scene at the bottom of a window: a sun turns up over the edge, a cat follows
 * and rocks, and both sink again. SunriseCat::show lays the widget over the whole window, and
 * after 700 ms one linear animation, c_, runs from 0 to 1 in 4200 ms. Its frames trigger repaints,
 * and paintEvent derives the place of sun and cat from that single value, so the two stay in step.
 * At 1 the widget hides and deletes itself.
 */
#include "training/sunrise_cat_view.h"
#include "training/training_colors_view.h"

#include "kit/fold_widget.h"
#include "kit/theme.h"
#include "kit/ui.h"
#include "kit/ui_widget.h"
#include "platform/haptics.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

using namespace Qt::StringLiterals;

namespace kirro {

// A null context gives null too. The window owns the widget, which also deletes itself after its
// run, so a caller must not keep the pointer beyond that.
SunriseCat* SunriseCat::show(QWidget* context)
{
    if (reducedMotion() || !context) return nullptr;
    return new SunriseCat(context->window());
}

SunriseCat::SunriseCat(QWidget* window) : QWidget(window)
{
    setObjectName(u"sunrise-cat"_s);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    window->installEventFilter(this);
    c_.setOnFrame([this] { update(); });
    c_.jumpTo(0);
    c_.setOnFinished([this] {
        // A finish below 1 does not end the scene. hide() clears the screen at once, while
        // deleteLater() waits for the event loop.
        if (c_.value() < 1) return;
        hide();
        deleteLater();
    });
    place();
    // Qualified because the static show(QWidget*) hides the inherited one.
    QWidget::show();
    raise();
    later(this, 700, [this] {
        c_.animateTo(1, 4200, linearCurve());
        // Milliseconds from the start of the animation. 1650 falls in the cat's rise (1650 / 4200
        // = 0.39); the other three meet the peaks of its rocking, near 0.54, 0.65 and 0.76.
        const int impacts[] = {1650, 2250, 2730, 3210};
        for (int ms : impacts)
            later(this, ms, [] {
                if (Haptics::enabled) Haptics::tap();
            });
    });
}

void SunriseCat::place()
{
    if (QWidget* w = parentWidget()) setGeometry(w->rect());
}

bool SunriseCat::eventFilter(QObject* o, QEvent* e)
{
    if (o == parentWidget() && e->type() == QEvent::Resize) place();
    return QWidget::eventFilter(o, e);
}

namespace {

qreal bezier(qreal x1, qreal y1, qreal x2, qreal y2, qreal t) { return cubic(x1, y1, x2, y2)(t); }

// Height from 0 (below the edge) to 1 (up): follows the curve between a and b, holds, then sinks
// after 0.82. Sun and cat share that last part and go down together.
qreal rise(const std::function<qreal(qreal)>& curve, qreal v, qreal a, qreal b)
{
    if (v > 0.82) return 1 - bezier(0.55, 0.055, 0.675, 0.19, (v - 0.82) / 0.18);
    return curve(std::clamp((v - a) / (b - a), 0.0, 1.0));
}

// Drawn on the 580 x 548 box whose origin is (222, 222) of the artwork grid.
void paintSun(QPainter& p)
{
    const QPointF c(512 - 222, 410 - 222);
    p.setPen(QPen(argb(palette::yellow), 16, Qt::SolidLine, Qt::RoundCap));
    for (int k = 0; k < 12; ++k) {
        const qreal a = (k * 30 - 90) * kPi / 180;
        const QPointF d(std::cos(a), std::sin(a));
        p.drawLine(c + d * 140, c + d * 176);
    }
    p.setPen(QPen(ink(), 14));
    p.setBrush(argb(palette::yellow));
    p.drawEllipse(c, 106, 106);
}

void paintCat(QPainter& p)
{
    auto at = [](qreal x, qreal y) { return QPointF(x - 222, y - 222); };
    QPainterPath head;
    head.moveTo(at(262, 560));
    head.lineTo(at(282, 318));           // left ear tip
    head.lineTo(at(400, 400));
    head.quadTo(at(512, 370), at(624, 400));
    head.lineTo(at(742, 318));           // right ear tip
    head.lineTo(at(762, 560));
    head.cubicTo(at(770, 700), at(660, 758), at(512, 758));
    head.cubicTo(at(364, 758), at(254, 700), at(262, 560));
    p.setPen(QPen(ink(), 16, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(argb(0xFFFFFBF2));
    p.drawPath(head);
    QPainterPath ears;
    ears.moveTo(at(300, 370));
    ears.lineTo(at(306, 450));
    ears.lineTo(at(370, 410));
    ears.closeSubpath();
    ears.moveTo(at(724, 370));
    ears.lineTo(at(718, 450));
    ears.lineTo(at(654, 410));
    ears.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(orange());
    p.drawPath(ears);
    p.setPen(QPen(ink(), 16, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    for (qreal x : {375.0, 649.0}) {
        QPainterPath eye;
        eye.moveTo(at(x - 36, 548));
        eye.quadTo(at(x, 490), at(x + 36, 548));
        p.drawPath(eye);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(ink());
    p.drawRoundedRect(QRectF(at(494, 605), QSizeF(36, 46 - 18)), 12, 12);
    p.setPen(QPen(ink(), 12, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    QPainterPath mouth;
    mouth.moveTo(at(472, 664));
    mouth.quadTo(at(490, 690), at(512, 664));
    mouth.quadTo(at(534, 690), at(552, 664));
    p.drawPath(mouth);
}

} // namespace

void SunriseCat::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal v = c_.value();
    const qreal w = compact(this) ? 150 : 190;
    const qreal h = w * 548 / 580;
    const QRectF box((width() - w) / 2, height() - h, w, h);
    const qreal k = w / 580;
    const qreal s = rise([](qreal x) { return bezier(0.25, 0.46, 0.45, 0.94, x); }, v, 0, 0.44);
    p.save();
    // At s = 0 the box lies wholly below the window; at s = 1 it still sits 0.14 h low, so the
    // edge cuts off its foot.
    p.translate(box.topLeft() + QPointF(0, h - 0.86 * h * s));
    // The centre of the disc in the box, 290/580 and 188/548, so the sun turns in place.
    const QPointF sunCentre(0.5 * w, 0.3431 * h);
    p.translate(sunCentre);
    p.rotate((0.75 * s + 0.25 * v) * 180);
    p.translate(-sunCentre);
    p.scale(k, k);
    paintSun(p);
    p.restore();
    const qreal c = rise([](qreal x) { return bezier(0.175, 0.885, 0.32, 1.275, x); }, v, 0.36, 0.48);
    // Three half swings that start and end at 0, so the cat does not jump at either limit.
    const qreal wob = v > 0.48 && v < 0.82 ? std::sin(((v - 0.48) / 0.34) * 3 * kPi) : 0;
    p.save();
    p.translate(box.topLeft() + QPointF(0, h - 0.86 * h * c - 3 * std::abs(wob)));
    // The pivot is the middle of the box's bottom edge, so the cat tips on its foot.
    p.translate(w / 2, h);
    p.rotate(3 * wob);
    p.translate(-w / 2, -h);
    p.scale(k, k);
    paintCat(p);
    p.restore();
}

} // namespace kirro
