#include "kit/dash.h"

#include <QLineF>
#include <QList>
#include <QPainter>
#include <QPen>

namespace kirro {

QPainterPath dashedPath(const QPainterPath& path, qreal on, qreal off)
{
    QPainterPath out;
    if (on <= 0) return out;
    const qreal period = on + qMax<qreal>(off, 0);
    // Walks the path's polygons by length, so curves are measured as drawn.
    for (const QPolygonF& poly : path.toSubpathPolygons()) {
        qreal phase = 0; // distance into the current period
        bool drawing = false;
        for (int i = 1; i < poly.size(); ++i) {
            QPointF a = poly[i - 1];
            const QPointF b = poly[i];
            qreal seg = QLineF(a, b).length();
            while (seg > 1e-9) {
                const bool inDash = phase < on;
                const qreal left = inDash ? on - phase : period - phase;
                const qreal step = qMin(left, seg);
                const QPointF c = a + (b - a) * (step / QLineF(a, b).length());
                if (inDash) {
                    if (!drawing) out.moveTo(a);
                    out.lineTo(c);
                    drawing = true;
                } else {
                    drawing = false;
                }
                phase += step;
                if (phase >= period - 1e-9) phase = 0;
                seg -= step;
                a = c;
                if (phase >= on && drawing) drawing = false;
            }
        }
    }
    return out;
}

void strokeDashed(QPainter& p, const QPainterPath& path, const Dash& dash)
{
    p.save();
    QPen pen(dash.color, dash.width);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QPainterPath dashes = dashedPath(path, dash.on, dash.off);
    // A dash that is one straight piece goes to the rasterizer as a line;
    // stroking it as a path outlines it first. Dashes that bend (round a
    // corner) keep their joins.
    QList<QLineF> lines;
    QPainterPath bent;
    const int n = dashes.elementCount();
    for (int i = 0; i < n;) {
        int end = i + 1;
        while (end < n && !dashes.elementAt(end).isMoveTo()) ++end;
        const QPainterPath::Element a = dashes.elementAt(i);
        if (end - i == 2) {
            const QPainterPath::Element b = dashes.elementAt(i + 1);
            lines.append(QLineF(a.x, a.y, b.x, b.y));
        } else if (end - i > 2) {
            bent.moveTo(a.x, a.y);
            for (int k = i + 1; k < end; ++k) bent.lineTo(dashes.elementAt(k).x, dashes.elementAt(k).y);
        }
        i = end;
    }
    if (!lines.isEmpty()) p.drawLines(lines);
    if (!bent.isEmpty()) p.drawPath(bent);
    p.restore();
}

} // namespace kirro
