/*
 * Draws two small buttons by hand and gives them the mouse, keyboard, hover and accessibility
 * behaviour that a bare QWidget lacks. A left release inside the widget, or Space or Return, runs
 * the callback given at construction through guarded(). Enter and leave events just set a hover
 * flag and ask for a repaint; painting then reads that flag and the focus. The stroke helper draws
 * line icons for any painter, and PencilButton uses it, while RoundButton calls an icon function
 * supplied by its creator.
 */
#include "training/card_buttons_view.h"

#include "base/guard.h"
#include "kit/theme.h"
#include "kit/ui.h"
#include "kit/ui_widget.h"
#include "l10n/app_localizations.h"
#include "training/card_effects_view.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace kirro::card {

namespace {

QColor ink() { return argb(palette::ink); }

// Qt offers each object to the installed factories; null means "not mine" and lets Qt go on to its
// other ways of making an interface. The type decides, so the class name passed in is ignored.
QAccessibleInterface* paintedButtonAccessible(const QString&, QObject* o)
{
    if (auto* b = dynamic_cast<RoundButton*>(o)) return new QAccessibleWidget(b, QAccessible::Button);
    if (auto* b = dynamic_cast<PencilButton*>(o)) return new QAccessibleWidget(b, QAccessible::Button);
    return nullptr;
}

// The painted buttons are heard as buttons; the factory must stand before
// they are named, or the name would make a plain interface first.
void installPaintedButtons()
{
    // The static's initializer runs on the first call only, so many buttons still install one
    // factory.
    static const bool once = [] {
        QAccessible::installFactory(paintedButtonAccessible);
        return true;
    }();
    Q_UNUSED(once);
}

} // namespace

RoundButton::RoundButton(std::function<void()> onTap, std::function<void(QPainter&, QRectF)> icon, qreal size,
                         qreal border, const QString& tooltip, std::optional<QColor> hoverFill, QWidget* parent)
    : QWidget(parent), onTap_(std::move(onTap)), icon_(std::move(icon)), size_(size), border_(border),
      hoverFill_(hoverFill)
{
    installPaintedButtons();
    // Rounded up so that a fractional size is not cut off: 34.5 gives a 35 pixel widget, while
    // painting keeps to 34.5.
    setFixedSize(int(std::ceil(size)), int(std::ceil(size)));
    setCursor(Qt::PointingHandCursor);
    setToolTip(tooltipText(tooltip));
    setSpokenName(this, tooltip);
    // Tab reaches the button but a click does not focus it, so clicking brings up no focus ring.
    setFocusPolicy(Qt::TabFocus);
}

void RoundButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(0, 0, size_, size_);
    // No border selects the dashed look with its own hover colour; hoverFill_ matters only in the
    // bordered one.
    if (border_ <= 0) {
        if (hovered_) {
            p.setPen(Qt::NoPen);
            p.setBrush(argb(0xFFE9E3FF));
            p.drawEllipse(r);
        }
        paintDashed(p, r, argb(0xFFB7AEDB), size_ / 2, 2, 5, 4);
    } else {
        p.setBrush(hovered_ ? hoverFill_.value_or(Qt::white) : QColor(Qt::white));
        p.setPen(QPen(ink(), border_));
        // A pen is centred on its outline, so the circle shrinks by half the border: a border of 3
        // moves it in by 1.5 and the stroke stays inside the widget.
        p.drawEllipse(r.adjusted(border_ / 2, border_ / 2, -border_ / 2, -border_ / 2));
    }
    if (hasFocus()) paintRing(p, r.adjusted(2, 2, -2, -2));
    // Drawn last to lie on top, and called without a check, so an icon function must be given.
    icon_(p, r);
}

void RoundButton::enterEvent(QEnterEvent*) { hovered_ = true, update(); }

void RoundButton::leaveEvent(QEvent*) { hovered_ = false, update(); }

void RoundButton::mouseReleaseEvent(QMouseEvent* e)
{
    // A release outside does nothing, so a press can be taken back by dragging away.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) guarded("round button", onTap_);
}

void RoundButton::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Space || e->key() == Qt::Key_Return) guarded("round button", onTap_);
    else QWidget::keyPressEvent(e);
}

void strokeLines(QPainter& p, const QRectF& box, qreal iconSize, qreal stroke, QColor color,
                 const QList<QList<QPointF>>& lines)
{
    p.save();
    // Points are given on a 24 unit grid. An iconSize of 18 makes the scale 0.75, so a stroke of
    // 2.4 is drawn 1.8 wide and the point (4, 20) lands at (3, 15) from the icon's corner.
    const qreal s = iconSize / 24.0;
    p.translate(box.center() - QPointF(iconSize / 2, iconSize / 2));
    QPen pen(color, stroke * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    for (const auto& line : lines) {
        // One path per line, so that corners get the pen's round joins.
        QPainterPath path;
        for (int i = 0; i < line.size(); ++i) {
            const QPointF q = line[i] * s;
            if (i == 0) path.moveTo(q);
            else path.lineTo(q);
        }
        p.drawPath(path);
    }
    p.restore();
}

PencilButton::PencilButton(std::function<void()> onTap, qreal size, QWidget* parent)
    : QWidget(parent), onTap_(std::move(onTap)), size_(size)
{
    installPaintedButtons();
    setFixedSize(int(size), int(size));
    setCursor(Qt::PointingHandCursor);
    setToolTip(tooltipText(l10n().trainingEditNumbers()));
    setSpokenName(this, l10n().trainingEditNumbers());
    setFocusPolicy(Qt::TabFocus);
}

void PencilButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by 1 to fit the outline of width 2: at size 32 the box runs from 1 to 31 and its
    // stroke from 0 to 32.
    const QRectF r(1, 1, size_ - 2, size_ - 2);
    if (hovered_ || hasFocus()) {
        p.setBrush(argb(palette::bg));
        p.setPen(QPen(ink(), 2));
        p.drawRoundedRect(r, 12, 12);
    }
    // The first line ends on its starting point because strokeLines() does not close shapes. Focus
    // brings up the box, but only hovering darkens the icon.
    strokeLines(p, rect(), 18, 2.4, hovered_ ? ink() : argb(palette::muted),
                {{{4, 20}, {8, 20}, {19, 9}, {15, 5}, {4, 16}, {4, 20}}, {{13, 7}, {17, 11}}});
}

void PencilButton::enterEvent(QEnterEvent*) { hovered_ = true, update(); }

void PencilButton::leaveEvent(QEvent*) { hovered_ = false, update(); }

void PencilButton::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) guarded("pencil", onTap_);
}

void PencilButton::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Space || e->key() == Qt::Key_Return) guarded("pencil", onTap_);
    else QWidget::keyPressEvent(e);
}

} // namespace kirro::card
