#pragma once
// The outline's row menu.
// Internal to the outline's own files.

#include "editor/outline_row_view.h"

namespace kirro {

// The row menu: a dark toolbar with Copy and Delete over the selected rows.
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
    void place();

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    QPointer<QWidget> follow_;
    std::function<Anchors()> anchors_;
    std::function<void(QPointF)> outside_;
    bool pending_ = false;
    bool placing_ = false;
};

} // namespace kirro
