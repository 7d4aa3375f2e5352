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

namespace {

QPointer<Outline>& activeOutline()
{
    static QPointer<Outline> active;
    return active;
}

bool cmdHeld(Qt::KeyboardModifiers m) { return m & (Qt::ControlModifier | Qt::MetaModifier); }
bool isEnter(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

// Row looks.
qreal textSize(int depth, bool compact)
{
    if (depth == 0) return compact ? 17 : 19;
    return compact ? 15.5 : 17;
}
qreal markSize(int depth, bool compact)
{
    if (depth == 0) return compact ? 26 : 30;
    return compact ? 22 : 26;
}

// Styles are asked for on every build of every row; making one reads the
// font fallback, so each distinct look is made once.
const TextStyle& rowStyle(int depth, bool note, bool done, bool compact)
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

TextStyle hintStyle(bool compact) { return t(textSize(0, compact), 400, QColor::fromRgba(0xFFB9B3D1)); }

// Lines of a row's text laid out as the text field lays them out at a fixed
// line height: the baseline sits at four fifths of each line box.
qreal lineTop(const QTextLine& line, int i, qreal lineHeight)
{
    return i * lineHeight - (line.ascent() + std::max(line.leading(), qreal(0)) - lineHeight * 4 / 5);
}

// The 2 px line through done text, across each laid-out line.
void strike(QPainter& p, const QTextLayout& layout, QPointF origin, const QFont& font, QColor color)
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

} // namespace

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

    QSize sizeHint() const override
    {
        return QSize(qMax(1, qRound(outline_->padding())), qRound(1.6 * iconSize()));
    }

    // Elastic out with period 0.55.
    static Curve elastic()
    {
        return [](qreal t) {
            if (t <= 0) return qreal(0);
            if (t >= 1) return qreal(1);
            constexpr qreal p = 0.55;
            return std::pow(2.0, -10 * t) * std::sin((t - p / 4) * 2 * M_PI / p) + 1;
        };
    }

protected:
    void showEvent(QShowEvent*) override
    {
        scale_.jumpTo(0);
        scale_.animateTo(1, 550, elastic());
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal a = iconSize();
        const qreal s = scale_.value(1);
        p.translate(width() / 2.0, height() / 2.0);
        p.scale(s * a / 24, s * a / 24);
        p.setPen(Qt::NoPen);
        p.setBrush(argb(palette::violet));
        for (const qreal x : {-3.0, 3.0})
            for (const qreal y : {-6.0, 0.0, 6.0}) p.drawEllipse(QPointF(x, y), 2, 2);
    }

    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() != Qt::LeftButton) return e->ignore();
        pressed_ = true;
        accepted_ = false;
        start_ = last_ = e->globalPosition();
        touch_ = e->source() != Qt::MouseEventNotSynthesized ||
                 (e->pointingDevice() && e->pointingDevice()->type() == QInputDevice::DeviceType::TouchScreen);
        guarded("outline grip", [this] { outline_->gripPress(); });
    }

    void mouseMoveEvent(QMouseEvent* e) override
    {
        if (!pressed_) return;
        const QPointF at = e->globalPosition();
        guarded("outline grip", [&] {
            if (!accepted_) {
                // A mouse starts a drag at once; a finger after most of its slop.
                const qreal slop = touch_ ? 18 : 1;
                const QPointF moved = at - start_;
                if (std::hypot(moved.x(), moved.y()) <= slop * 2 / 3) return;
                accepted_ = true;
                outline_->moveStart();
                setCursor(outline_->lift() ? Qt::ClosedHandCursor : Qt::OpenHandCursor);
                outline_->moveUpdate(moved);
            } else {
                outline_->moveUpdate(at - last_);
            }
            last_ = at;
        });
    }

    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (!pressed_ || e->button() != Qt::LeftButton) return;
        pressed_ = false;
        guarded("outline grip", [this] {
            if (!outline_->lift()) outline_->backToCaret();
            if (accepted_) outline_->moveEnd();
            accepted_ = false;
            setCursor(Qt::OpenHandCursor);
            outline_->endDrag();
        });
    }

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

// ---- accessibility ---------------------------------------------------------

namespace {

// A to-do's check box: a check box that is checked when the to-do is done.
class CheckAccessible : public QAccessibleWidget {
public:
    explicit CheckAccessible(OutlineCheck* w) : QAccessibleWidget(w, QAccessible::CheckBox) {}
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = static_cast<OutlineCheck*>(widget())->done();
        return s;
    }
    QStringList actionNames() const override { return {toggleAction()}; }
    void doAction(const QString& name) override
    {
        auto* c = static_cast<OutlineCheck*>(widget());
        if (name == toggleAction() && c->onToggle) guarded("outline tick", c->onToggle);
    }
};

// A row: a list item with its text as the name, selectable, selected while
// in the selected range of rows, checked when it is a done to-do.
class RowAccessible : public QAccessibleWidget {
public:
    explicit RowAccessible(OutlineRow* w) : QAccessibleWidget(w, QAccessible::ListItem) {}
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) return static_cast<OutlineRow*>(widget())->accessibleText();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        const OutlineRow::Inputs& in = static_cast<OutlineRow*>(widget())->inputs();
        s.selectable = true;
        s.selected = in.corners >= 0;
        if (!in.note && in.item != -1) {
            s.checkable = true;
            s.checked = in.done;
        }
        return s;
    }
};

// A row's text field, which holds the keyboard while the row is edited:
// editable text named by the row's kind, done state and level, checkable
// and checked like a to-do, with its text readable and editable.
class RowEditorAccessible : public QAccessibleWidget,
                            public QAccessibleTextInterface,
                            public QAccessibleEditableTextInterface {
public:
    explicit RowEditorAccessible(RowEditor* e) : QAccessibleWidget(e, QAccessible::EditableText) {}
    RowEditor* ed() const { return static_cast<RowEditor*>(widget()); }
    OutlineRow* row() const { return dynamic_cast<OutlineRow*>(ed()->parentWidget()); }

    void* interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        if (t == QAccessible::EditableTextInterface) return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    QString text(QAccessible::Text t) const override
    {
        const OutlineRow* r = row();
        if (t == QAccessible::Name && r) return r->spokenName();
        if (t == QAccessible::Value) return ed()->toPlainText();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.editable = true;
        s.multiLine = true;
        s.selectableText = true;
        if (const OutlineRow* r = row(); r && !r->ghost() && !r->inputs().note) {
            s.checkable = true;
            s.checked = r->inputs().done;
        }
        return s;
    }

    // Text.
    void selection(int i, int* start, int* end) const override
    {
        const QTextCursor c = ed()->textCursor();
        *start = i == 0 && c.hasSelection() ? c.selectionStart() : 0;
        *end = i == 0 && c.hasSelection() ? c.selectionEnd() : 0;
    }
    int selectionCount() const override { return ed()->textCursor().hasSelection() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int) override
    {
        QTextCursor c = ed()->textCursor();
        c.clearSelection();
        ed()->setTextCursor(c);
    }
    void setSelection(int, int start, int end) override
    {
        QTextCursor c = ed()->textCursor();
        c.setPosition(clampOffset(start));
        c.setPosition(clampOffset(end), QTextCursor::KeepAnchor);
        ed()->setTextCursor(c);
    }
    int cursorPosition() const override { return ed()->textCursor().position(); }
    void setCursorPosition(int position) override
    {
        QTextCursor c = ed()->textCursor();
        c.setPosition(clampOffset(position));
        ed()->setTextCursor(c);
    }
    QString text(int start, int end) const override
    {
        const QString all = ed()->toPlainText();
        start = std::clamp(start, 0, int(all.size()));
        end = std::clamp(end, start, int(all.size()));
        return all.mid(start, end - start);
    }
    int characterCount() const override { return int(ed()->toPlainText().size()); }
    QRect characterRect(int offset) const override
    {
        QTextCursor c(ed()->document());
        c.setPosition(clampOffset(offset));
        QRect r = ed()->cursorRect(c);
        r.setWidth(std::max(1, ed()->fontMetrics().horizontalAdvance(ed()->toPlainText().mid(offset, 1))));
        return QRect(ed()->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    int offsetAtPoint(const QPoint& point) const override
    {
        return ed()->cursorForPosition(ed()->viewport()->mapFromGlobal(point)).position();
    }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* start, int* end) const override
    {
        *start = 0;
        *end = characterCount();
        return {};
    }

    // Editing, as typing does.
    void deleteText(int start, int end) override { replaceText(start, end, QString()); }
    void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
    void replaceText(int start, int end, const QString& text) override
    {
        QTextCursor c(ed()->document());
        c.setPosition(clampOffset(start));
        c.setPosition(clampOffset(end), QTextCursor::KeepAnchor);
        c.insertText(text);
    }

private:
    int clampOffset(int o) const { return std::clamp(o, 0, characterCount()); }
};

// The drag grip, named in the current language.
class GripAccessible : public QAccessibleWidget {
public:
    explicit GripAccessible(OutlineGrip* w) : QAccessibleWidget(w, QAccessible::Grip) {}
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) return l10n().outlineGrip();
        return QAccessibleWidget::text(t);
    }
};

