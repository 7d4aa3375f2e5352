#pragma once
// The outline's row menu.
// Internal to the outline's own files.

#include "editor/outline_row_view.h"

namespace kirro {

// It takes no focus, so the range keeps the keys; a press anywhere outside
// it unselects the rows, which closes it.
class RowMenu : public QWidget {
public:
    class Button : public QAbstractButton {
    public:
        Button(const QString& text, QWidget* parent) : QAbstractButton(parent)
        {
            setText(text);
            setSpokenName(this, text);
            setFocusPolicy(Qt::NoFocus);
            setCursor(Qt::PointingHandCursor);
            setAttribute(Qt::WA_Hover);
        }
        QSize sizeHint() const override
        {
            const QSizeF s = measureText(text(), style());
            return QSize(int(std::ceil(s.width())) + 28, 40);
        }

    protected:
        void paintEvent(QPaintEvent*) override
        {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            if (isDown() || underMouse()) p.fillRect(rect(), QColor(255, 255, 255, isDown() ? 60 : 30));
            paintText(p, QRectF(rect()), text(), style(), Qt::AlignCenter);
        }

    private:
        static TextStyle style() { return t(14, 600, Qt::white); }
    };

    // Where the menu points: the top and bottom anchors in window
    // coordinates, or none while its rows are out of sight.
    using Anchors = std::optional<std::pair<QPoint, QPoint>>;

    RowMenu(QWidget* window, QWidget* follow, std::function<Anchors()> anchors, std::function<void()> copy,
            std::function<void()> del, std::function<void(QPointF)> outside)
        : QWidget(window), follow_(follow), anchors_(std::move(anchors)), outside_(std::move(outside))
    {
        setObjectName(QStringLiteral("row menu"));
        setFocusPolicy(Qt::NoFocus);
        auto* lay = new QHBoxLayout(this);
        lay->setContentsMargins(4, 0, 4, 0);
        lay->setSpacing(0);
        // The platform's standard Copy label: Qt ships its own texts
        // untranslated here, so the catalogue's word for it is used, the
        // same one the carry-over question shows.
        const QString copyLabel = l10n().outlineCarryCopy();
        auto* c = new Button(copyLabel, this);
        c->setObjectName(QStringLiteral("row menu copy"));
        auto* d = new Button(l10n().outlineDelete(), this);
        d->setObjectName(QStringLiteral("row menu delete"));
        QObject::connect(c, &QAbstractButton::clicked, this, [copy] { guarded("row menu", copy); });
        QObject::connect(d, &QAbstractButton::clicked, this, [del] { guarded("row menu", del); });
        lay->addWidget(c);
        lay->addWidget(d);
        qApp->installEventFilter(this);
    }
    ~RowMenu() override { qApp->removeEventFilter(this); }

    // Above the top anchor when there is room, else below the bottom one.
    // It goes with its rows when the page scrolls or is laid out again, and
    // stands aside while they are out of sight.
    void place()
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

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(argb(palette::ink));
        p.drawRoundedRect(QRectF(rect()), 10, 10);
    }
    bool eventFilter(QObject* o, QEvent* e) override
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

private:
    QPointer<QWidget> follow_;
    std::function<Anchors()> anchors_;
    std::function<void(QPointF)> outside_;
    bool pending_ = false;
    bool placing_ = false;
};

} // namespace kirro
