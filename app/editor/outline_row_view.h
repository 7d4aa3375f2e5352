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
inline qreal textSize(int depth, bool compact)
{
    if (depth == 0) return compact ? 17 : 19;
    return compact ? 15.5 : 17;
}
inline qreal markSize(int depth, bool compact)
{
    if (depth == 0) return compact ? 26 : 30;
    return compact ? 22 : 26;
}

// Styles are asked for on every build of every row; making one reads the
// font fallback, so each distinct look is made once.
inline const TextStyle& rowStyle(int depth, bool note, bool done, bool compact)
{
    static QHash<int, TextStyle> cache;
    static QString language;
    if (language != uiLanguageCode()) {
        cache.clear();
        language = uiLanguageCode();
    }
    const bool deep = depth > 0;
    const bool struck = done && !note;
    const int key = int(deep) | int(note) << 1 | int(struck) << 2 | int(compact) << 3;
    auto it = cache.find(key);
    if (it == cache.end()) {
        const int weight = !note && !deep ? 600 : 400;
        QColor color = argb(note ? palette::night : palette::ink);
        if (struck) color = argb(palette::dim);
        it = cache.insert(key, t(textSize(depth, compact), weight, color));
    }
    return *it;
}

inline TextStyle hintStyle(bool compact) { return t(textSize(0, compact), 400, QColor::fromRgba(0xFFB9B3D1)); }

// Lines of a row's text laid out as the text field lays them out at a fixed
// line height: the baseline sits at four fifths of each line box.
inline qreal lineTop(const QTextLine& line, int i, qreal lineHeight)
{
    return i * lineHeight - (line.ascent() + std::max(line.leading(), qreal(0)) - lineHeight * 4 / 5);
}

// The 2 px line through done text, across each laid-out line.
inline void strike(QPainter& p, const QTextLayout& layout, QPointF origin, const QFont& font, QColor color)
{
    const qreal xh = QFontMetricsF(font).xHeight();
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        if (line.naturalTextWidth() <= 0) continue;
        const qreal y = origin.y() + layout.position().y() + line.y() + line.ascent() - xh / 2;
        const qreal x = origin.x() + layout.position().x() + line.x();
        p.fillRect(QRectF(x, y - 1, line.naturalTextWidth(), 2), color);
    }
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
    explicit RowEditor(QWidget* parent) : QTextEdit(parent)
    {
        setFrameShape(QFrame::NoFrame);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setLineWrapMode(QTextEdit::WidgetWidth);
        setAcceptRichText(false);
        setTabChangesFocus(false);
        // The outline is the Tab stop; Tab inside it indents.
        setFocusPolicy(Qt::ClickFocus);
        // The caret is painted here in violet; Qt's would take the text's
        // colour.
        setCursorWidth(0);
        connect(this, &QTextEdit::cursorPositionChanged, this, [this] { showCaret(); });
        setContentsMargins(0, 0, 0, 0);
        // Wrapped 3 px short of the field's width, as the sleeping text is.
        setViewportMargins(0, 0, 3, 0);
        document()->setDocumentMargin(0);
        viewport()->setAutoFillBackground(false);
        setAutoFillBackground(false);
        setAttribute(Qt::WA_TranslucentBackground);
        QPalette pal = palette();
        pal.setColor(QPalette::Base, Qt::transparent);
        pal.setColor(QPalette::Text, argb(palette::violet)); // the caret
        setPalette(pal);
        limitLength(
            document(), [this] { return setting_ ? std::numeric_limits<int>::max() : kMaxRowText; },
            [this](LimitCut cut) { noteLimit(this, cut, kMaxRowText); });
    }

    bool composing() const { return !preedit_.isEmpty(); }

    // Typing that follows starts a step of its own in the text undo: Qt
    // merges adjacent insertions into one step, so typing after coming back
    // into a row would otherwise be undone together with what the row got
    // typed before, down to an empty row.
    void sealUndo() { document()->setModified(false); }

    void setLook(const TextStyle& style, bool done, const QString& hint)
    {
        const bool same = style == style_ && done == done_ && hint == hint_;
        style_ = style;
        done_ = done;
        hint_ = hint;
        if (same && styled_) return;
        font_ = style.font();
        document()->setDefaultFont(font_);
        restyle();
        viewport()->update();
    }

    QString text() const { return toPlainText(); }

    // Replaces the text with a collapsed caret at offset and no composition.
    void setValue(const QString& text, int offset)
    {
        if (toPlainText() != text) {
            const QSignalBlocker block(this);
            setting_ = true;
            setPlainText(text);
            setting_ = false;
            restyle();
        }
        QTextCursor c = textCursor();
        c.setPosition(std::clamp(offset, 0, int(document()->characterCount() - 1)));
        setTextCursor(c);
        document()->clearUndoRedoStacks(QTextDocument::UndoStack);
    }

    // The text's height when the field is width wide. The field keeps the
    // width it is laid out at: layouts ask about other widths too, and a
    // field laid out at each in turn would move the rows under it each time.
    qreal docHeight(int width)
    {
        const int wrap = std::max(1, width - 3);
        QTextDocument* doc = document();
        const qreal shown = doc->textWidth();
        if (shown == wrap) return doc->size().height();
        const QSignalBlocker quiet(doc->documentLayout());
        doc->setTextWidth(wrap);
        const qreal h = doc->size().height();
        doc->setTextWidth(shown);
        return h;
    }

    std::function<bool(QKeyEvent*)> onKey;
    std::function<bool(QKeyEvent*)> takesKey;
    std::function<void(const QString&)> onPaste;
    std::function<void()> onFocus;
    std::function<void()> onBlur;

