#pragma once
// The set row of the exercise card: its bubbles and weight chips, ticked by a
// tap, reordered by press-and-hold, with their pops, hops and glides, and
// one checkable item per bubble for assistive tools.

#include "kit/motion.h"
#include "training/training_page.h"

#include <QAccessible>
#include <QHash>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace kirro {

class Timer;

// The row of bubbles and weight chips of one exercise, painted in one widget.
class SetRow : public QWidget {
    Q_OBJECT
public:
    struct Look {
        bool compact = false;
        bool locked = false;
    };
    explicit SetRow(QWidget* parent = nullptr);
    ~SetRow() override;

    void setExercise(const Exercise& exercise, Look look);
    // Starts the pop of sets [from, to) and, when complete, the hop wave.
    void celebrate(qint64 from, qint64 to, bool complete);

    std::function<void(int)> onTap; // bubble index
    // Dragged token, slot: the moved item's token once the move is made,
    // none when it is refused (the item then glides back).
    std::function<std::optional<int>(int, int)> onMove;

    // Free slots of these sizes after the last item, on the same lines (the
    // card's buttons stand there in its one-row arrangement).
    void setTrailing(const QList<QSizeF>& sizes);
    QList<QRectF> trailingRects() const { return layoutAt(width(), trailing_).trailing; }
    // Measured with other free slots, without keeping them.
    QList<QRectF> trailingRectsAt(qreal width, const QList<QSizeF>& trailing) const
    {
        return layoutAt(width, trailing).trailing;
    }
    int heightWith(qreal width, const QList<QSizeF>& trailing) const;
    // The width of everything on one line.
    qreal naturalWidth(const QList<QSizeF>& trailing) const;

    // Geometry of an item (token) in the row, for tests and benches.
    QRectF itemRect(int token) const;
    // Where the item is drawn now: its slot moved by a running slide or glide.
    QRectF shownRect(int token);
    // The swell of an item held down before its drag starts (1 = none).
    qreal holdScale(int token) const;
    QList<int> shownTokens() const;
    bool dragging() const { return dragged_.has_value(); }
    // Hold, move and drop without the pointer (the drag's own steps).
    void startDrag(int token);
    void dragTo(QPointF pos);
    void drop();

    // Assistive tools: one checkable item per bubble.
    int bubbleCount() const;
    QString bubbleName(int position) const;
    bool bubbleTicked(int position) const;
    QRect bubbleScreenRect(int position) const;
    void pressBubble(int position);
    int focusedBubble() const { return hasFocus() ? focusIndex_ : -1; }
    QAccessibleInterface* bubbleAccessible(int position);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;
    bool event(QEvent*) override;

private:
    struct Item;
    struct Placed {
        QList<std::pair<int, QRectF>> items;
        QList<QRectF> trailing;
    };
    Item& item(int token);
    QList<int> order() const;
    QSizeF itemSize(int token) const;
    QSizeF measureItem(int token) const;
    Placed layoutAt(qreal width, const QList<QSizeF>& trailing) const;
    QList<std::pair<int, QRectF>> place(qreal width) const { return layoutAt(width, trailing_).items; }
    void settle(int token, const QRectF& slot);
    void paintItem(QPainter& p, int token, const QRectF& r, qreal opacity);
    void paintBubble(QPainter& p, const QRectF& box, const QString& label, bool ticked, bool small);
    int tokenAt(QPointF pos) const;
    void letGo();
    void updateAccessible();
    void tellTicks(const QList<bool>& before, bool renamed);

    Exercise exercise_;
    Look look_;
    QList<int> tokens_;
    QHash<int, std::shared_ptr<Item>> items_;
    QList<QSizeF> trailing_;
    // Item sizes measured once per exercise and look.
    mutable QHash<int, QSizeF> sizes_;
    std::optional<int> pressedToken_;
    QPointF pressAt_;
    std::optional<int> dragged_;
    int dropSlot_ = 0;
    QPointF pointer_;
    // The item that glides from where it was let go into its slot.
    struct Glide {
        QPointF at;
        int token = 0;
    };
    std::optional<Glide> glide_;
    Timer* hold_ = nullptr;
    // The held item swells while the press lasts and shrinks back when let go.
    std::optional<int> holdToken_;
    Anim holdAnim_;
    Anim lifted_;
    Anim pulse_;
    int focusIndex_ = 0;
    bool keyboardFocus_ = false;
    QList<QAccessible::Id> bubbleIds_;
};

// The value of a timed bubble.
QString timedBubbleLabel(const Exercise& exercise);

} // namespace kirro