// The rows: a list whose items are the rows, holding the keys while a range
// of them is selected.
class RowsAccessible : public QAccessibleWidget {
public:
    explicit RowsAccessible(Outline* w) : QAccessibleWidget(w, QAccessible::List) {}
    QString text(QAccessible::Text t) const override
    {
        QString s = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && s.isEmpty()) s = l10n().outlineRows();
        return s;
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.multiSelectable = true;
        return s;
    }
};

QAccessibleInterface* outlineAccessible(const QString&, QObject* o)
{
    if (auto* c = dynamic_cast<OutlineCheck*>(o)) return new CheckAccessible(c);
    if (auto* e = dynamic_cast<RowEditor*>(o)) return new RowEditorAccessible(e);
    if (auto* r = dynamic_cast<OutlineRow*>(o)) return new RowAccessible(r);
    if (auto* g = dynamic_cast<OutlineGrip*>(o)) return new GripAccessible(g);
    if (auto* l = qobject_cast<Outline*>(o)) return new RowsAccessible(l);
    if (auto* m = dynamic_cast<RowMenu*>(o)) return new QAccessibleWidget(m, QAccessible::ToolBar);
    // The offer: a group named by its title, the preview as its description.
    if (auto* b = qobject_cast<CarryBox*>(o)) return new QAccessibleWidget(b, QAccessible::Grouping);
    return nullptr;
}

void installAccessible()
{
    static const bool once = [] {
        QAccessible::installFactory(outlineAccessible);
        return true;
    }();
    (void)once;
}

} // namespace

// ---- the outline -----------------------------------------------------------

Outline::Outline(Store& store, QDate date, QWidget* parent) : QWidget(parent), store_(&store), date_(date)
{
    // One Tab stop: Tab brings the caret into the first row, Shift+Tab into
    // the empty row at the end.
    setFocusPolicy(Qt::StrongFocus);
    // Exactly as tall as its rows at the width it is given.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    installAccessible();
    setObjectName(QStringLiteral("outline rows"));
    installEventFilter(this);
    setAttribute(Qt::WA_AcceptTouchEvents);
    hold_ = new Timer(400, true, [this] { guarded("outline long press", [this] { onLongPress(); }); }, this);
    grow_.setSingleShot(true);
    grow_.setInterval(0);
    connect(&grow_, &QTimer::timeout, this, [this] {
        guarded("outline rows", [this] {
            built_ += 60;
            build();
        });
    });
    connect(&store, &Store::notified, this, [this] { guarded("outline refresh", [this] { refresh(); }); });
    activeOutline() = this;
    setGrip(new OutlineGrip(this));
    build();
}

Outline::~Outline()
{
    // A drag cut short by the outline going: the rows stay where they were
    // dropped and the store hears of it.
    if (store_ && lift_) {
        disconnect(store_, nullptr, this, nullptr);
        drop(false);
    }
    if (store_ && history_) history_->atLeave = rowsOf(items());
    if (activeOutline() == this) activeOutline() = nullptr;
    // The row menu lives on the window, not in the outline.
    delete menu_.data();
    // The rows go while the outline is whole; focus moving among them on
    // the way finds no store and does nothing.
    store_ = nullptr;
    grow_.stop();
    rows_.clear();
    ghost_ = nullptr;
    // Rows have no meta-object of their own, so findChildren<OutlineRow*>
    // would match every child widget (the grip, the carry box) as a row.
    const QObjectList kids = children();
    for (QObject* kid : kids)
        if (auto* row = dynamic_cast<OutlineRow*>(kid)) delete row;
}

Day& Outline::day() const { return store_->day(date_); }
QList<Item>& Outline::items() const { return day().items; }

int Outline::indexOf(int id) const
{
    const QList<Item>& list = items();
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list[i].id == id) return int(i);
    return -1;
}

OutlineHistory& Outline::historyRef()
{
    if (!history_) history_ = &historyOf(*store_, date_);
    return *history_;
}

void Outline::markOwnChange() { historyRef().last = rowsOf(items()); }

void Outline::setPadding(qreal padding)
{
    if (padding == padding_) return;
    padding_ = padding;
    layoutRows();
}

void Outline::setCompact(bool compact)
{
    if (compact == compact_) return;
    compact_ = compact;
    build();
}

void Outline::refresh()
{
    if (!store_) return;
    build();
}

// ---- the edit sequence -----------------------------------------------------

void Outline::edit(const std::function<void()>& change)
{
    remember();
    change();
    historyRef().fresh = true;
    day().normalize();
    changed();
}

void Outline::changed()
{
    for (OutlineRow* row : std::as_const(rows_))
        if (RowEditor* ed = row->editor()) ed->sealUndo();
    markOwnChange();
    store_->changed(WeekId::of(date_));
    build();
}

OutlineSnapshot Outline::snapshot(std::optional<CarryUndo> other) const
{
    return OutlineSnapshot{rowsOf(items()), std::move(other), anchor_, extent_};
}

void Outline::remember(std::optional<OutlineSnapshot> s)
{
    if (lift_ && !s) return;
    historyRef().remember(s ? std::move(*s) : snapshot());
}

void Outline::removeAt(int index)
{
    const int id = items()[index].id;
    if (OutlineRow* row = rows_.take(id)) dispose(row);
    items().removeAt(index);
}