protected:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::ShortcutOverride && !composing() && takesKey &&
            takesKey(static_cast<QKeyEvent*>(e))) {
            e->accept();
            return true;
        }
        if (e->type() == QEvent::KeyPress && !composing() && onKey) {
            bool handled = false;
            auto* k = static_cast<QKeyEvent*>(e);
            guarded("outline key", [&] { handled = onKey(k); });
            if (handled) {
                e->accept();
                return true;
            }
        }
        return QTextEdit::event(e);
    }

    void inputMethodEvent(QInputMethodEvent* e) override
    {
        preedit_ = e->preeditString();
        QTextEdit::inputMethodEvent(e);
    }

    void focusInEvent(QFocusEvent* e) override
    {
        QTextEdit::focusInEvent(e);
        if (e->reason() != Qt::ActiveWindowFocusReason && e->reason() != Qt::PopupFocusReason) sealUndo();
        showCaret();
        if (onFocus) guarded("outline focus", onFocus);
    }
    void focusOutEvent(QFocusEvent* e) override
    {
        QTextEdit::focusOutEvent(e);
        blink_.stop();
        viewport()->update();
        if (onBlur) guarded("outline focus", onBlur);
    }
    void timerEvent(QTimerEvent* e) override
    {
        if (e->timerId() != blink_.timerId()) return QTextEdit::timerEvent(e);
        caretOn_ = !caretOn_;
        viewport()->update(caretRect().toAlignedRect());
    }

    bool canInsertFromMimeData(const QMimeData* source) const override { return source->hasText(); }
    void insertFromMimeData(const QMimeData* source) override
    {
        if (source->hasText() && onPaste) guarded("outline paste", [&] { onPaste(source->text()); });
    }

    void paintEvent(QPaintEvent* e) override
    {
        QTextEdit::paintEvent(e);
        QPainter p(viewport());
        p.setRenderHint(QPainter::Antialiasing);
        if (hasFocus() && caretOn_ && !composing()) p.fillRect(caretRect(), argb(palette::violet));
        if (document()->isEmpty() && !hint_.isEmpty() && !composing()) {
            const TextStyle h = hintStyle(style_.size < 19);
            QTextLayout l(hint_, h.font());
            l.beginLayout();
            QTextLine line = l.createLine();
            line.setLineWidth(1e6);
            line.setPosition(QPointF(0, lineTop(line, 0, style_.lineHeight())));
            l.endLayout();
            p.setPen(h.color);
            l.draw(&p, QPointF(0, 0));
        }
        if (done_) {
            const QPointF origin(0, -verticalScrollBar()->value());
            for (QTextBlock b = document()->begin(); b.isValid(); b = b.next())
                if (b.layout()) strike(p, *b.layout(), origin, font_, style_.color);
        }
    }

