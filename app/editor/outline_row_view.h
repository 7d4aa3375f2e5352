#pragma once
// The outline's row parts: the live text field, the check box and the row
// widget that paints a sleeping row and hosts the text field when awake.
// Internal to the outline's own files.

#include "editor/outline_view.h"

#include "base/clock.h"
#include "base/guard.h"
#include "editor/carry_view.h"
#include "kit/field_note_widget.h"
#include "kit/motion.h"
#include "kit/theme.h"
#include "kit/ui_widget.h"
#include "l10n/app_localizations.h"
#include "platform/haptics.h"
#include "store/i18n.h"
#include "store/store.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QBasicTimer>
#include <QClipboard>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>
#include <QTouchEvent>
#include <QAbstractButton>
#include <algorithm>
#include <cmath>
#include <limits>

namespace kirro {

// Helpers shared by the outline's files.
namespace outline_parts {

inline QPointer<Outline>& activeOutline()
{
    static QPointer<Outline> active;
    return active;
}

inline bool cmdHeld(Qt::KeyboardModifiers m) { return m & (Qt::ControlModifier | Qt::MetaModifier); }
inline bool isEnter(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

// Row looks.
inline qreal markSize(int depth, bool compact)
{
    if (depth == 0) return compact ? 26 : 30;
    return compact ? 22 : 26;
}

// Installs the accessibility of the outline's parts once.
void installAccessible();

} // namespace outline_parts
using namespace outline_parts;

// ---- row parts -------------------------------------------------------------

// The live text field of an awake row or the ghost row. It tracks the input
// method's composition and hands keys to the outline before editing them.
class RowEditor : public QTextEdit {
public:
    explicit RowEditor(QWidget* parent);

    bool composing() const { return !preedit_.isEmpty(); }

    // Typing that follows starts a step of its own in the text undo: Qt
    // merges adjacent insertions into one step, so typing after coming back
    // into a row would otherwise be undone together with what the row got
    // typed before, down to an empty row.
    void sealUndo() { document()->setModified(false); }

    void setLook(const TextStyle& style, bool done, const QString& hint);

    QString text() const { return toPlainText(); }

    // Replaces the text with a collapsed caret at offset and no composition.
    void setValue(const QString& text, int offset);

    // The text's height when the field is width wide. The field keeps the
    // width it is laid out at: layouts ask about other widths too, and a
    // field laid out at each in turn would move the rows under it each time.
    qreal docHeight(int width);

    std::function<bool(QKeyEvent*)> onKey;
    std::function<bool(QKeyEvent*)> takesKey;
    std::function<void(const QString&)> onPaste;
    std::function<void()> onFocus;
    std::function<void()> onBlur;

protected:
    bool event(QEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void timerEvent(QTimerEvent* e) override;

    bool canInsertFromMimeData(const QMimeData* source) const override { return source->hasText(); }
    void insertFromMimeData(const QMimeData* source) override;
    void paintEvent(QPaintEvent* e) override;

private:
    QRectF caretRect() const;
    // Keeps the caret 20 px inside the nearest scroll area while focused.
    void reveal();
    void showCaret();
    void restyle();

    QString preedit_;
    bool setting_ = false;
    TextStyle style_;
    QFont font_;
    bool done_ = false;
    QString hint_;
    bool styled_ = false;
    bool caretOn_ = true;
    QBasicTimer blink_;
};

// The check box of a to-do: an ink box turned a little when done, pressed
// in while the pointer is down.
class OutlineCheck : public QWidget {
public:
    static constexpr int kMargin = 6; // room for the drop and the turn

    explicit OutlineCheck(QWidget* parent)
        : QWidget(parent), look_([this] { update(); }, 150, linearCurve()),
          turn_([this] { update(); }, 180, cubic(0.3, 1.6, 0.5, 1.0)),
          scale_([this] { update(); }, 180, cubic(0.3, 1.6, 0.5, 1.0))
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
    }

