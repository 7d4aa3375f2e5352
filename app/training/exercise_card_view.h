#pragma once
// The exercise card: its set row of bubbles and weight chips (ticked by a
// tap, edited by a double tap, reordered by press-and-hold), its editor of
// reps, weight and extent fields, and its buttons. The card never writes the
// journal: it hands new sets or a done count to the page, whose next refresh
// brings a freshly parsed exercise.

#include "kit/motion.h"
#include "training/training_page.h"

#include <QAccessible>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QGraphicsOpacityEffect;
class QLineEdit;
class QHBoxLayout;
class QVBoxLayout;

namespace kirro {

class Press;
class TextLabel;
class Timer;

// The dashed rounded outline: dashes spread evenly over the whole outline.
void paintDashed(QPainter& p, const QRectF& area, QColor color, qreal radius, qreal strokeWidth, qreal dash, qreal gap);
// A violet ring 1 px outside the area.
void paintRing(QPainter& p, const QRectF& area);
// Eight rays flying out of the box and fading, for t in 0..1.
void paintBurst(QPainter& p, const QRectF& box, qreal t);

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

// The card. Its key (date, index, name) is held by the page.
class ExerciseCard : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void(bool)> onEditing;
        std::function<void(qint64)> onDone;
        std::function<void(const std::optional<QList<TSet>>&, const std::optional<Extent>&)> onSets;
    };
    ExerciseCard(const Exercise& exercise, Callbacks callbacks, bool locked, bool compact, QWidget* parent = nullptr);
    ~ExerciseCard() override;

    // Every refresh: a freshly parsed exercise.
    void setExercise(const Exercise& exercise, bool locked, bool compact);
    const Exercise& exercise() const { return exercise_; }

    void tap(int index);
    void startEdit(std::optional<int> focusIndex = std::nullopt);
    void stopEdit();
    void askDelete();
    void confirmDelete();
    void add();
    void commit(std::optional<qsizetype> drop = std::nullopt);

    bool editing() const { return editing_; }
    bool confirming() const { return confirming_; }
    bool locked() const { return locked_; }
    bool stampShown() const;
    qreal stampValue() const { return stamp_.value(); }
    SetRow* row() const { return row_; }
    QLineEdit* field(const QString& key) const;
    QWidget* addButton() const { return add_; }
    QWidget* pencilButton() const { return pencil_; }
    Press* deleteButton() const { return delete_; }
    Press* confirmButton() const { return confirm_; }
    Press* doneButton() const { return done_; }
    qreal actionsOpacity() const;
    // The title block beside one wrap of the items and buttons (a wide card).
    bool oneRow() const { return oneRow_; }
    QWidget* titleBlock() const { return titles_; }
    QWidget* editorBox() const { return editor_; }

    // Wall time of taps: a monotonic clock, so tests can drive it.
    static std::function<qint64()> tapClock;

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void rebuild();
    void sync();
    QHash<QString, QString> fieldValues() const;
    void emitSets(const std::optional<QList<TSet>>& sets, const std::optional<Extent>& extent);
    void celebrate(qint64 from, qint64 to);
    void tell();
    void focusField(const QString& key);
    void focusLeft(QWidget* now);
    QLineEdit* makeField(const QString& key, const QString& text);
    void placeFields();
    int stampDelay() const;
    QList<QWidget*> shownActions() const;
    void applyFade();
    int arrange(const QRect& r, bool apply);

    Exercise exercise_;
    Callbacks cb_;
    bool locked_ = false;
    bool compact_ = false;
    bool editing_ = false;
    bool confirming_ = false;
    bool toldEditing_ = false;
    bool emitted_ = false;
    bool stampFresh_ = false;
    TapMemory taps_;
    Timer* deleteTimer_ = nullptr;
    QHash<QString, QPointer<QLineEdit>> fields_;
    QHash<QString, QString> loaded_;

    QLayout* layout_ = nullptr;
    bool oneRow_ = false;
    QWidget* titles_ = nullptr;
    QList<QPointer<QWidget>> holders_;
    TextLabel* name_ = nullptr;
    TextLabel* subtitle_ = nullptr;
    SetRow* row_ = nullptr;
    QWidget* editor_ = nullptr;
    QWidget* add_ = nullptr;
    Press* delete_ = nullptr;
    Press* confirm_ = nullptr;
    Press* done_ = nullptr;
    QWidget* pencil_ = nullptr;
    Anim fade_;
    Anim stamp_;
    Anim border_;
};

// The subtitle under the exercise name, and the value of a timed bubble.
QString exerciseSubtitle(const Exercise& exercise);
QString timedBubbleLabel(const Exercise& exercise);

} // namespace kirro