private:
    QRectF caretRect() const
    {
        const QRect r = cursorRect();
        return QRectF(r.left(), r.top(), 2, r.height());
    }
    // Keeps the caret 20 px inside the nearest scroll area while focused.
    void reveal()
    {
        if (!hasFocus()) return;
        for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
            auto* area = qobject_cast<QScrollArea*>(w);
            if (!area || !area->widget() || !area->widget()->isAncestorOf(this)) continue;
            const QRect r = cursorRect();
            const QPoint c = viewport()->mapTo(area->widget(), r.center());
            area->ensureVisible(c.x(), c.y(), 20 + r.width() / 2, 20 + r.height() / 2);
            return;
        }
    }

    void showCaret()
    {
        reveal();
        caretOn_ = true;
        const int flash = QApplication::cursorFlashTime();
        if (hasFocus() && flash > 0)
            blink_.start(flash / 2, this);
        else
            blink_.stop();
        viewport()->update();
    }

    void restyle()
    {
        QTextCharFormat cf;
        cf.setFont(font_);
        cf.setForeground(style_.color);
        QTextBlockFormat bf;
        bf.setLineHeight(style_.lineHeight(), QTextBlockFormat::FixedHeight);
        const QSignalBlocker block(this);
        QTextCursor c(document());
        c.select(QTextCursor::Document);
        c.mergeCharFormat(cf);
        c.mergeBlockFormat(bf);
        c.mergeBlockCharFormat(cf);
        QTextCursor cur = textCursor();
        cur.mergeCharFormat(cf);
        setCurrentCharFormat(cf);
        styled_ = true;
    }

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

    void set(bool done, qreal size, const QString& name)
    {
        const bool changed = done != done_;
        done_ = done;
        size_ = size;
        name_ = name;
        setSpokenName(this, name);
        if (changed) {
            QAccessible::State s;
            s.checked = true;
            QAccessibleStateChangeEvent ev(this, s);
            QAccessible::updateAccessibility(&ev);
        }
        update();
    }
    bool done() const { return done_; }
    std::function<void()> onToggle;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal e = size_;
        const qreal k = look_.value(done_ ? 1 : 0);
        InkBox off;
        off.color = Qt::white;
        off.radius = 0.34 * e;
        off.borderWidth = 2.5;
        off.drop = 3;
        off.padded = true;
        InkBox on = off;
        on.color = argb(palette::violet);
        on.drop = 2;
        const InkBox box = InkBox::lerp(off, on, k);
        p.translate(kMargin + e / 2, kMargin + e / 2);
        p.rotate(turn_.value(done_ ? -4 : 0));
        const qreal s = scale_.value(pressed_ ? 0.82 : 1);
        p.scale(s, s);
        const QRectF r(-e / 2, -e / 2, e, e);
        box.paint(p, r);
        if (done_) {
            const qreal m = 0.54 * e;
            CheckMark::paintAt(p, QRectF(-m / 2, -m / 2, m, m));
        }
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() != Qt::LeftButton) return e->ignore();
        pressed_ = true;
        update();
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (!pressed_) return;
        pressed_ = false;
        update();
        if (rect().contains(e->position().toPoint()) && onToggle) guarded("outline tick", onToggle);
    }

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

    OutlineRow(Outline* outline, int id) : QWidget(outline), outline_(outline), id_(id)
    {
        setMouseTracking(true);
        setAttribute(Qt::WA_Hover);
    }

    int id() const { return id_; }
    void setId(int id) { id_ = id; }
    bool awake() const { return editor_ != nullptr; }
    RowEditor* editor() const { return editor_; }
    bool composing() const { return editor_ && editor_->composing(); }
    bool ghost() const { return id_ == -1 && outline_->ghost_ == this; }

    // Makes the live text field, with the item's text.
    void wake(const QString& text)
    {
        if (editor_) return;
        editor_ = new RowEditor(this);
        editor_->viewport()->installEventFilter(outline_);
        editor_->onKey = [this](QKeyEvent* e) {
            return ghost() ? outline_->ghostKey(this, e) : outline_->rowKey(this, e);
        };
        editor_->takesKey = [](QKeyEvent* e) {
            const int k = e->key();
            return isEnter(k) || k == Qt::Key_Tab || k == Qt::Key_Backtab || k == Qt::Key_Backspace ||
                   k == Qt::Key_Escape ||
                   k == Qt::Key_Up || k == Qt::Key_Down ||
                   (cmdHeld(e->modifiers()) && (k == Qt::Key_Z || k == Qt::Key_A || k == Qt::Key_V));
        };
        editor_->onPaste = [this](const QString& t) {
            const int i = ghost() ? int(outline_->items().size()) : outline_->indexOf(id_);
            if (i >= 0) outline_->paste(this, i, 0, t);
        };
        editor_->onFocus = [this] { outline_->rowFocused(); };
        editor_->onBlur = [this] { outline_->placeGrip(); };
        QObject::connect(editor_->document(), &QTextDocument::contentsChanged, editor_, [this] { heights_.clear(); });
        QObject::connect(editor_, &QTextEdit::textChanged, editor_,
                         [this] { guarded("outline typing", [this] { outline_->rowTyped(this); }); });
        QObject::connect(editor_->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged,
                         editor_, [this] { outline_->layoutRows(); });
        restyle();
        editor_->setValue(text, int(text.size()));
        placeEditor();
        editor_->show();
        setCursor(Qt::ArrowCursor);
    }

    void setInputs(const Inputs& in)
    {
        if (in == inputs_ && built_) return;
        const bool look = !built_ || in.depth != inputs_.depth || in.note != inputs_.note ||
                          in.done != inputs_.done || in.compact != inputs_.compact ||
                          in.dayEmpty != inputs_.dayEmpty || in.item != inputs_.item;
        const bool textChanged = in.text != inputs_.text;
        const bool spoken = built_ && (in.depth != inputs_.depth || in.note != inputs_.note || in.done != inputs_.done);
        const bool ticked = built_ && in.done != inputs_.done;
        if (look || textChanged) heights_.clear();
        inputs_ = in;
        built_ = true;
        if (look) restyle();
        if (look || textChanged) {
            sleeping_.reset();
            heights_.clear();
        }
        placeEditor();
        if (!ghost() && !inputs_.note) {
            if (!check_) {
                check_ = new OutlineCheck(this);
                check_->installEventFilter(outline_);
                check_->onToggle = [this] { outline_->toggleDone(id_); };
                check_->show();
            }
            check_->set(inputs_.done, mark(), accessibleText());
        } else if (check_) {
            delete check_;
            check_ = nullptr;
        }
        placeCheck();
        if (QAccessible::isActive()) {
            QAccessible::State changed;
            changed.selected = true;
            changed.checked = true;
            QAccessibleStateChangeEvent ev(this, changed);
            QAccessible::updateAccessibility(&ev);
        }
        // The text field is what holds the keyboard: it says the change.
        if (editor_ && spoken) {
            QAccessibleEvent named(editor_, QAccessible::NameChanged);
            tellTools(named);
        }
        if (editor_ && ticked) {
            QAccessible::State changed;
            changed.checked = true;
            QAccessibleStateChangeEvent ev(editor_, changed);
            tellTools(ev);
        }
        update();
    }

    // What the text field is called: the row's kind, done or not, and level.
    QString spokenName() const
    {
        if (ghost()) return l10n().outlineRowNew();
        const int level = inputs_.depth + 1;
        if (inputs_.note) return l10n().outlineRowNote(level);
        return inputs_.done ? l10n().outlineRowTodoDone(level) : l10n().outlineRowTodo(level);
    }
    const Inputs& inputs() const { return inputs_; }

    // The row's height at a column width. Layouts ask about the same few
    // widths over and over; each is measured once until the text or its
    // look changes.
    int heightFor(int width)
    {
        for (const auto& [w, h] : heights_)
            if (w == width) return h;
        const qreal L = style().lineHeight();
        const qreal e = mark();
        const int textW = textSpan(width).second;
        const qreal textH = editor_ ? editor_->docHeight(textW) : sleepingHeight(textW - 3);
        const qreal content = std::max(markTop() + e, textInset() * 2 + std::max(textH, L));
        const int h = int(std::ceil(content + 2 * vpad()));
        if (heights_.size() == 4) heights_.erase(heights_.begin());
        heights_.append({width, h});
        return h;
    }

    // The caret offset under a point of the row, for a tap on sleeping text.
    std::optional<int> offsetAt(QPointF pos)
    {
        const QRectF tr = textRect();
        sleepingLayout(tr.width() - 3);
        QTextLayout& l = *sleeping_;
        const QPointF p = pos - tr.topLeft();
        for (int i = 0; i < l.lineCount(); ++i) {
            const QTextLine line = l.lineAt(i);
            if (p.y() < line.y() + line.height() || i == l.lineCount() - 1) return line.xToCursor(p.x());
        }
        return std::nullopt;
    }

    // The top and bottom of the row's box, in the outline's coordinates.
    std::pair<qreal, qreal> boxSpan() const
    {
        const QRectF b = frameRect();
        return {y() + b.top(), y() + b.bottom()};
    }

    QString accessibleText() const
    {
        if (ghost()) return l10n().outlineHint();
        return editor_ ? editor_->text() : inputs_.text;
    }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        placeEditor();
        placeCheck();
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = boxRect();
        if (inputs_.corners >= 0) {
            // The whole row: its insets are inside the highlight, so the
            // rows of a range join without a gap.
            const QRectF band = frameRect();
            const qreal top = inputs_.corners & 1 ? 12 : 0;
            const qreal bottom = inputs_.corners & 2 ? 12 : 0;
            QPainterPath path;
            path.moveTo(band.left() + top, band.top());
            path.lineTo(band.right() - top, band.top());
            path.quadTo(band.right(), band.top(), band.right(), band.top() + top);
            path.lineTo(band.right(), band.bottom() - bottom);
            path.quadTo(band.right(), band.bottom(), band.right() - bottom, band.bottom());
            path.lineTo(band.left() + bottom, band.bottom());
            path.quadTo(band.left(), band.bottom(), band.left(), band.bottom() - bottom);
            path.lineTo(band.left(), band.top() + top);
            path.quadTo(band.left(), band.top(), band.left() + top, band.top());
            p.fillPath(path, QColor::fromRgba(0xFFEDE7FF));
        }
        const QRectF m = markRect();
        if (ghost()) {
            paintGhost(p, m);
        } else if (inputs_.note) {
            const QPointF c(box.left() + 15, m.center().y());
            p.setPen(Qt::NoPen);
            p.setBrush(argb(palette::muted));
            p.drawEllipse(c, 4, 4);
        }
        if (!editor_) {
            const QRectF tr = textRect();
            sleepingLayout(tr.width() - 3);
            p.setPen(style().color);
            sleeping_->draw(&p, tr.topLeft());
            if (inputs_.done && !inputs_.note) strike(p, *sleeping_, tr.topLeft(), font_, style().color);
        }
    }

    void enterEvent(QEnterEvent* e) override
    {
        if (!editor_ && textRect().contains(e->position())) outline_->wake(this);
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        if (!editor_ && textRect().contains(e->position())) outline_->wake(this);
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (e->button() != Qt::LeftButton) return;
        if (!editor_ && textRect().adjusted(-8, -8, 8, 8).contains(e->position())) {
            outline_->tapText(this, offsetAt(e->position()));
        } else if (editor_ && textRect().adjusted(-8, -8, 8, 8).contains(e->position())) {
            outline_->tapText(this, std::nullopt);
        }
    }