    void set(bool done, qreal size, const QString& name);
    bool done() const { return done_; }
    std::function<void()> onToggle;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    bool done_ = false;
    qreal size_ = 30;
    QString name_;
    bool pressed_ = false;
    Anim look_;
    Anim turn_;
    Anim scale_;
};

// One row of the outline (or the ghost row): mark, indentation, selection
// highlight, and either its text painted as plain text (asleep) or a live
// text field (awake).
class OutlineRow : public QWidget {
public:
    // What the row's look is made from; the row is only redone when they
    // change.
    struct Inputs {
        int item = -1; // the item's id; -1 for the ghost row
        int depth = 0;
        bool note = false;
        bool done = false;
        int corners = -1; // -1 not selected; bit 1 rounds the top, bit 2 the bottom
        qreal shift = 0;
        qreal lift = 0;
        bool compact = false;
        bool dragging = false;
        bool noLift = true;
        bool dayEmpty = false;
        bool awake = false;
        QString text; // the item's text while asleep
        bool operator==(const Inputs&) const = default;
    };

    OutlineRow(Outline* outline, int id);

    int id() const { return id_; }
    void setId(int id) { id_ = id; }
    bool awake() const { return editor_ != nullptr; }
    RowEditor* editor() const { return editor_; }
    bool composing() const { return editor_ && editor_->composing(); }
    bool ghost() const { return id_ == -1 && outline_->ghost_ == this; }

    // Makes the live text field, with the item's text.
    void wake(const QString& text);
    void setInputs(const Inputs& in);

    // What the text field is called: the row's kind, done or not, and level.
    QString spokenName() const;
    const Inputs& inputs() const { return inputs_; }

    // The row's height at a column width. Layouts ask about the same few
    // widths over and over; each is measured once until the text or its
    // look changes.
    int heightFor(int width);

    // The caret offset under a point of the row, for a tap on sleeping text.
    std::optional<int> offsetAt(QPointF pos);

    // The top and bottom of the row's box, in the outline's coordinates.
    std::pair<qreal, qreal> boxSpan() const;
    QString accessibleText() const;

protected:
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    const TextStyle& style() const;
    int depth() const { return ghost() ? 0 : inputs_.depth; }
    qreal mark() const { return markSize(depth(), inputs_.compact); }
    qreal vpad() const { return inputs_.compact ? 3 : 5; }
    qreal markWidth() const { return !ghost() && inputs_.note ? 30 : mark(); }
    qreal markTop() const { return std::max(qreal(0), std::min(qreal(99), style().lineHeight() - mark())) / 2; }
    qreal textInset() const { return std::max(qreal(0), std::min(qreal(99), mark() - style().lineHeight())) / 2; }
    qreal indent() const { return depth() * (inputs_.compact ? 28 : 34) + 8; }
    qreal gap() const { return inputs_.compact ? 10 : 12; }
    // The text part's left edge and width in a row of width, in whole
    // pixels, so the sleeping text and the field lay out alike.
    std::pair<int, int> textSpan(int width) const;

    // The row's box, drawn moved by its shift and lift; the mark and the
    // text stand inside it, inset by the indentation and the padding.
    QRectF frameRect() const { return QRectF(rect()).translated(inputs_.shift, inputs_.lift); }
    QRectF boxRect() const;
    QRectF markRect() const;
    QRectF textRect() const;
    void restyle();
    void placeEditor();
    void placeCheck();

    // Lays the sleeping text out in l at width; returns its line count.
    int layOut(QTextLayout& l, qreal width) const;

    // The sleeping text laid out at width; returns the layout and its height.
    std::pair<QTextLayout*, qreal> sleepingLayout(qreal width);

    // The sleeping text's height at width; the layout that is painted stays
    // at its own width.
    qreal sleepingHeight(qreal width);
    void paintGhost(QPainter& p, const QRectF& m);

    Outline* outline_;
    int id_;
    Inputs inputs_;
    bool built_ = false;
    QFont font_;
    RowEditor* editor_ = nullptr;
    OutlineCheck* check_ = nullptr;
    std::unique_ptr<QTextLayout> sleeping_;
    qreal sleepingWidth_ = -1;
    int sleepingLines_ = 1;
    qreal natural_ = -1; // the text's width on one line, once measured
    QVarLengthArray<std::pair<int, int>, 4> heights_; // (column width, row height)
};

} // namespace kirro
