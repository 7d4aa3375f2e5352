#pragma once
// What the exercise card and the training page paint over their widgets (the
// dashed outline, the focus ring, the burst of a finished set) and the curves
// the card's pops, swells and stamp follow.

#include <QColor>
#include <QRectF>

class QPainter;

namespace kirro {

// The dashed rounded outline: dashes spread evenly over the whole outline.
void paintDashed(QPainter& p, const QRectF& area, QColor color, qreal radius, qreal strokeWidth, qreal dash, qreal gap);
// A violet ring 1 px outside the area.
void paintRing(QPainter& p, const QRectF& area);
// Eight rays flying out of the box and fading, for t in 0..1.
void paintBurst(QPainter& p, const QRectF& box, qreal t);

namespace card {

// The shared scale curve of a pop: up to 1.28 quickly, back with a wobble.
qreal slap(qreal p);
// The scale of the done stamp as it drops in, for v in 0..1.
qreal stampScale(qreal v);
// The swell of a held item: nothing for the first 30 % of the press, then
// easing in.
qreal holdSwell(qreal c);

} // namespace card

} // namespace kirro
