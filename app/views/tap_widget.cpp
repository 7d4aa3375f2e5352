#include "views/tap_widget.h"

#include "base/guard.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPathStroker>

namespace kirro {

namespace {

class TapAccessible : public QAccessibleWidget {
public:
    explicit TapAccessible(Tappable* w) : QAccessibleWidget(w, QAccessible::Button) {}
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = static_cast<Tappable*>(widget())->selected();
        return s;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override
    {
        if (name == pressAction()) static_cast<Tappable*>(widget())->tap();
    }
};

QAccessibleInterface* tapAccessible(const QString&, QObject* o)
{
    if (auto* t = qobject_cast<Tappable*>(o)) return new TapAccessible(t);
    return nullptr;
}

} // namespace

Tappable::Tappable(QWidget* parent) : QWidget(parent)
{
    static const bool factory = [] {
        QAccessible::installFactory(tapAccessible);
        return true;
    }();
    Q_UNUSED(factory);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
}

void Tappable::tap()
{
    if (onTap_) guarded("tap", onTap_);
}

void Tappable::setSelected(bool on)
{
    if (selected_ == on) return;
    selected_ = on;
    QAccessible::State s;
    s.selected = true;
    QAccessibleStateChangeEvent ev(this, s);
    QAccessible::updateAccessibility(&ev);
    stateChanged();
}

void Tappable::setName(const QString& name)
{
    if (accessibleName() != name) setAccessibleName(name);
}

void Tappable::enterEvent(QEnterEvent*)
{
    hovered_ = true;
    stateChanged();
}

void Tappable::leaveEvent(QEvent*)
{
    hovered_ = false;
    pressed_ = false;
    stateChanged();
}

void Tappable::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || !hit(e->position())) {
        e->ignore();
        return;
    }
    pressed_ = true;
    stateChanged();
}

void Tappable::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) return;
    const bool was = pressed_;
    pressed_ = false;
    stateChanged();
    if (was && hit(e->position())) tap();
}

void Tappable::keyPressEvent(QKeyEvent* e)
{
    if (e->modifiers() == Qt::NoModifier &&
        (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space)) {
        tap();
        return;
    }
    QWidget::keyPressEvent(e);
}

void Tappable::focusInEvent(QFocusEvent* e)
{
    keyboardFocus_ = e->reason() == Qt::TabFocusReason || e->reason() == Qt::BacktabFocusReason;
    QWidget::focusInEvent(e);
    update();
}

void Tappable::focusOutEvent(QFocusEvent* e)
{
    QWidget::focusOutEvent(e);
    update();
}

InkBox inkBox(QColor fill, qreal radius, qreal border, qreal drop, QColor line, QColor shadow)
{
    InkBox b;
    b.color = fill;
    b.radius = radius;
    b.borderWidth = border;
    b.drop = drop;
    b.borderColor = line;
    b.shadowColor = shadow;
    return b;
}

void paintFocusRing(QPainter& p, const QPainterPath& shape)
{
    p.save();
    QPainterPathStroker grow;
    grow.setWidth(6);
    grow.setJoinStyle(Qt::RoundJoin);
    const QPainterPath ring = grow.createStroke(shape).united(shape);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x6D, 0x4A, 0xFF), 2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(ring.simplified());
    p.restore();
}

} // namespace kirro