void Outline::dispose(OutlineRow* row)
{
    if (grip_ && grip_->focusProxy() && row->isAncestorOf(grip_->focusProxy())) grip_->setFocusProxy(this);
    // Hiding the focused field would hand the focus to whatever widget Qt
    // picks next; the outline holds it until the edit says where it goes.
    if (row->isAncestorOf(QApplication::focusWidget()) || row->isAncestorOf(window()->focusWidget())) {
        setFocus(Qt::OtherFocusReason);
    }
    row->hide();
    row->deleteLater();
}

bool Outline::fresh() { return store_ && historyRef().fresh; }

bool Outline::undo(bool redo)
{
    Outline* o = activeOutline();
    if (!o || !o->store_ || !o->fresh()) return false;
    return o->undoStep(redo);
}

bool Outline::undoStep(bool redo)
{
    if (lift_) return false;
    OutlineHistory& h = historyRef();
    QList<OutlineSnapshot>& source = redo ? h.redo : h.undo;
    QList<OutlineSnapshot>& target = redo ? h.undo : h.redo;
    if (source.isEmpty()) return false;
    // Rows that sync or the assistant changed since the outline's own last
    // change would be erased by the snapshot: the history is dropped instead.
    const QList<RowSnapshot> now = rowsOf(items());
    if (h.last && !sameRows(*h.last, now)) {
        h.drop();
        h.last = now;
        return false;
    }
    const OutlineSnapshot e = source.takeLast();
    target.append(e.other ? snapshot(counterpartOf(*store_, *e.other)) : snapshot());

    std::optional<int> focused;
    for (auto it = rows_.cbegin(); it != rows_.cend() && !focused; ++it)
        if (it.value()->editor() && it.value()->editor()->hasFocus()) focused = it.key();
    if (!focused && ghost_ && ghost_->editor() && ghost_->editor()->hasFocus()) focused = -1;
    hideMenu();

    restoreRows(items(), e.items);
    anchor_ = e.anchor;
    extent_ = e.extent;
    build();
    if (e.other) redoOther(*store_, *e.other);
    changed();
    h.fresh = true;

    if (selectedRange()) {
        setFocus(Qt::OtherFocusReason);
        return true;
    }
    int to = -1;
    if (focused && *focused != -1) {
        for (const RowSnapshot& r : e.items)
            if (r.id == *focused) to = r.id;
    }
    focusRow(to, std::nullopt);
    return true;
}

// ---- building --------------------------------------------------------------

OutlineRow* Outline::rowOf(int id) const { return id == -1 ? ghost_ : rows_.value(id); }

OutlineRow* Outline::rowFor(const Item& item)
{
    if (OutlineRow* r = rows_.value(item.id)) return r;
    auto* row = new OutlineRow(this, item.id);
    row->installEventFilter(this);
    rows_.insert(item.id, row);
    const auto pending = pendingFocus_.find(item.id);
    if (pending != pendingFocus_.end()) row->wake(item.text);
    row->show();
    return row;
}

OutlineRow* Outline::newGhost()
{
    auto* row = new OutlineRow(this, -1);
    row->installEventFilter(this);
    ghost_ = row;
    row->wake(QString());
    return row;
}

void Outline::build()
{
    if (!store_) return;
    QList<Item>& list = items();
    const int n = int(list.size());
    // Rows past the day's limit (pulled from an older device or imported
    // before it) are kept as they are but get no row here, so a day costs
    // what it shows.
    const int rowsShown = std::min(n, kMaxDayRows);

    // Rows of vanished items go after this turn of the loop.
    QSet<int> ids;
    ids.reserve(rowsShown);
    for (int l = 0; l < rowsShown; ++l) ids.insert(list[l].id);
    for (auto it = rows_.begin(); it != rows_.end();) {
        if (!ids.contains(it.key())) {
            dispose(it.value());
            it = rows_.erase(it);
        } else {
            ++it;
        }
    }

    if (built_ < rowsShown) {
        grow_.start();
    } else {
        built_ = 1 << 30;
    }

    const auto range = selectedRange();
    // The swiped row and its deeper rows move together.
    int swipeFrom = -1;
    int swipeEnd = -1;
    if (swipeId_ && (swipeFrom = indexOf(*swipeId_)) >= 0) {
        swipeEnd = swipeFrom + 1;
        while (swipeEnd < n && list[swipeEnd].depth > list[swipeFrom].depth) ++swipeEnd;
    }
    const int shown = std::min(built_, rowsShown);
    for (int l = 0; l < shown; ++l) {
        const Item& item = list[l];
        OutlineRow* row = rowFor(item);
        if (RowEditor* ed = row->editor(); ed && !ed->composing() && ed->text() != item.text) {
            const int base = ed->textCursor().anchor();
            ed->setValue(item.text, std::clamp(base, 0, int(item.text.size())));
        }
        OutlineRow::Inputs in;
        in.item = item.id;
        in.depth = item.depth;
        in.note = item.note;
        in.done = item.done;
        if (range && l >= range->first && l <= range->second)
            in.corners = (l == range->first ? 1 : 0) | (l == range->second ? 2 : 0);
        in.compact = compact_;
        in.dragging = dragging_;
        in.shift = l >= swipeFrom && l < swipeEnd ? swipeShift(swipeFrom) : 0;
        in.dayEmpty = false;
        in.awake = row->awake();
        if (!row->awake()) in.text = item.text;
        row->setInputs(in);
        const auto pending = pendingFocus_.find(item.id);
        if (pending != pendingFocus_.end()) {
            const std::optional<int> offset = *pending;
            pendingFocus_.erase(pending);
            applyFocus(row, offset);
        }
    }
    placeOffer();
    placeMore(n - rowsShown);
    if (built_ >= n && n < kMaxDayRows) {
        if (!ghost_) newGhost();
        OutlineRow::Inputs in;
        in.compact = compact_;
        in.dragging = dragging_;
        in.dayEmpty = n == 0;
        in.awake = true;
        ghost_->setInputs(in);
        ghost_->show();
        const auto pending = pendingFocus_.find(-1);
        if (pending != pendingFocus_.end()) {
            const std::optional<int> offset = *pending;
            pendingFocus_.erase(pending);
            applyFocus(ghost_, offset);
        }
    } else if (ghost_) {
        ghost_->hide();
    }
    layoutRows();
}

void Outline::layoutRows()
{
    if (layingOut_ || !store_) return;
    layingOut_ = true;
    const int colW = std::max(1, int(width() - 2 * padding_));
    const int x = int(std::round(padding_));
    int y = 0;
    if (carryBox_ && offer_) {
        const int h = carryBox_->heightForWidth(colW);
        carryBox_->setGeometry(x, 0, colW, h);
        y = h + 10;
    }
    const QList<Item>& list = items();
    QSet<int> lifted;
    if (lift_)
        for (int k = lift_->from; k < lift_->end; ++k) lifted.insert(lift_->rows[k].id);
    const int shown = std::min(built_, shownRows());
    for (int l = 0; l < shown; ++l) {
        OutlineRow* row = rows_.value(list[l].id);
        if (!row) continue;
        const int h = row->heightFor(colW);
        if (lifted.contains(list[l].id)) {
            row->setGeometry(x, y + qRound(liftShift_), colW, h);
            row->raise();
        } else {
            row->setGeometry(x, y, colW, h);
        }
        y += h;
    }
    if (ghostBuilt()) {
        const int h = ghost_->heightFor(colW);
        ghost_->setGeometry(x, y, colW, h);
        y += h;
    }
    if (more_ && !more_->isHidden()) {
        const int h = more_->heightForWidth(colW);
        more_->setGeometry(x, y + 6, colW, h);
        y += h + 12;
    }
    layingOut_ = false;
    placeGrip();
    if (y != height_) {
        height_ = y;
        updateGeometry();
        emit heightChanged(y);
    }
}

