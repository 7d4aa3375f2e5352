#pragma once
// The one dashed outline every page draws: dashes and gaps in pixels along
// the path from its start, whatever the pen width.

#include <QColor>
#include <QPainterPath>

class QPainter;

namespace kirro {

struct Dash {
    qreal on = 6;
    qreal off = 4;
    qreal width = 2;
    QColor color = QColor(0x1E, 0x1B, 0x2E);
};

// Strokes path as dashes of dash.on px with gaps of dash.off px, starting
// with a dash at the path's start and repeating along its whole length.
void strokeDashed(QPainter& p, const QPainterPath& path, const Dash& dash);

// The dashes of path as separate sub-paths (for hit tests and tests).
QPainterPath dashedPath(const QPainterPath& path, qreal on, qreal off);

} // namespace kirro
