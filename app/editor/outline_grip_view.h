#pragma once
// The outline's drag grip.
// Internal to the outline's own files.

#include "editor/outline_row_view.h"

namespace kirro {

// The drag grip beside the selected rows or the caret's row: six violet
// dots that spring in when it shows. Dragging it moves the rows.
class OutlineGrip : public QWidget {
public:
    explicit OutlineGrip(Outline* outline)
        : QWidget(outline), outline_(outline), scale_([this] { update(); }, 550, elastic())
    {
        setObjectName(QStringLiteral("outline grip"));
        // A click on the grip must leave the focus where it is (the caret's
        // row or the range): it takes click focus and hands it to its proxy,
        // which already has it, instead of letting the outline take it.
        setFocusPolicy(Qt::ClickFocus);
        setCursor(Qt::OpenHandCursor);
    }

    QSize sizeHint() const override;

    // Elastic out with period 0.55.
    static Curve elastic();

protected:
    void showEvent(QShowEvent*) override;
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    qreal iconSize() const { return outline_->compactLayout() ? 22 : 26; }

    Outline* outline_;
    Anim scale_;
    bool pressed_ = false;
    bool accepted_ = false;
    bool touch_ = false;
    QPointF start_;
    QPointF last_;
};

} // namespace kirro