int Outline::measure(int width) const
{
    if (width == this->width()) return height_;
    const int colW = std::max(1, int(width - 2 * padding_));
    int y = carryBox_ && offer_ ? carryBox_->heightForWidth(colW) + 10 : 0;
    const QList<Item>& list = items();
    const int shown = std::min(built_, shownRows());
    for (int l = 0; l < shown; ++l)
        if (OutlineRow* row = rows_.value(list[l].id)) y += row->heightFor(colW);
    if (ghostBuilt()) y += ghost_->heightFor(colW);
    if (more_ && !more_->isHidden()) y += more_->heightForWidth(colW) + 12;
    return y;
}

QSize Outline::sizeHint() const { return QSize(400, height_); }
int Outline::heightForWidth(int width) const { return measure(width); }

void Outline::resizeEvent(QResizeEvent*) { layoutRows(); }

void Outline::paintEvent(QPaintEvent*) {}

int Outline::builtRows() const { return std::min(built_, shownRows()); }

int Outline::shownRows() const { return std::min(int(items().size()), kMaxDayRows); }

bool Outline::ghostBuilt() const
{
    const qsizetype n = items().size();
    return ghost_ && built_ >= n && n < kMaxDayRows;
}

QString Outline::moreText() const { return more_ && !more_->isHidden() ? more_->text() : QString(); }

void Outline::placeMore(int hidden)
{
    if (hidden <= 0 || built_ < kMaxDayRows) {
        if (more_) more_->hide();
        return;
    }
    if (!more_) {
        more_ = new TextLabel({}, t(compact_ ? 14 : 15, 600, argb(palette::muted)), this);
        more_->setFit(Fit::wrap);
    }
    more_->setText(l10n().outlineRowsNotShown(number(hidden)));
    more_->setAccessibleName(more_->text());
    more_->show();
}

std::optional<std::pair<int, int>> Outline::selectedRange() const
{
    if (!anchor_ || !extent_) return std::nullopt;
    const int a = indexOf(*anchor_);
    const int b = indexOf(*extent_);
    if (a < 0 || b < 0) return std::nullopt;
    return std::pair{std::min(a, b), std::max(a, b)};
}

QWidget* Outline::rowEditor(int id) const
{
    OutlineRow* r = rowOf(id);
    return r ? r->editor() : nullptr;
}

QWidget* Outline::rowWidget(int id) const { return rowOf(id); }

// ---- focus -----------------------------------------------------------------

void Outline::wake(OutlineRow* row)
{
    if (row->awake()) return;
    const int i = indexOf(row->id());
    row->wake(i >= 0 ? items()[i].text : QString());
    build();
}

void Outline::focusGhost() { focusRow(-1, std::nullopt); }

void Outline::focusRow(int id, std::optional<int> offset)
{
    OutlineRow* row = rowOf(id);
    if (!row || (id == -1 && !ghostBuilt())) {
        pendingFocus_.insert(id, offset);
        return;
    }
    if (!row->awake()) wake(row);
    applyFocus(row, offset);
}

void Outline::applyFocus(OutlineRow* row, std::optional<int> offset)
{
    if (!row->awake()) {
        const int i = indexOf(row->id());
        row->wake(i >= 0 ? items()[i].text : QString());
    }
    RowEditor* ed = row->editor();
    const int len = int(ed->text().size());
    QTextCursor c = ed->textCursor();
    c.setPosition(std::clamp(offset.value_or(len), 0, len));
    ed->setTextCursor(c);
    ed->setFocus(Qt::OtherFocusReason);
}

void Outline::rowFocused()
{
    if (!store_) return;
    activeOutline() = this;
    if (anchor_ && !dragging_) unselect();
    placeGrip();
}

std::optional<int> Outline::caretRow() const
{
    const QList<Item>& list = items();
    for (qsizetype i = 0; i < list.size(); ++i) {
        const OutlineRow* r = rows_.value(list[i].id);
        if (r && r->editor() && r->editor()->hasFocus()) return int(i);
    }
    return std::nullopt;
}

void Outline::setGrip(QWidget* grip)
{
    if (grip_ == grip) return;
    if (grip_) grip_->deleteLater();
    grip_ = grip;
    if (grip) {
        grip->setParent(this);
        grip->hide();
    }
    placeGrip();
}

void Outline::placeGrip()
{
    if (!grip_ || !store_) return;
    std::optional<std::pair<int, int>> span = selectedRange();
    if (!span)
        if (const auto c = caretRow()) span = std::pair{*c, *c};
    const QList<Item>& list = items();
    const OutlineRow* first = span ? rows_.value(list[span->first].id) : nullptr;
    const OutlineRow* last = span ? rows_.value(list[span->second].id) : nullptr;
    if (!first || !last || !first->isVisible() || !last->isVisible() || dragging_ || swipeId_ || padding_ <= 0) {
        grip_->hide();
        return;
    }
    if (grip_->focusPolicy() & Qt::ClickFocus) {
        QWidget* holder = this;
        if (!span || !selectedRange())
            if (RowEditor* ed = first->editor()) holder = ed;
        grip_->setFocusProxy(holder);
    }
    const qreal top = first->boxSpan().first;
    const qreal bottom = last->boxSpan().second;
    const QSize size = grip_->sizeHint().expandedTo(grip_->minimumSize());
    grip_->setGeometry(0, qRound((top + bottom - size.height()) / 2), size.width(), size.height());
    grip_->show();
    grip_->raise();
}

void Outline::tapText(OutlineRow* row, std::optional<int> offset)
{
    if (row->editor() && row->editor()->hasFocus()) return;
    focusRow(row->id(), offset);
}

void Outline::focusInEvent(QFocusEvent* e)
{
    QWidget::focusInEvent(e);
    activeOutline() = this;
    if (selectedRange()) return;
    if (e->reason() == Qt::TabFocusReason) {
        const QList<Item>& list = items();
        if (list.isEmpty()) focusGhost();
        else focusRow(list.first().id, 0);
    } else if (e->reason() == Qt::BacktabFocusReason) {
        focusGhost();
    }
}

void Outline::focusOutEvent(QFocusEvent* e)
{
    QWidget::focusOutEvent(e);
    if (e->reason() == Qt::ActiveWindowFocusReason || e->reason() == Qt::PopupFocusReason) return;
    if (anchor_ && !dragging_) unselect();
}

// ---- typing ----------------------------------------------------------------

void Outline::rowTyped(OutlineRow* row)
{
    RowEditor* ed = row->editor();
    if (!ed || ed->composing() || !store_) return;
    if (row->id() == -1) {
        if (row != ghost_ || ed->text().isEmpty()) return;
        Item item(ed->text());
        historyRef().fresh = false;
        const int id = item.id;
        items().append(std::move(item));
        rows_.insert(id, row);
        row->setId(id);
        newGhost();
        changed();
        return;
    }
    const int i = indexOf(row->id());
    if (i < 0) return;
    Item& it = items()[i];
    const QString typed = ed->text();
    if (it.text == typed) return;
    OutlineHistory& h = historyRef();
    h.fresh = false;
    QString text = typed;
    const bool rule = applyTypingRule(it, text);
    it.text = text;
    if (!rule) {
        if (h.last && i < h.last->size() && (*h.last)[i].id == it.id)
            (*h.last)[i].text = text;
        else
            markOwnChange();
        store_->typed(WeekId::of(date_));
        return;
    }
    ed->setValue(text, 0);
    changed();
}

