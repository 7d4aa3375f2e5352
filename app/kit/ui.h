#pragma once
// Kit helpers without widgets: shortcut matching and texts, number and date
// texts, SVG documents of the drawn icons, and the pop-out's geometry.

#include <QColor>
#include <QDate>
#include <QImage>
#include <QRectF>
#include <QString>
#include <optional>

class QKeyEvent;
class QPainter;

namespace kirro {

// Pages switch to their narrow layout below this width.
inline bool compact(qreal width) { return width < 600; }

// A shortcut of key with Command (Ctrl here), without Shift, Control (Meta)
// or Option (Alt); auto-repeat counts.
struct CmdKey {
    int key;
    bool accepts(const QKeyEvent* e) const;
};
inline CmdKey cmdKey(int key) { return CmdKey{key}; }

// The Command key as written in shortcut texts: "Ctrl+" here.
QString cmd();
// A shortcut text with the Mac's Shift sign written as this desktop writes
// the key ("Ctrl+⇧↑" reads "Ctrl+Shift+↑"), as cmd() stands for Command.
QString keyNames(QString text);

// Amount in grams: whole when 10 or more or whole already, else one decimal.
QString grams(double value);

// The text of the week that begins on start ("Mar 3 – 9").
QString rangeLabel(QDate start);

// The SVG document a StrokeIcon draws.
QString strokeIconSvg(const QString& markup, qreal strokeWidth, QColor color);
QString flameSvg();
QString sparkleSvg(const QString& stroke);

// Visible bounds of a pop-out picture: pixels with alpha above 23.
std::optional<QRect> visibleBounds(const QImage& image);

// Where the pop-out draws the visible part of its picture: scaled to the
// smaller of 1.2 x size over the width and the box height over the height,
// centred on the circle, standing on the circle's bottom.
QRectF popOutTarget(QSizeF bounds, qreal size);

// The signed number written for a difference pill ("+0", "-3").
QString diffText(int diff);

// The keyboard focus ring of custom-painted controls, drawn inside r.
void paintFocusRing(QPainter& p, const QRectF& r, qreal radius);

} // namespace kirro
