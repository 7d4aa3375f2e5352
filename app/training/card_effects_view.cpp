/*
 * Paints decorations straight onto a caller's QPainter and computes the scales for pops, swells
 * and the stamp. Nothing here keeps progress between calls: the caller passes in the moment, so
 * the same input gives the same picture. The painters put pen and brush back as they found them.
 */
#include "training/card_effects_view.h"
#include "training/training_colors_view.h"

#include "kit/motion.h"
#include "kit/theme.h"

#include <QEasingCurve>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kirro {

void paintDashed(QPainter& p, const QRectF& area, QColor color, qreal radius, qreal strokeWidth, qreal dash, qreal gap)
{
    // Inset by half the stroke, so that the line's outer edge meets the area's edge instead of
    // spilling over it.
    const QRectF r = area.adjusted(strokeWidth / 2, strokeWidth / 2, -strokeWidth / 2, -strokeWidth / 2);
    QPainterPath outline;
    const qreal rr = std::max<qreal>(0, std::min({radius - strokeWidth / 2, r.width() / 2, r.height() / 2}));
    outline.addRoundedRect(r, rr, rr);
    const qreal length = outline.length();
    if (length <= 0) return;
    // A whole number of periods leaves no cut dash at the seam. Length 105 with dash 6 and gap 4
    // gives n = 10, a period of 10.5 and dashes of 6.3. An outline shorter than one period still
    // gets one dash.
    const qreal n = std::clamp<qreal>(std::floor(length / (dash + gap)), 1, 1048576);
    const qreal period = length / n;
    const qreal on = period * dash / (dash + gap);
    p.save();
    p.setPen(QPen(color, strokeWidth, Qt::SolidLine, Qt::FlatCap));
    p.setBrush(Qt::NoBrush);
    for (int k = 0; k < int(n); ++k) {
        QPainterPath seg;
        const qreal a = k * period;
        // Points about 1 px apart let a dash bend round a corner.
        const int steps = std::max(2, int(std::ceil(on)));
        for (int i = 0; i <= steps; ++i) {
            const QPointF q = outline.pointAtPercent(outline.percentAtLength(a + on * i / steps));
            if (i == 0) seg.moveTo(q);
            else seg.lineTo(q);
        }
        p.drawPath(seg);
    }
    p.restore();
}

void paintRing(QPainter& p, const QRectF& area)
{
    p.save();
    p.setPen(QPen(argb(palette::violet), 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(area.adjusted(-1, -1, 1, 1), 10, 10);
    p.restore();
}

void paintBurst(QPainter& p, const QRectF& box, qreal t)
{
    if (t <= 0 || t >= 1) return;
    // The flight ends at t = 0.625, where 1.6 * t reaches 1; the fade goes on to the end.
    const qreal e = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(std::min<qreal>(1, 1.6 * t));
    const qreal fade = QEasingCurve(QEasingCurve::InQuad).valueForProgress(t);
    const QPointF c = box.center();
    const qreal w = box.width(), h = box.height();
    p.save();
    for (int k = 0; k < 8; ++k) {
        const qreal a = (k * 45 + 22.5) * kPi / 180;
        const QPointF dir(std::cos(a), std::sin(a));
        const QPointF start = c + QPointF(dir.x() * (w / 2 + 4 + 16 * e), dir.y() * (h / 2 + 4 + 16 * e));
        const qreal len = 3 + 12 * (1 - e);
        QColor col = k % 2 == 0 ? orange() : ink();
        col.setAlphaF(float(1 - fade));
        p.setPen(QPen(col, 3.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(start, start + dir * len);
    }
    p.restore();
}

namespace card {

qreal slap(qreal p)
{
    if (p <= 0 || p >= 1) return 1;
    // Both pieces meet at 1.28 when p is 0.3.
    if (p < 0.3) return 1 + 0.28 * QEasingCurve(QEasingCurve::OutQuad).valueForProgress(p / 0.3);
    return 1.28 - 0.28 * QEasingCurve(QEasingCurve::OutElastic).valueForProgress((p - 0.3) / 0.7);
}

qreal stampScale(qreal v)
{
    // Falls from 2.0 to 0.9 at v = 0.45, where the elastic part takes over and settles at 1.
    if (v < 0.45) return 2.0 - 1.1 * QEasingCurve(QEasingCurve::InQuad).valueForProgress(v / 0.45);
    return 0.9 + 0.1 * QEasingCurve(QEasingCurve::OutElastic).valueForProgress((v - 0.45) / 0.55);
}

qreal holdSwell(qreal c)
{
    static const Curve easeIn = cubic(0.42, 0, 1, 1);
    return easeIn(std::clamp<qreal>((c - 0.3) / 0.7, 0, 1));
}

} // namespace card

} // namespace kirro