// ---- keys ------------------------------------------------------------------

bool Outline::rowKey(OutlineRow* row, QKeyEvent* e)
{
    const int i = indexOf(row->id());
    if (i < 0) return false;
    RowEditor* ed = row->editor();
    const QList<Item>& list = items();
    const int n = shownRows();
    const Item& it = list[i];
    const int key = e->key();
    const auto mods = e->modifiers();
    const bool cmd = cmdHeld(mods);
    const bool shift = mods & Qt::ShiftModifier;
    const QTextCursor cur = ed->textCursor();
    const int base = cur.anchor();
    const int len = int(ed->text().size());

    if (cmd && key == Qt::Key_Z) return fresh() && undoStep(shift);
    // Ctrl+Tab leaves the outline; Escape leaves the row for the outline,
    // from where Tab moves on.
    if (tabExitKey(e, this, this)) return true;
    if (cmd && isEnter(key)) {
        if (!it.note) {
            const int id = it.id;
            edit([this, id] {
                const int k = indexOf(id);
                if (k >= 0) items()[k].done = !items()[k].done;
            });
        }
        return true;
    }
    if (isEnter(key)) {
        enter(i, base);
        return true;
    }
    if (key == Qt::Key_Backtab || (key == Qt::Key_Tab && shift)) {
        edit([this, i] { day().outdent(i); });
        return true;
    }
    if (key == Qt::Key_Tab) {
        edit([this, i] { day().indent(i); });
        return true;
    }
    if (key == Qt::Key_Backspace && !cur.hasSelection() && cur.position() == 0) return backspace(i);
    if (cmd && shift && (key == Qt::Key_Up || key == Qt::Key_Down)) {
        const int id = it.id;
        edit([this, i, key] { day().move(i, key == Qt::Key_Up ? -1 : 1); });
        focusRow(id, base);
        return true;
    }
    if (cmd && key == Qt::Key_A) {
        if (cur.selectionStart() == 0 && cur.selectionEnd() == len) {
            select(0, n - 1);
            return true;
        }
        return false;
    }
    if (cmd && key == Qt::Key_V) {
        paste(row, i, 0, QGuiApplication::clipboard()->text());
        return true;
    }
    if (shift && key == Qt::Key_Up && cur.position() == 0) {
        select(i, i == 0 ? 0 : i - 1);
        return true;
    }
    if (shift && key == Qt::Key_Down && cur.position() == len) {
        select(i, i == n - 1 ? i : i + 1);
        return true;
    }
    if (!shift && key == Qt::Key_Up) {
        if (i > 0) focusRow(list[i - 1].id, base);
        return true;
    }
    if (!shift && key == Qt::Key_Down) {
        focusRow(i == n - 1 ? -1 : list[i + 1].id, base);
        return true;
    }
    return false;
}

bool Outline::ghostKey(OutlineRow* row, QKeyEvent* e)
{
    const int key = e->key();
    const auto mods = e->modifiers();
    const bool cmd = cmdHeld(mods);
    const bool shift = mods & Qt::ShiftModifier;
    if (cmd && key == Qt::Key_Z && fresh() && undoStep(shift)) return true;
    if (tabExitKey(e, this, this)) return true;
    const QList<Item>& list = items();
    const int n = shownRows();
    if (n == 0) return false;
    const bool empty = row->editor()->text().isEmpty();
    if (cmd && key == Qt::Key_A && empty) {
        select(0, n - 1);
        return true;
    }
    if (shift && key == Qt::Key_Up && empty) {
        select(n - 1, n - 1);
        return true;
    }
    if (cmd && key == Qt::Key_V && empty) {
        paste(row, n, 0, QGuiApplication::clipboard()->text());
        return true;
    }
    if (key == Qt::Key_Up || (key == Qt::Key_Backspace && empty)) {
        focusRow(list[n - 1].id, std::nullopt);
        return true;
    }
    return false;
}

bool Outline::rowsKey(QKeyEvent* e)
{
    const auto range = selectedRange();
    if (!range || !hasFocus()) return false;
    const auto [low, high] = *range;
    const QList<Item>& list = items();
    const int n = shownRows();
    const int key = e->key();
    const auto mods = e->modifiers();
    const bool cmd = cmdHeld(mods);
    const bool shift = mods & Qt::ShiftModifier;

    if (cmd && key == Qt::Key_Z) {
        undoStep(shift);
        return true;
    }
    if (cmd && key == Qt::Key_A) {
        select(0, n - 1);
        return true;
    }
    if (cmd && (key == Qt::Key_C || key == Qt::Key_X)) {
        QGuiApplication::clipboard()->setText(copiedText(list.mid(low, high - low + 1)));
        if (key == Qt::Key_X) deleteRows(low, high);
        return true;
    }
    if (cmd && key == Qt::Key_V) {
        paste(nullptr, low, high - low + 1, QGuiApplication::clipboard()->text());
        return true;
    }
    if (key == Qt::Key_Backspace || key == Qt::Key_Delete) {
        deleteRows(low, high);
        return true;
    }
    if (key == Qt::Key_Backtab || key == Qt::Key_Tab) {
        const bool out = key == Qt::Key_Backtab || shift;
        edit([this, low, high, out] { shiftRange(items(), low, high, out); });
        return true;
    }
    if (cmd && isEnter(key)) {
        edit([this, low, high] { toggleRange(items(), low, high); });
        return true;
    }
    if (shift && (key == Qt::Key_Up || key == Qt::Key_Down)) {
        const int k = indexOf(*extent_) + (key == Qt::Key_Up ? -1 : 1);
        if (k >= 0 && k < n) {
            extent_ = list[k].id;
            build();
        }
        return true;
    }
    if (key == Qt::Key_Up) {
        const int id = list[low].id;
        unselect();
        focusRow(id, 0);
        return true;
    }
    if (key == Qt::Key_Down) {
        const int id = list[high].id;
        unselect();
        focusRow(id, std::nullopt);
        return true;
    }
    if (key == Qt::Key_Escape || (isEnter(key) && !cmd)) {
        const int id = *extent_;
        unselect();
        focusRow(id, std::nullopt);
        return true;
    }
    return false;
}