private:
    const TextStyle& style() const
    {
        if (ghost()) return rowStyle(0, false, false, inputs_.compact);
        return rowStyle(inputs_.depth, inputs_.note, inputs_.done, inputs_.compact);
    }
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
    std::pair<int, int> textSpan(int width) const
    {
        const int left = qRound(indent() + markWidth() + gap());
        return {left, std::max(1, width - 8 - left)};
    }

    // The row's box, drawn moved by its shift and lift; the mark and the
    // text stand inside it, inset by the indentation and the padding.
    QRectF frameRect() const { return QRectF(rect()).translated(inputs_.shift, inputs_.lift); }
    QRectF boxRect() const
    {
        return QRectF(indent(), vpad(), width() - indent() - 8, height() - 2 * vpad())
            .translated(inputs_.shift, inputs_.lift);
    }
    QRectF markRect() const
    {
        const QRectF b = boxRect();
        return QRectF(b.left(), b.top() + markTop(), markWidth(), mark());
    }
    QRectF textRect() const
    {
        const auto [left, w] = textSpan(width());
        const qreal top = qRound(vpad() + textInset());
        return QRectF(left, top, w, std::max(qreal(1), height() - vpad() - textInset() - top))
            .translated(inputs_.shift, inputs_.lift);
    }

    void restyle()
    {
        heights_.clear();
        font_ = style().font();
        if (editor_) {
            const bool hint = ghost() && inputs_.dayEmpty;
            editor_->setLook(style(), inputs_.done && !inputs_.note && !ghost(), hint ? l10n().outlineHint() : QString());
        }
    }

    void placeEditor()
    {
        if (!editor_) return;
        const QRectF tr = textRect();
        editor_->setGeometry(tr.toRect());
    }
    void placeCheck()
    {
        if (!check_) return;
        const QRectF m = markRect();
        const int k = OutlineCheck::kMargin;
        check_->setGeometry(QRect(qRound(m.left()) - k, qRound(m.top()) - k, qRound(m.width()) + 2 * k,
                                  qRound(m.height()) + 2 * k));
    }

    // Lays the sleeping text out in l at width; returns its line count.
    int layOut(QTextLayout& l, qreal width) const
    {
        const qreal L = style().lineHeight();
        QTextOption o;
        o.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        l.setTextOption(o);
        l.beginLayout();
        int i = 0;
        for (QTextLine line = l.createLine(); line.isValid(); line = l.createLine(), ++i) {
            line.setLineWidth(std::max(qreal(1), width));
            line.setPosition(QPointF(0, lineTop(line, i, L)));
        }
        l.endLayout();
        return std::max(1, i);
    }

    // The sleeping text laid out at width; returns the layout and its height.
    std::pair<QTextLayout*, qreal> sleepingLayout(qreal width)
    {
        if (!sleeping_ || sleepingWidth_ != width) {
            sleeping_ = std::make_unique<QTextLayout>(inputs_.text, font_);
            sleeping_->setCacheEnabled(true);
            sleepingLines_ = layOut(*sleeping_, width);
            sleepingWidth_ = width;
        }
        return {sleeping_.get(), sleepingLines_ * style().lineHeight()};
    }

    // The sleeping text's height at width; the layout that is painted stays
    // at its own width.
    qreal sleepingHeight(qreal width)
    {
        if (!sleeping_ || sleepingWidth_ == width) return sleepingLayout(width).second;
        QTextLayout other(inputs_.text, font_);
        return layOut(other, width) * style().lineHeight();
    }

    void paintGhost(QPainter& p, const QRectF& m)
    {
        const QRectF r(m.left(), m.top(), mark(), mark());
        const QRectF s = r.adjusted(1.25, 1.25, -1.25, -1.25);
        QPainterPath outline;
        outline.addRoundedRect(s, 10 - 1.25, 10 - 1.25);
        // Dashes of 5 with gaps of 4 from the start of the contour; the
        // pattern is in units of the pen's width.
        QPen pen(QColor::fromRgba(0xFFB7AEDB), 2.5, Qt::CustomDashLine, Qt::FlatCap);
        pen.setDashPattern({5 / 2.5, 4 / 2.5});
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPath(outline);
    }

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
    QVarLengthArray<std::pair<int, int>, 4> heights_; // (column width, row height)
};

} // namespace kirro
