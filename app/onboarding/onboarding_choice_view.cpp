/*
 * Paints the choosing controls and turns taps and activating keys into calls of their owner's
 * callback. The card and the row never flip their own state on a tap: onTap_ runs, and the look
 * changes when setSelected or setChecked is called. Their inner widgets let the mouse through, so
 * the outer widget receives the tap wherever it lands. Painting gives each animation its target,
 * and the animation's frames ask for the next repaint.
 */
#include "onboarding/onboarding_choice_view.h"

#include "base/guard.h"
#include "kit/ui.h"
#include "onboarding/onboarding_keys_view.h"
#include "settings/settings_controls_view.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace kirro {

using onboarding_keys::activates;

PickCard::PickCard(QWidget* child, std::function<void()> onTap, const Look& look, QWidget* parent)
    : QWidget(parent), child_(child), onTap_(std::move(onTap)), look_(look), fill_([this] { update(); }, 120),
      border_([this] { update(); }, 120)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleRole(this, QAccessible::Button);
    setAccessibleSelected(this, false);
    child_->setParent(this);
    child_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // These two also call place(), because the child is a real widget and has to be moved along
    // with the painted card; the colours need only a repaint.
    for (Anim* a : {&drop_, &offset_}) {
        a->setOnFrame([this] {
            place();
            update();
        });
        a->setDuration(120);
        a->setCurve(linearCurve());
    }
    // The resting values, the same ones paintEvent asks for while the card isn't pressed.
    drop_.value(4);
    offset_.value(0);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void PickCard::setSelected(bool on)
{
    selected_ = on;
    setAccessibleSelected(this, on);
    // The border may change between 2 and 3 px, so the content is laid out again.
    place();
    update();
}

qreal PickCard::borderWidth() const
{
    return selected_ && look_.accent != argb(palette::ink) ? 3 : 2;
}

QMarginsF PickCard::contentPadding() const
{
    // The padding gives up what the border gains, so selecting a card doesn't shift its content: a
    // left padding of 16 with a 2 px border becomes 15 with 3, 18 in both cases. A padding below
    // the gain stops at 0.
    const qreal d = borderWidth() - 2;
    const QMarginsF& m = look_.padding;
    return QMarginsF(std::max<qreal>(0, m.left() - d), std::max<qreal>(0, m.top() - d), std::max<qreal>(0, m.right() - d),
                     std::max<qreal>(0, m.bottom() - d));
}

QSize PickCard::sizeHint() const
{
    const QSize c = child_->sizeHint();
    const QMarginsF m = look_.padding;
    // Besides the padding, 2 px of border on each side, and 4 px more in height for the shadow.
    // heightForWidth must count the same: at width 300 with the default padding the child gets 300
    // - 32 - 4 = 264, and a child 40 high makes the card 40 + 28 + 8 = 76.
    return QSize(int(c.width() + m.left() + m.right() + 4), int(c.height() + m.top() + m.bottom() + 4 + 4));
}

QSize PickCard::minimumSizeHint() const
{
    const QSize c = child_->minimumSizeHint();
    const QMarginsF m = look_.padding;
    return QSize(int(c.width() + m.left() + m.right() + 4), int(std::max(0, c.height()) + m.top() + m.bottom() + 8));
}

int PickCard::heightForWidth(int w) const
{
    const QMarginsF m = look_.padding;
    const int inner = int(w - m.left() - m.right() - 4);
    const int ch = child_->hasHeightForWidth() ? child_->heightForWidth(inner) : child_->sizeHint().height();
    return int(ch + m.top() + m.bottom() + 4 + 4);
}

void PickCard::resizeEvent(QResizeEvent*) { place(); }

void PickCard::place()
{
    // The card's box leaves 4 px below for the shadow; the content is inside
    // the border and moves with the press.
    const QRectF box(2, 2 + offset_.value(), width() - 4, height() - 8);
    const QMarginsF pad = contentPadding();
    const qreal bw = borderWidth();
    child_->setGeometry(box.adjusted(pad.left() + bw - 2, pad.top() + bw - 2, -pad.right() - bw + 2, -pad.bottom() - bw + 2).toRect());
}

// Turns about the centre: the origin goes there, rotates and comes back. Painting uses this
// transform and the mouse handlers its inverse, so both must come from here to agree on where the
// card is.
QTransform PickCard::tiltTransform() const
{
    QTransform tr;
    if (look_.tilt == 0) return tr;
    const QPointF c = QRectF(rect()).center();
    tr.translate(c.x(), c.y());
    tr.rotateRadians(tiltRadians(look_.tilt));
    tr.translate(-c.x(), -c.y());
    return tr;
}

void PickCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setTransform(tiltTransform());
    InkBox box;
    box.color = fill_.value(selected_ ? look_.fill : QColor(Qt::white));
    box.borderColor = border_.value(selected_ ? look_.accent : argb(palette::ink));
    box.borderWidth = borderWidth();
    box.radius = look_.radius;
    // Offset and drop add up to 4 at rest (0 + 4) and pressed (3 + 1), so the card sinks while the
    // lower edge of its shadow stays in place.
    box.drop = drop_.value(pressed_ ? 1 : 4);
    const qreal off = offset_.value(pressed_ ? 3 : 0);
    box.paint(p, QRectF(2, 2 + off, width() - 4, height() - 8));
    if (hasFocus()) paintFocusRing(p, QRectF(2, 2 + off, width() - 4, height() - 8), look_.radius);
}

void PickCard::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) return;
    InkBox shape;
    shape.radius = look_.radius;
    // The point is turned back by the tilt first, so it can be tested against the upright shape. A
    // press outside that shape never sets pressed_, and its release then does nothing.
    if (!shape.hitTest(size(), tiltTransform().inverted().map(e->position()))) return;
    pressed_ = true;
    update();
}

void PickCard::mouseReleaseEvent(QMouseEvent* e)
{
    if (!pressed_) return;
    pressed_ = false;
    update();
    // Dragging off the card before letting go cancels the tap. The callback runs last, once
    // pressed_ is already cleared.
    if (rect().contains(tiltTransform().inverted().map(e->position()).toPoint()) && onTap_) guarded("card", onTap_);
}

void PickCard::keyPressEvent(QKeyEvent* e)
{
    if (activates(e) && onTap_) {
        guarded("card", onTap_);
        return;
    }
    // Other keys go to the base class, which leaves them for the parent widget.
    QWidget::keyPressEvent(e);
}

CheckBox::CheckBox(bool checked, QWidget* parent) : QWidget(parent), checked_(checked), fill_([this] { update(); }, 150)
{
    setFixedSize(28, 28);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CheckBox::setChecked(bool on)
{
    checked_ = on;
    update();
}

void CheckBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // The border is an ink square of 28 with one of 24 laid over it, 2 px in on each side; the
    // inner radius is 9 - 2 = 7, which keeps the border even round the corners.
    p.setBrush(argb(palette::ink));
    p.drawRoundedRect(QRectF(0, 0, 28, 28), 9, 9);
    const QColor fill = fill_.value(checked_ ? argb(palette::violet) : QColor(Qt::white));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(2, 2, 24, 24), 7, 7);
    // The mark appears and goes at once, while the fill under it fades.
    if (checked_) CheckMark::paintAt(p, QRectF(6, 6, 16, 16));
}

TickRow::TickRow(bool checked, const QString& label, const QString& detail, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), onTap_(std::move(onTap))
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleRole(this, QAccessible::CheckBox);
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(4, 6, 4, 6);
    h->setSpacing(12);
    box_ = new CheckBox(checked);
    // Aligned to the top so the box stays beside the first line when the texts wrap.
    h->addWidget(box_, 0, Qt::AlignTop);
    auto* col = new QVBoxLayout;
    col->setSpacing(2);
    label_ = new TextLabel(label, t(15, 800));
    label_->setFit(Fit::wrap);
    detail_ = new TextLabel(detail, t(13, 600, argb(palette::muted)));
    detail_->setFit(Fit::wrap);
    col->addWidget(label_);
    col->addWidget(detail_);
    h->addLayout(col, 1);
    for (QWidget* w : {static_cast<QWidget*>(label_), static_cast<QWidget*>(detail_)}) w->setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(label);
    setAccessibleDescription(detail);
    setAccessibleChecked(this, checked);
}

void TickRow::setChecked(bool on)
{
    // The box holds the checked state and checked() reads it from there; the row only passes the
    // change on to accessibility.
    box_->setChecked(on);
    setAccessibleChecked(this, on);
}

void TickRow::setTexts(const QString& label, const QString& detail)
{
    label_->setText(label);
    detail_->setText(detail);
    setAccessibleName(label);
    setAccessibleDescription(detail);
}

void TickRow::mouseReleaseEvent(QMouseEvent* e)
{
    // The row keeps no pressed state: a left release inside it counts as the tap, and one outside
    // does nothing.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap_) guarded("tick", onTap_);
}

void TickRow::keyPressEvent(QKeyEvent* e)
{
    if (activates(e) && onTap_) {
        guarded("tick", onTap_);
        return;
    }
    QWidget::keyPressEvent(e);
}

void TickRow::paintEvent(QPaintEvent*)
{
    if (!hasFocus()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintFocusRing(p, QRectF(rect()).adjusted(1, 1, -1, -1), 12);
}


} // namespace kirro