bool Outline::event(QEvent* e)
{
    if (e->type() == QEvent::TouchBegin || e->type() == QEvent::TouchUpdate || e->type() == QEvent::TouchEnd ||
        e->type() == QEvent::TouchCancel) {
        bool taken = false;
        guarded("outline touch", [&] { taken = touch(static_cast<QTouchEvent*>(e)); });
        e->setAccepted(taken);
        return taken;
    }
    // Without a range the outline itself holds the keyboard only after
    // Escape: Tab and Shift+Tab move on from there.
    if ((e->type() == QEvent::ShortcutOverride || e->type() == QEvent::KeyPress) && !selectedRange() && hasFocus()) {
        auto* k = static_cast<QKeyEvent*>(e);
        if ((k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) && tabExitKey(k, this, this)) {
            e->accept();
            return true;
        }
    }
    if ((e->type() == QEvent::ShortcutOverride || e->type() == QEvent::KeyPress) && selectedRange() &&
        hasFocus()) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (e->type() == QEvent::ShortcutOverride) {
            const int key = k->key();
            const bool cmd = cmdHeld(k->modifiers());
            const bool takes = (cmd && (key == Qt::Key_Z || key == Qt::Key_A || key == Qt::Key_C ||
                                        key == Qt::Key_X || key == Qt::Key_V)) ||
                               key == Qt::Key_Backspace || key == Qt::Key_Delete || key == Qt::Key_Tab ||
                               key == Qt::Key_Backtab || isEnter(key) || key == Qt::Key_Up ||
                               key == Qt::Key_Down || key == Qt::Key_Escape;
            if (takes) {
                e->accept();
                return true;
            }
        } else {
            bool handled = false;
            guarded("outline rows key", [&] { handled = rowsKey(k); });
            if (handled) {
                e->accept();
                return true;
            }
        }
    }
    return QWidget::event(e);
}

// ---- edits -----------------------------------------------------------------

void Outline::toggleDone(int id)
{
    edit([this, id] {
        const int k = indexOf(id);
        if (k >= 0 && !items()[k].note) items()[k].done = !items()[k].done;
    });
}

void Outline::enter(int index, int offset)
{
    const Item& it = items()[index];
    const bool adds = !(it.text.isEmpty() && it.depth >= 1);
    if (adds && items().size() >= kMaxDayRows) {
        if (OutlineRow* row = rows_.value(it.id); row && row->editor())
            showFieldNote(row->editor(), l10n().outlineDayFull(number(kMaxDayRows)), NoteEnds::focusLeaves);
        return;
    }
    int focus = -1;
    edit([&] { focus = enterEdit(day(), index, offset); });
    focusRow(focus, 0);
}

bool Outline::backspace(int index)
{
    const QList<Item>& list = items();
    switch (backspaceAction(list, index)) {
    case BackspaceAction::remove: {
        const int focus = index == 0 ? -1 : list[index - 1].id;
        edit([this, index] { removeAt(index); });
        focusRow(focus, std::nullopt);
        return true;
    }
    case BackspaceAction::outdent: {
        const int id = list[index].id;
        edit([this, index] { day().outdent(index); });
        focusRow(id, 0);
        return true;
    }
    case BackspaceAction::none:
        return false;
    case BackspaceAction::merge: {
        const int prev = list[index - 1].id;
        const int join = int(list[index - 1].text.size());
        edit([this, index] {
            QList<Item>& l = items();
            l[index - 1].text += l[index].text;
            removeAt(index);
        });
        focusRow(prev, join);
        return true;
    }
    }
    return false;
}

void Outline::paste(OutlineRow* row, int index, int replace, const QString& text)
{
    if (text.isEmpty() || !store_) return;
    if (row && pastesInline(text)) {
        RowEditor* ed = row->editor();
        if (!ed) return;
        QTextCursor c = ed->textCursor();
        if (c.isNull()) c.movePosition(QTextCursor::End);
        c.insertText(text);
        ed->setTextCursor(c);
        return;
    }
    std::optional<int> rowIndex;
    if (row && !(row->id() == -1 && row == ghost_)) {
        rowIndex = indexOf(row->id());
        if (*rowIndex < 0) return;
    }
    const auto plan = planPaste(items(), text, rowIndex, index, replace);
    if (!plan) return;
    OutlineSnapshot before = snapshot();
    unselect();
    const int last = plan->items.last().id;
    edit([this, &plan] {
        for (int k = plan->index + plan->replace - 1; k >= plan->index; --k) removeAt(k);
        PastePlan inserted = *plan;
        inserted.replace = 0;
        applyPaste(items(), inserted);
    });
    historyRef().undo.last() = std::move(before);
    focusRow(last, std::nullopt);
}

// ---- range of rows ---------------------------------------------------------

void Outline::select(int a, int b)
{
    const QList<Item>& list = items();
    if (list.isEmpty()) return;
    // Only rows in sight can be selected.
    const int last = shownRows() - 1;
    anchor_ = list[std::min(a, last)].id;
    extent_ = list[std::min(b, last)].id;
    build();
    setFocus(Qt::OtherFocusReason);
    dropTextSelection();
}

void Outline::unselect()
{
    hideMenu();
    if (!anchor_ && !extent_) return;
    anchor_.reset();
    extent_.reset();
    build();
}

void Outline::dropTextSelection()
{
    auto drop = [](OutlineRow* r) {
        if (!r || !r->editor() || r->composing()) return;
        QTextCursor c = r->editor()->textCursor();
        if (!c.hasSelection()) return;
        c.setPosition(c.position());
        r->editor()->setTextCursor(c);
    };
    for (OutlineRow* r : std::as_const(rows_)) drop(r);
    drop(ghost_);
}

void Outline::deleteRows(int from, int to, bool focus)
{
    OutlineSnapshot before = snapshot();
    unselect();
    const FocusTarget target = focusAfterDelete(items(), from, to);
    edit([this, from, to] {
        for (int k = to; k >= from; --k) removeAt(k);
    });
    historyRef().undo.last() = std::move(before);
    if (focus) focusRow(target.id, target.offset);
}

// ---- carry-over ------------------------------------------------------------

void Outline::placeOffer()
{
    offer_.reset();
    if (items().isEmpty() && date_ >= today()) offer_ = carryOverFrom(*store_, date_);
    if (!offer_) {
        if (carryBox_) carryBox_->hide();
        return;
    }
    if (!carryBox_) {
        carryBox_ = new CarryBox([this] { askCarry(); }, this);
    }
    carryBox_->set(*offer_);
    carryBox_->show();
}

void Outline::askCarry()
{
    if (!offer_) return;
    QPointer<Outline> self = this;
    QPointer<QWidget> window = this->window();
    const QDate date = date_;
    kirro::askCarry(this, offer_->day, [self, window, date, offer = *offer_](bool move) {
        // A language change while the question is open builds the page, and
        // this outline, again: the answer goes to the outline of the same day
        // shown now.
        QPointer<Outline> to = self;
        if ((!to || !to->isVisible()) && window) {
            for (Outline* o : window->findChildren<Outline*>())
                if (o->date() == date && o->isVisible()) to = o;
        }
        if (to) to->carryOver(offer, move);
    });
}

void Outline::carryOver(const CarryOffer& offer, bool move)
{
    if (!store_ || !items().isEmpty()) return;
    OutlineSnapshot empty = snapshot();
    const QList<RowSnapshot> before = rowsOf(store_->day(offer.day).items);
    edit([this, &offer] {
        for (const Item& it : offer.items) items().append(it);
    });
    focusRow(-1, 0);
    if (!move) return;
    const QList<Item> carried = takeCarried(*store_, offer);
    CarryUndo undo;
    undo.before = before;
    undo.date = offer.day;
    undo.off = false;
    for (const Item& it : carried) undo.taken.insert(it.id);
    empty.other = std::move(undo);
    historyRef().undo.last() = std::move(empty);
}

// ---- dragging rows by the grip ---------------------------------------------

