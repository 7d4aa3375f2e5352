/*
 * Draws one row of the outline in two states and swaps between them. Asleep, a row paints its text
 * from a cached QTextLayout; awake, it hosts a live text field that sends keys, pastes and focus
 * changes back to the outline through callbacks. Both states share one style, one fixed line
 * height and one wrap width, so waking a row leaves its words in place. New inputs are compared
 * with the old ones, and a change of text or look drops the cached layout and heights, which are
 * measured again on demand. The outline positions rows by asking for their height at a given
 * width.
 */
#include "editor/outline_row_view.h"

// The outline's row parts: text field, check box and row.

namespace kirro {

namespace {

// Row looks.
qreal textSize(int depth, bool compact)
{
    if (depth == 0) return compact ? 17 : 19;
    return compact ? 15.5 : 17;
}

// Styles are asked for on every build of every row; making one reads the
// font fallback, so each distinct look is made once.
const TextStyle& rowStyle(int depth, bool note, bool done, bool compact)
{
    // Shared by all rows. The returned reference points into this hash, so a later call that
    // inserts a style or clears the cache may invalidate it: use it at once or copy it.
    static QHash<int, TextStyle> cache;
    static QString language;
    if (language != uiLanguageCode()) {
        cache.clear();
        language = uiLanguageCode();
    }
    const bool deep = depth > 0;
    const bool struck = done && !note;
    // One bit per trait: a done to-do at depth 2 in the roomy layout gives 1 | 0 | 4 | 0 = 5. All
    // depths below the top share an entry because textSize and the weight only tell depth 0 from
    // the rest, and a done note shares its entry with an open one.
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
    // Half the x-height above the baseline is the middle of the lower-case letters, which is where
    // the line goes.
    const qreal xh = QFontMetricsF(font).xHeight();
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        if (line.naturalTextWidth() <= 0) continue;
        // The layout's own position counts too: in the text field each block's layout sits at its
        // place in the document, while a sleeping row's layout stays at zero.
        const qreal y = origin.y() + layout.position().y() + line.y() + line.ascent() - xh / 2;
        const qreal x = origin.x() + layout.position().x() + line.x();
        p.fillRect(QRectF(x, y - 1, line.naturalTextWidth(), 2), color);
    }
}

} // namespace

RowEditor::RowEditor(QWidget* parent) : QTextEdit(parent)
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
    // Every caret move shows the caret at once and restarts its blinking.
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
    // The limit is lifted while setting_ is true, so setValue can load a stored text longer than
    // kMaxRowText whole; typing is held to the limit.
    limitLength(
        document(), [this] { return setting_ ? std::numeric_limits<int>::max() : kMaxRowText; },
        [this](LimitCut cut) { noteLimit(this, cut, kMaxRowText); });
}

