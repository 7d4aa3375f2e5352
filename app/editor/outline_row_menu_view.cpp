#include "editor/outline_row_menu_view.h"

// The outline's row menu.

namespace kirro {

void RowMenu::place()
{
    const Anchors a = anchors_ ? anchors_() : std::nullopt;
    if (!a) {
        hide();
        return;
    }
    const auto [top, bottom] = *a;
    const QSize s = sizeHint();
    const int margin = 8;
    int y = top.y() - s.height() - margin;
    if (y < 0) y = bottom.y() + margin;
    const int x = std::clamp(top.x() - s.width() / 2, 0, std::max(0, parentWidget()->width() - s.width()));
    setGeometry(x, y, s.width(), s.height());
    raise();
    show();
}

void RowMenu::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(argb(palette::ink));
    p.drawRoundedRect(QRectF(rect()), 10, 10);
}

bool RowMenu::eventFilter(QObject* o, QEvent* e)
{
    const QEvent::Type type = e->type();
    if (type == QEvent::Move || type == QEvent::Resize || type == QEvent::Show || type == QEvent::Hide) {
        // A scrolled page moves the outline's ancestors; a new layout
        // moves its rows.
        auto* w = qobject_cast<QWidget*>(o);
        if (w && follow_ && !placing_ && (w == follow_ || w->isAncestorOf(follow_) || follow_->isAncestorOf(w))) {
            placing_ = true;
            place();
            placing_ = false;
        }
        return false;
    }
    if (type != QEvent::MouseButtonPress && type != QEvent::TouchBegin) return false;
    auto* w = qobject_cast<QWidget*>(o);
    // Each press once: it reaches parents too when a child ignores it.
    if (!w || w->window() != window() || pending_) return false;
    QPointF global;
    if (e->type() == QEvent::MouseButtonPress)
        global = static_cast<QMouseEvent*>(e)->globalPosition();
    else if (const auto& pts = static_cast<QTouchEvent*>(e)->points(); !pts.isEmpty())
        global = pts.first().globalPosition();
    if (!rect().contains(mapFromGlobal(global).toPoint()) && outside_) {
        // After this press is delivered: a press that starts a new range
        // must find the old one gone first, not after.
        QPointer<RowMenu> self = this;
        auto outside = outside_;
        pending_ = true;
        QTimer::singleShot(0, [self, outside, global] {
            if (!self) return;
            self->pending_ = false;
            guarded("row menu", [&] { outside(global); });
        });
    }
    return false;
}

} // namespace kirro