void Outline::gripPress()
{
    gripDown_ = true;
    if (selectedRange()) return;
    const auto c = caretRow();
    if (!c) return;
    const int id = items()[*c].id;
    savedCaret_ = SavedCaret{rows_.value(id)->editor()->textCursor().position(), id};
    select(*c, *c);
}

void Outline::backToCaret()
{
    if (!savedCaret_) return;
    const SavedCaret s = *savedCaret_;
    savedCaret_.reset();
    unselect();
    focusRow(s.id, s.offset);
}

void Outline::moveStart()
{
    const auto range = selectedRange();
    if (!range || !store_) return;
    const QList<Item>& list = items();
    Lift l;
    l.rows = rowsOf(list);
    for (const Item& it : list) {
        const OutlineRow* row = rows_.value(it.id);
        l.heights << (row && row->isVisible() ? qreal(row->height()) : 0);
    }
    l.from = range->first;
    l.end = liftEnd(list, range->first, range->second);
    l.menu = menuOpen();
    hideMenu();
    lift_ = std::move(l);
    liftDx_ = liftDy_ = liftShift_ = 0;
    build();
    Haptics::select();
}

void Outline::moveUpdate(QPointF delta)
{
    if (!lift_ || !store_) return;
    QList<Item>& list = items();
    // Changed by someone else during the drag: the rows stop following.
    if (list.size() != lift_->rows.size()) return;
    liftDx_ += delta.x();
    liftDy_ += delta.y();
    const LiftPlan plan = planLift(*lift_, liftDx_, liftDy_, compact_ ? 28 : 34);
    bool moved = false;
    for (qsizetype i = 0; i < list.size() && !moved; ++i)
        moved = list[i].id != plan.ids[i] || list[i].depth != plan.depths[i];
    if (moved) {
        QHash<int, Item> byId;
        for (const Item& it : list) byId.insert(it.id, it);
        list.clear();
        for (qsizetype i = 0; i < plan.ids.size(); ++i) {
            Item it = byId.value(plan.ids[i]);
            it.depth = plan.depths[i];
            list.append(std::move(it));
        }
    }
    liftShift_ = plan.target - plan.slotTop;
    build();
    if (moved) Haptics::select();
}

void Outline::moveEnd()
{
    if (!lift_ || !store_) return;
    drop(true);
}

void Outline::drop(bool live)
{
    const Lift l = std::move(*lift_);
    lift_.reset();
    liftShift_ = 0;
    if (live) build();
    const QList<Item>& list = items();
    const bool sameCount = list.size() == l.rows.size();
    bool moved = !sameCount;
    for (qsizetype i = 0; i < std::min(list.size(), l.rows.size()) && !moved; ++i)
        moved = list[i].id != l.rows[i].id || list[i].depth != l.rows[i].depth;
    if (moved) {
        // Changed elsewhere during the drag too: the store hears of it, but
        // no undo entry could restore both changes.
        if (sameCount) {
            OutlineSnapshot before{l.rows, std::nullopt, anchor_, extent_};
            for (RowSnapshot& r : before.items) {
                const int k = indexOf(r.id);
                if (k < 0) continue;
                const Item& it = list[k];
                r = RowSnapshot{r.depth, it.done, it.id, it.note, it.text, it.uid};
            }
            remember(std::move(before));
            historyRef().fresh = true;
        }
        if (live) {
            changed();
        } else {
            // The page around a closing outline may be going too: its
            // listeners hear of the drop on the next turn.
            markOwnChange();
            QPointer<Store> store = store_;
            const WeekId week = WeekId::of(date_);
            QTimer::singleShot(0, store_, [store, week] {
                if (store) guarded("outline drop", [&] { store->changed(week); });
            });
        }
    }
    if (!live) return;
    if (l.menu) {
        QPointer<Outline> self = this;
        QTimer::singleShot(0, this, [self] {
            if (self) guarded("outline menu", [&] { self->showMenu(); });
        });
    }
    backToCaret();
}

void Outline::endDrag()
{
    gripDown_ = false;
    if (!dragging_) return;
    dragging_ = false;
    build();
    if (anchor_) {
        QPointer<Outline> self = this;
        QTimer::singleShot(0, this, [self] {
            if (self && self->anchor_) self->setFocus(Qt::OtherFocusReason);
        });
    }
}

// ---- selecting rows by dragging --------------------------------------------

std::optional<int> Outline::rowAt(QPointF global) const
{
    const QList<Item>& list = items();
    if (list.isEmpty()) return std::nullopt;
    for (int i = 0, n = shownRows(); i < n; ++i) {
        const OutlineRow* row = rows_.value(list[i].id);
        if (!row || !row->isVisible()) continue;
        if (row->mapFromGlobal(global).y() < row->height()) return i;
    }
    return shownRows() - 1;
}

void Outline::dragTo(QPointF global)
{
    const std::optional<int> target = rowAt(global);
    const QList<Item>& list = items();
    if (!dragFrom_ || !target || *dragFrom_ >= list.size()) return;
    // Inside the pressed row the drag selects text.
    if (*target == *dragFrom_ && !anchor_) return;
    const bool started = !dragging_;
    dragging_ = true;
    if (anchor_ != list[*dragFrom_].id || extent_ != list[*target].id)
        select(*dragFrom_, *target);
    else if (started)
        build();
    QPointer<Outline> self = this;
    QTimer::singleShot(0, this, [self] {
        if (!self) return;
        self->dropTextSelection();
        if (self->anchor_ && !self->hasFocus()) self->setFocus(Qt::OtherFocusReason);
    });
}

bool Outline::eventFilter(QObject* watched, QEvent* e)
{
    const QEvent::Type type = e->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease &&
        type != QEvent::MouseButtonDblClick)
        return QWidget::eventFilter(watched, e);
    auto* m = static_cast<QMouseEvent*>(e);
    bool eat = false;
    guarded("outline pointer", [&] {
        switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            // Fingers select rows by a long press, not by dragging.
            const bool touch = m->source() != Qt::MouseEventNotSynthesized;
            if (gripDown_ || touch || m->buttons() != Qt::LeftButton)
                dragFrom_.reset();
            else
                dragFrom_ = rowAt(m->globalPosition());
            break;
        }
        case QEvent::MouseMove:
            if (dragFrom_ && (m->buttons() & Qt::LeftButton)) dragTo(m->globalPosition());
            // While rows are selected the text fields select no text.
            eat = dragging_;
            break;
        default:
            eat = dragging_;
            if (m->buttons() == Qt::NoButton) endDrag();
            break;
        }
    });
    return eat || QWidget::eventFilter(watched, e);
}

// ---- the row menu ----------------------------------------------------------

QWidget* Outline::rowMenu() const { return menu_.data(); }
bool Outline::menuOpen() const { return rowMenu() != nullptr; }

void Outline::hideMenu()
{
    if (!menu_) return;
    menu_->hide();
    menu_->deleteLater();
    menu_ = nullptr;
}