void RowEditor::setLook(const TextStyle& style, bool done, const QString& hint)
{
    // Compared before the members are overwritten. styled_ makes the first call go through even
    // when the look equals the default members.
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

void RowEditor::setValue(const QString& text, int offset)
{
    if (toPlainText() != text) {
        // This silences the editor's textChanged, which would otherwise report the loaded text to
        // the outline as typing. The document's own contentsChanged still fires and clears the
        // row's cached heights.
        const QSignalBlocker block(this);
        setting_ = true;
        setPlainText(text);
        setting_ = false;
        restyle();
    }
    QTextCursor c = textCursor();
    // characterCount includes the closing paragraph separator, so the last caret position is one
    // less: "abc" counts 4, and an offset of 9 becomes 3. An empty text gives 0.
    c.setPosition(std::clamp(offset, 0, int(document()->characterCount() - 1)));
    setTextCursor(c);
    // Undo must not step back past the text just loaded, nor through the format changes restyle
    // made to it.
    document()->clearUndoRedoStacks(QTextDocument::UndoStack);
}

qreal RowEditor::docHeight(int width)
{
    // The 3 px are the right viewport margin set in the constructor, so a field 300 px wide wraps
    // at 297. Change both together.
    const int wrap = std::max(1, width - 3);
    QTextDocument* doc = document();
    const qreal shown = doc->textWidth();
    if (shown == wrap) return doc->size().height();
    // Trying another width can change the document's size. Unblocked, documentSizeChanged would
    // call the outline's layoutRows in the middle of a measurement that a layout may have asked
    // for.
    const QSignalBlocker quiet(doc->documentLayout());
    doc->setTextWidth(wrap);
    const qreal h = doc->size().height();
    doc->setTextWidth(shown);
    return h;
}

bool RowEditor::event(QEvent* e)
{
    // Accepting a ShortcutOverride makes Qt deliver the key as an ordinary KeyPress instead of
    // triggering a shortcut, and onKey sees it next. Both steps are skipped during composition, so
    // the input method keeps keys such as Enter and the arrows.
    if (e->type() == QEvent::ShortcutOverride && !composing() && takesKey &&
        takesKey(static_cast<QKeyEvent*>(e))) {
        e->accept();
        return true;
    }
    if (e->type() == QEvent::KeyPress && !composing() && onKey) {
        // Stays false when onKey declines the key, which then falls through to QTextEdit for
        // normal editing.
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

void RowEditor::inputMethodEvent(QInputMethodEvent* e)
{
    // Stored before the base class runs, because its handling emits signals whose receivers may
    // ask composing(). On a commit the preedit is already empty by then.
    preedit_ = e->preeditString();
    QTextEdit::inputMethodEvent(e);
}

void RowEditor::focusInEvent(QFocusEvent* e)
{
    QTextEdit::focusInEvent(e);
    // Returning from another window or a closed popup continues the same stretch of typing, so the
    // undo step stays open; other ways of gaining focus start a new one.
    if (e->reason() != Qt::ActiveWindowFocusReason && e->reason() != Qt::PopupFocusReason) sealUndo();
    showCaret();
    if (onFocus) guarded("outline focus", onFocus);
}

void RowEditor::focusOutEvent(QFocusEvent* e)
{
    QTextEdit::focusOutEvent(e);
    blink_.stop();
    viewport()->update();
    if (onBlur) guarded("outline focus", onBlur);
}

void RowEditor::timerEvent(QTimerEvent* e)
{
    // QTextEdit runs timers of its own, which must still reach it.
    if (e->timerId() != blink_.timerId()) return QTextEdit::timerEvent(e);
    caretOn_ = !caretOn_;
    viewport()->update(caretRect().toAlignedRect());
}

void RowEditor::insertFromMimeData(const QMimeData* source)
{
    // Nothing is inserted here: the text goes to the outline, which decides what becomes of it.
    // Without an onPaste handler the paste is dropped.
    if (source->hasText() && onPaste) guarded("outline paste", [&] { onPaste(source->text()); });
}

void RowEditor::paintEvent(QPaintEvent* e)
{
    QTextEdit::paintEvent(e);
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    if (hasFocus() && caretOn_ && !composing()) p.fillRect(caretRect(), argb(palette::violet));
    if (document()->isEmpty() && !hint_.isEmpty() && !composing()) {
        // The hint is only given to the ghost row, whose text is always top-level size: 17 when
        // compact, 19 otherwise. A size under 19 therefore means compact.
        const TextStyle h = hintStyle(style_.size < 19);
        QTextLayout l(hint_, h.font());
        l.beginLayout();
        QTextLine line = l.createLine();
        // Wide enough to keep the hint on a single line; the lineTop call below puts it on the
        // same baseline as typed text.
        line.setLineWidth(1e6);
        line.setPosition(QPointF(0, lineTop(line, 0, style_.lineHeight())));
        l.endLayout();
        p.setPen(h.color);
        l.draw(&p, QPointF(0, 0));
    }
    if (done_) {
        // Block layouts are in document coordinates, so the scroll offset is taken off to reach
        // the viewport's.
        const QPointF origin(0, -verticalScrollBar()->value());
        for (QTextBlock b = document()->begin(); b.isValid(); b = b.next())
            if (b.layout()) strike(p, *b.layout(), origin, font_, style_.color);
    }
}

QRectF RowEditor::caretRect() const
{
    // The cursor width was set to 0 in the constructor, so only the position and height are taken
    // from Qt and the caret gets its own 2 px width.
    const QRect r = cursorRect();
    return QRectF(r.left(), r.top(), 2, r.height());
}

void RowEditor::reveal()
{
    if (!hasFocus()) return;
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(w);
        // An area counts only if this field lies inside its scrolled content. The loop stops at
        // the first match, so scroll areas further out are left alone.
        if (!area || !area->widget() || !area->widget()->isAncestorOf(this)) continue;
        const QRect r = cursorRect();
        const QPoint c = viewport()->mapTo(area->widget(), r.center());
        // ensureVisible measures its margins from the point given, here the caret's centre. Adding
        // half the caret's size keeps the whole caret 20 px inside: a 24 px caret asks for 32.
        area->ensureVisible(c.x(), c.y(), 20 + r.width() / 2, 20 + r.height() / 2);
        return;
    }
}

void RowEditor::showCaret()
{
    reveal();
    caretOn_ = true;
    // The flash time covers a full on and off cycle, so each tick takes half: 1000 ms gives 500.
    // Zero or less means no blinking, and the caret stays lit.
    const int flash = QApplication::cursorFlashTime();
    if (hasFocus() && flash > 0)
        blink_.start(flash / 2, this);
    else
        blink_.stop();
    viewport()->update();
}

void RowEditor::restyle()
{
    QTextCharFormat cf;
    cf.setFont(font_);
    cf.setForeground(style_.color);
    QTextBlockFormat bf;
    bf.setLineHeight(style_.lineHeight(), QTextBlockFormat::FixedHeight);
    // Format changes also make the editor emit textChanged, which the outline would take for
    // typing.
    const QSignalBlocker block(this);
    QTextCursor c(document());
    c.select(QTextCursor::Document);
    c.mergeCharFormat(cf);
    c.mergeBlockFormat(bf);
    // An empty block has no characters to carry the format, so the block's own character format is
    // set too. The cursor and current formats below cover what is typed next.
    c.mergeBlockCharFormat(cf);
    QTextCursor cur = textCursor();
    cur.mergeCharFormat(cf);
    setCurrentCharFormat(cf);
    // A new char format for the first block is a change of no length to
    // Qt: it drops that block's lines and lays nothing out again, so the
    // field would paint no text until the next keystroke. The row's text
    // is short; it is laid out again whole, and repainted.
    document()->markContentsDirty(0, document()->characterCount());
    styled_ = true;
}

void OutlineCheck::set(bool done, qreal size, const QString& name)
{
    const bool changed = done != done_;
    done_ = done;
    size_ = size;
    name_ = name;
    setSpokenName(this, name);
    if (changed) {
        // In a state change event the flags name what changed, not the new value, so checked is
        // true here for unticking as well.
        QAccessible::State s;
        s.checked = true;
        QAccessibleStateChangeEvent ev(this, s);
        QAccessible::updateAccessibility(&ev);
    }
    update();
}

void OutlineCheck::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal e = size_;
    // 0 is the open look and 1 the done look; values between them blend the two boxes while the
    // animation runs. Its callback asks for the next repaint.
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
    // The origin moves to the box's centre so that the turn and the press scale pivot there. For a
    // size of 30 the centre is at 6 + 15 = 21 and the box runs from -15 to 15.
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

void OutlineCheck::mousePressEvent(QMouseEvent* e)
{
    // Other buttons are passed on to the row.
    if (e->button() != Qt::LeftButton) return e->ignore();
    pressed_ = true;
    update();
}

void OutlineCheck::mouseReleaseEvent(QMouseEvent* e)
{
    if (!pressed_) return;
    pressed_ = false;
    update();
    // Letting go outside the box cancels the tick. done_ is not flipped here; it changes when the
    // row's new inputs arrive through set().
    if (rect().contains(e->position().toPoint()) && onToggle) guarded("outline tick", onToggle);
}

OutlineRow::OutlineRow(Outline* outline, int id) : QWidget(outline), outline_(outline), id_(id)
{
    // Without tracking, moves arrive only while a button is down, and hovering from the mark onto
    // the text would not wake the row.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
}

void OutlineRow::wake(const QString& text)
{
    // Waking an awake row changes nothing, so its caret, composition and undo history survive.
    if (editor_) return;
    editor_ = new RowEditor(this);
    editor_->viewport()->installEventFilter(outline_);
    editor_->onKey = [this](QKeyEvent* e) {
        return ghost() ? outline_->ghostKey(this, e) : outline_->rowKey(this, e);
    };
    // Claims keys that a shortcut could otherwise take. This only secures delivery; whether a key
    // is used up is decided in onKey, which is also offered the keys not listed here.
    editor_->takesKey = [](QKeyEvent* e) {
        const int k = e->key();
        return isEnter(k) || k == Qt::Key_Tab || k == Qt::Key_Backtab || k == Qt::Key_Backspace ||
               k == Qt::Key_Escape ||
               k == Qt::Key_Up || k == Qt::Key_Down ||
               (cmdHeld(e->modifiers()) && (k == Qt::Key_Z || k == Qt::Key_A || k == Qt::Key_V));
    };
    editor_->onPaste = [this](const QString& t) {
        // The ghost row has no item yet, so its paste goes to the index just past the last item. A
        // row whose id is no longer in the outline gives a negative index and the paste is
        // dropped.
        const int i = ghost() ? int(outline_->items().size()) : outline_->indexOf(id_);
        if (i >= 0) outline_->paste(this, i, 0, t);
    };
    editor_->onFocus = [this] { outline_->rowFocused(); };
    editor_->onBlur = [this] { outline_->placeGrip(); };
    QObject::connect(editor_->document(), &QTextDocument::contentsChanged, editor_, [this] { heights_.clear(); });
    QObject::connect(editor_, &QTextEdit::textChanged, editor_,
                     [this] { guarded("outline typing", [this] { outline_->rowTyped(this); }); });
    // Typing that adds or removes a wrapped line changes the document's size, and the rows then
    // have to be laid out again.
    QObject::connect(editor_->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged,
                     editor_, [this] { outline_->layoutRows(); });
    // The look comes before the text, because setValue formats the new text with the font and
    // style stored by setLook.
    restyle();
    editor_->setValue(text, int(text.size()));
    placeEditor();
    editor_->show();
    setCursor(Qt::ArrowCursor);
}

void OutlineRow::setInputs(const Inputs& in)
{
    if (in == inputs_ && built_) return;
    // Selection corners, shift and lift are left out: they alter where and on what the row is
    // painted, not how its text measures, so dragging or selecting keeps the cached layout.
    const bool look = !built_ || in.depth != inputs_.depth || in.note != inputs_.note ||
                      in.done != inputs_.done || in.compact != inputs_.compact ||
                      in.dayEmpty != inputs_.dayEmpty || in.item != inputs_.item;
    const bool textChanged = in.text != inputs_.text;
    // Worked out before inputs_ is overwritten. The first fill of a row is not announced as a
    // change, hence built_.
    const bool spoken = built_ && (in.depth != inputs_.depth || in.note != inputs_.note || in.done != inputs_.done);
    const bool ticked = built_ && in.done != inputs_.done;
    if (look || textChanged) heights_.clear();
    inputs_ = in;
    built_ = true;
    if (look) restyle();
    if (look || textChanged) {
        sleeping_.reset();
        heights_.clear();
        natural_ = -1;
    }
    placeEditor();
    // Only to-dos have a check box. A row turned into a note loses it, and one turned back gets a
    // new one.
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

QString OutlineRow::spokenName() const
{
    if (ghost()) return l10n().outlineRowNew();
    const int level = inputs_.depth + 1;
    if (inputs_.note) return l10n().outlineRowNote(level);
    return inputs_.done ? l10n().outlineRowTodoDone(level) : l10n().outlineRowTodo(level);
}

int OutlineRow::heightFor(int width)
{
    for (const auto& [w, h] : heights_)
        if (w == width) return h;
    // Example: a roomy top-level row has a 30 px mark and 5 px padding. With a line height of 25,
    // the text inset is 2.5, so one line needs max(30, 5 + 25) + 10 = 40 and two lines need 55 +
    // 10 = 65.
    const qreal L = style().lineHeight();
    const qreal e = mark();
    const int textW = textSpan(width).second;
    // docHeight takes off the 3 px wrap margin itself; for sleeping text it is taken off here.
    const qreal textH = editor_ ? editor_->docHeight(textW) : sleepingHeight(textW - 3);
    const qreal content = std::max(markTop() + e, textInset() * 2 + std::max(textH, L));
    const int h = int(std::ceil(content + 2 * vpad()));
    // The oldest of four widths makes way, which also keeps the array within its inline storage.
    if (heights_.size() == 4) heights_.erase(heights_.begin());
    heights_.append({width, h});
    return h;
}

std::optional<int> OutlineRow::offsetAt(QPointF pos)
{
    const QRectF tr = textRect();
    // The same width as in paintEvent, so the hit test uses the very lines that are on screen.
    sleepingLayout(tr.width() - 3);
    QTextLayout& l = *sleeping_;
    const QPointF p = pos - tr.topLeft();
    for (int i = 0; i < l.lineCount(); ++i) {
        const QTextLine line = l.lineAt(i);
        // A point above the text falls on the first line, and one below it on the last.
        if (p.y() < line.y() + line.height() || i == l.lineCount() - 1) return line.xToCursor(p.x());
    }
    return std::nullopt;
}

std::pair<qreal, qreal> OutlineRow::boxSpan() const
{
    const QRectF b = frameRect();
    // Includes the shift and lift, so a row being dragged reports where it is drawn.
    return {y() + b.top(), y() + b.bottom()};
}

QString OutlineRow::accessibleText() const
{
    if (ghost()) return l10n().outlineHint();
    // While the row is awake the field holds the current text; the inputs carry the text only for
    // a sleeping row.
    return editor_ ? editor_->text() : inputs_.text;
}

void OutlineRow::resizeEvent(QResizeEvent*)
{
    placeEditor();
    placeCheck();
}

void OutlineRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = boxRect();
    // Tested first because -1 has both low bits set. For a selected row, 3 rounds both ends, as
    // for a range of one, and 0 leaves a middle row square.
    if (inputs_.corners >= 0) {
        // The whole row: its insets are inside the highlight, so the
        // rows of a range join without a gap.
        const QRectF band = frameRect();
        // These are corner radii. At 0 the curve's start, control and end points coincide, which
        // leaves a square corner.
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
    // An awake row's text and strike line are painted by the field instead.
    if (!editor_) {
        const QRectF tr = textRect();
        sleepingLayout(tr.width() - 3);
        p.setPen(style().color);
        sleeping_->draw(&p, tr.topLeft());
        if (inputs_.done && !inputs_.note) strike(p, *sleeping_, tr.topLeft(), font_, style().color);
    }
}

void OutlineRow::enterEvent(QEnterEvent* e)
{
    if (!editor_ && textRect().contains(e->position())) outline_->wake(this);
}

void OutlineRow::mouseMoveEvent(QMouseEvent* e)
{
    if (!editor_ && textRect().contains(e->position())) outline_->wake(this);
}

void OutlineRow::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) return;
    // The text accepts taps up to 8 px outside its edges. A sleeping row passes the caret offset
    // under the tap; an awake one passes none.
    if (!editor_ && textRect().adjusted(-8, -8, 8, 8).contains(e->position())) {
        outline_->tapText(this, offsetAt(e->position()));
    } else if (editor_ && textRect().adjusted(-8, -8, 8, 8).contains(e->position())) {
        outline_->tapText(this, std::nullopt);
    }
}

const TextStyle& OutlineRow::style() const
{
    if (ghost()) return rowStyle(0, false, false, inputs_.compact);
    return rowStyle(inputs_.depth, inputs_.note, inputs_.done, inputs_.compact);
}

std::pair<int, int> OutlineRow::textSpan(int width) const
{
    // For a roomy row at depth 1 the left edge is 34 + 8 + 26 + 12 = 80, and a 400 px row leaves
    // 400 - 8 - 80 = 312 for the text.
    const int left = qRound(indent() + markWidth() + gap());
    return {left, std::max(1, width - 8 - left)};
}

QRectF OutlineRow::boxRect() const
{
    return QRectF(indent(), vpad(), width() - indent() - 8, height() - 2 * vpad())
        .translated(inputs_.shift, inputs_.lift);
}

QRectF OutlineRow::markRect() const
{
    const QRectF b = boxRect();
    return QRectF(b.left(), b.top() + markTop(), markWidth(), mark());
}

QRectF OutlineRow::textRect() const
{
    const auto [left, w] = textSpan(width());
    const qreal top = qRound(vpad() + textInset());
    return QRectF(left, top, w, std::max(qreal(1), height() - vpad() - textInset() - top))
        .translated(inputs_.shift, inputs_.lift);
}

void OutlineRow::restyle()
{
    heights_.clear();
    natural_ = -1;
    font_ = style().font();
    if (editor_) {
        const bool hint = ghost() && inputs_.dayEmpty;
        // Done is passed on only for a real to-do, matching the condition for striking sleeping
        // text in paintEvent.
        editor_->setLook(style(), inputs_.done && !inputs_.note && !ghost(), hint ? l10n().outlineHint() : QString());
    }
}

void OutlineRow::placeEditor()
{
    if (!editor_) return;
    const QRectF tr = textRect();
    editor_->setGeometry(tr.toRect());
}

void OutlineRow::placeCheck()
{
    if (!check_) return;
    const QRectF m = markRect();
    const int k = OutlineCheck::kMargin;
    // The widget is larger than the mark by kMargin on each side, which paintEvent takes off
    // again: a 30 px mark gets a 42 px widget.
    check_->setGeometry(QRect(qRound(m.left()) - k, qRound(m.top()) - k, qRound(m.width()) + 2 * k,
                              qRound(m.height()) + 2 * k));
}

int OutlineRow::layOut(QTextLayout& l, qreal width) const
{
    const qreal L = style().lineHeight();
    QTextOption o;
    // Breaks a word that is wider than the line, as QTextEdit does by default; a different mode
    // would move lines when the row wakes.
    o.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    l.setTextOption(o);
    l.beginLayout();
    int i = 0;
    for (QTextLine line = l.createLine(); line.isValid(); line = l.createLine(), ++i) {
        line.setLineWidth(std::max(qreal(1), width));
        line.setPosition(QPointF(0, lineTop(line, i, L)));
    }
    l.endLayout();
    // Empty text still takes up one line.
    return std::max(1, i);
}

std::pair<QTextLayout*, qreal> OutlineRow::sleepingLayout(qreal width)
{
    // Only the width is checked here. A change of text or font must reset sleeping_, as setInputs
    // does.
    if (!sleeping_ || sleepingWidth_ != width) {
        sleeping_ = std::make_unique<QTextLayout>(inputs_.text, font_);
        sleeping_->setCacheEnabled(true);
        sleepingLines_ = layOut(*sleeping_, width);
        sleepingWidth_ = width;
    }
    return {sleeping_.get(), sleepingLines_ * style().lineHeight()};
}

qreal OutlineRow::sleepingHeight(qreal width)
{
    if (!sleeping_ || sleepingWidth_ == width) return sleepingLayout(width).second;
    // Layouts ask a row's height at many widths; a text that is clearly
    // narrower than one of them is one line there, without a layout of its
    // own (its width on one line is measured once).
    if (natural_ < 0) {
        const bool breaks = std::any_of(inputs_.text.cbegin(), inputs_.text.cend(), [](QChar c) {
            return c == QLatin1Char('\n') || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
        });
        // Text with line breaks gets the largest value, so the one-line shortcut below never
        // applies to it.
        natural_ = breaks ? std::numeric_limits<qreal>::max() : QFontMetricsF(font_).horizontalAdvance(inputs_.text);
    }
    // The half pixel is slack for rounding: a text 120 px wide counts as one line at 300, but at
    // 120.3 it gets a real layout.
    if (natural_ + 0.5 < width) return style().lineHeight();
    QTextLayout other(inputs_.text, font_);
    return layOut(other, width) * style().lineHeight();
}

void OutlineRow::paintGhost(QPainter& p, const QRectF& m)
{
    const QRectF r(m.left(), m.top(), mark(), mark());
    // Half the 2.5 px pen width, so the stroke stays inside the mark's square; the corner radius
    // shrinks by the same amount.
    const QRectF s = r.adjusted(1.25, 1.25, -1.25, -1.25);
    QPainterPath outline;
    outline.addRoundedRect(s, 10 - 1.25, 10 - 1.25);
    // Dashes of 5 with gaps of 4 from the start of the contour; the
    // pattern is in units of the pen's width.
    QPen pen(QColor::fromRgba(0xFFB7AEDB), 2.5, Qt::CustomDashLine, Qt::FlatCap);
    // Dividing by the pen width gives 2 and 1.6 units, which come out as 5 and 4 px.
    pen.setDashPattern({5 / 2.5, 4 / 2.5});
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(outline);
}

} // namespace kirro