void Outline::showMenu()
{
    const auto range = selectedRange();
    if (!store_ || !range || !isVisible()) return;
    const QList<Item>& list = items();
    const OutlineRow* first = rows_.value(list[range->first].id);
    const OutlineRow* last = rows_.value(list[range->second].id);
    if (!first || !last || !first->isVisible() || !last->isVisible()) return;
    hideMenu();
    QPointer<Outline> self = this;
    auto* menu = new RowMenu(
        window(), this, [self] { return self ? self->menuAnchors() : std::nullopt; },
        [self] { if (self) self->menuCopy(); }, [self] { if (self) self->menuDelete(); },
        [self](QPointF global) {
            if (!self) return;
            // The grip belongs with the rows: pressing it keeps the range.
            if (self->grip_ && self->grip_->isVisible() &&
                self->grip_->rect().contains(self->grip_->mapFromGlobal(global).toPoint()))
                return;
            self->unselect();
        });
    menu_ = menu;
    menu->place();
}

std::optional<std::pair<QPoint, QPoint>> Outline::menuAnchors() const
{
    const auto range = selectedRange();
    if (!store_ || !range || !isVisible()) return std::nullopt;
    const QList<Item>& list = items();
    const OutlineRow* first = rows_.value(list[range->first].id);
    const OutlineRow* last = rows_.value(list[range->second].id);
    if (!first || !last || !first->isVisible() || !last->isVisible()) return std::nullopt;
    // The part of the outline that its scroll area and the window show.
    QRect shown = rect();
    for (const QWidget* w = this; !w->isWindow() && w->parentWidget(); w = w->parentWidget()) {
        const QWidget* up = w->parentWidget();
        shown &= QRect(mapFrom(up, QPoint(0, 0)), up->size());
    }
    const int top = qRound(first->boxSpan().first);
    const int bottom = qRound(last->boxSpan().second);
    if (shown.isEmpty() || bottom <= shown.top() || top >= shown.bottom() + 1) return std::nullopt;
    const int cx = first->x() + first->width() / 2;
    QWidget* win = window();
    return std::pair{mapTo(win, QPoint(cx, std::max(top, shown.top()))),
                     mapTo(win, QPoint(cx, std::min(bottom, shown.bottom() + 1)))};
}

void Outline::menuCopy()
{
    if (const auto range = selectedRange()) {
        const QList<Item>& list = items();
        QGuiApplication::clipboard()->setText(formatItems(list.mid(range->first, range->second - range->first + 1)));
    }
    unselect();
}

void Outline::menuDelete()
{
    if (const auto range = selectedRange()) deleteRows(range->first, range->second, false);
}

// ---- touch -----------------------------------------------------------------

bool Outline::touch(QTouchEvent* e)
{
    const QList<QEventPoint>& points = e->points();
    if (e->type() == QEvent::TouchBegin) {
        finger_.reset();
        if (points.isEmpty() || gripDown_) return false;
        const QEventPoint& p = points.first();
        // The grip, the check boxes and the offer take a finger as a mouse.
        QWidget* under = childAt(mapFromGlobal(p.globalPosition()).toPoint());
        for (QWidget* w = under; w && w != this; w = w->parentWidget()) {
            if (w == grip_ || dynamic_cast<OutlineCheck*>(w) || w == carryBox_) return false;
        }
        if (!under || items().isEmpty()) return false;
        finger_ = Finger{p.id(), p.globalPosition(), p.globalPosition()};
        hold_->start();
        return true;
    }
    if (!finger_) return false;
    const QEventPoint* p = nullptr;
    for (const QEventPoint& q : points)
        if (q.id() == finger_->id) p = &q;
    const QPointF at = p ? p->globalPosition() : finger_->last;

    if (e->type() == QEvent::TouchUpdate) {
        const QPointF delta = at - finger_->last;
        finger_->last = at;
        if (finger_->held) {
            dragTo(at);
        } else if (swipeId_) {
            onSwipeUpdate(delta.x());
        } else if (!finger_->moved) {
            const QPointF d = at - finger_->start;
            if (std::hypot(d.x(), d.y()) > 18) {
                finger_->moved = true;
                hold_->stop();
                if (std::abs(d.x()) > std::abs(d.y()))
                    onSwipeStart(finger_->start);
                else
                    finger_->vertical = true;
            }
        }
        return true;
    }

    hold_->stop();
    const Finger f = *finger_;
    finger_.reset();
    const bool cancel = e->type() == QEvent::TouchCancel;
    if (f.held) {
        endDrag();
        if (!cancel) {
            QPointer<Outline> self = this;
            QTimer::singleShot(0, this, [self] {
                if (self) guarded("outline menu", [&] { self->showMenu(); });
            });
        }
    } else if (swipeId_) {
        onSwipeEnd();
    } else if (!f.moved && !cancel) {
        tapAt(at);
    }
    endDrag();
    return true;
}

void Outline::tapAt(QPointF global)
{
    QWidget* under = childAt(mapFromGlobal(global).toPoint());
    for (QWidget* w = under; w && w != this; w = w->parentWidget()) {
        auto* row = dynamic_cast<OutlineRow*>(w);
        if (!row) continue;
        std::optional<int> offset;
        if (RowEditor* ed = row->editor())
            offset = ed->cursorForPosition(ed->viewport()->mapFromGlobal(global).toPoint()).position();
        else
            offset = row->offsetAt(row->mapFromGlobal(global));
        if (anchor_) unselect();
        focusRow(row->id(), offset);
        return;
    }
}

void Outline::onLongPress()
{
    if (!finger_ || finger_->moved) return;
    const std::optional<int> i = rowAt(finger_->start);
    if (!i || *i >= items().size()) return;
    hideMenu();
    Haptics::select();
    finger_->held = true;
    dragFrom_ = *i;
    dragging_ = true;
    select(*i, *i);
}

void Outline::onSwipeStart(QPointF global)
{
    const std::optional<int> i = rowAt(global);
    if (!i) return;
    const OutlineRow* row = rows_.value(items()[*i].id);
    if (!row || !row->isVisible()) return;
    // Below the last row.
    if (row->mapFromGlobal(global).y() >= row->height()) return;
    hideMenu();
    swipeId_ = items()[*i].id;
    swipeDx_ = 0;
    build();
}

void Outline::onSwipeUpdate(qreal dx)
{
    if (!swipeId_) return;
    const int i = indexOf(*swipeId_);
    if (i < 0) return;
    const qreal before = swipeDx_;
    swipeDx_ += dx;
    build();
    if ((std::abs(before) < 40) != (std::abs(swipeDx_) < 40) && swipeCan(i, swipeDx_)) Haptics::select();
}

void Outline::onSwipeEnd()
{
    const int i = swipeId_ ? indexOf(*swipeId_) : -1;
    const qreal x = swipeDx_;
    swipeId_.reset();
    swipeDx_ = 0;
    build();
    if (i >= 0 && x != 0 && std::abs(x) >= 40) {
        edit([this, i, x] {
            if (x > 0)
                day().indent(i);
            else
                day().outdent(i);
        });
    }
}

bool Outline::swipeCan(int index, qreal dx) const
{
    const QList<Item>& list = items();
    if (index < 0 || index >= list.size()) return false;
    if (dx > 0) return index >= 1 && list[index].depth <= list[index - 1].depth;
    return list[index].depth >= 1;
}

qreal Outline::swipeShift(int index) const
{
    if (swipeDx_ == 0) return 0;
    if (swipeCan(index, swipeDx_)) return std::clamp(swipeDx_, qreal(-60), qreal(60));
    return std::clamp(swipeDx_ / 4, qreal(-12), qreal(12));
}

} // namespace kirro
