/*
 * Draws the quick note box and runs the editing inside it: a slightly turned card with two tabs,
 * one showing the note and one a copy view that a callback supplies. The text lives in the
 * document of a TextController; fields are only views on it, and edits reach the page through the
 * controller's textChanged signal. Heights flow upward: the document's size fixes the field's
 * height, a dirty note unfolds its action row, and the layouts above follow. A tap on a tab is
 * only reported; the box changes once setTab is called.
 */
#include "editor/quick_note_view.h"

#include "base/guard.h"
#include "editor/quick_note_accessible_view.h"
#include "editor/quick_note_large_view.h"
#include "kit/field_note_widget.h"
#include "kit/flow_layout_widget.h"
#include "kit/overlay_widget.h"
#include "kit/ui.h"
#include "kit/ui_widget.h"
#include "l10n/app_localizations.h"

#include <QAbstractTextDocumentLayout>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QtMath>
#include <algorithm>
#include <cmath>

namespace kirro {

namespace {

constexpr QRgb kNight = 0xFF1E1B2E;
constexpr QRgb kField = 0xFF2C2842;
constexpr QRgb kYellow = 0xFFFFD43B;
constexpr QRgb kViolet = 0xFF6D4AFF;
constexpr QRgb kDim = 0xFF8E88A8;
constexpr QRgb kHover = 0xFF3A3550;

constexpr int kRing = 2;
constexpr qreal kFieldSize = 16;
// 16 at 1.5 gives lines of 24 px. The controller's line height, the hint and the field's least
// height all use this value, so text and hint stay in step when it changes.
constexpr qreal kFieldLine = kFieldSize * 1.5;

const QString kEnlargeIcon = QStringLiteral("<path d=\"M14 4h6v6M10 20H4v-6M20 4l-7 7M4 20l7-7\"/>");
const QString kUndoIcon = QStringLiteral("<path d=\"M9 14 4 9l5-5\"/><path d=\"M4 9h10.5a5.5 5.5 0 0 1 0 11H11\"/>");

// Tells the key only. Each caller checks the modifiers itself, so Ctrl+Return does not press a
// button and goes on to the base handler.
bool activates(const QKeyEvent* e)
{
    return e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
}

// A transparent box 38 high with a 2 px border, white while hovered.
class Ghost : public QWidget {
public:
    Ghost(QWidget* child, std::function<void()> onTap) : onTap_(std::move(onTap))
    {
        markAccessible(this, NoteRole::button);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setFixedHeight(38);
        auto* l = new QHBoxLayout(this);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(child, 0, Qt::AlignCenter);
        // Presses and hover then land on this widget, not on the child, so the whole 38 px box
        // reacts as one button.
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const RRect outer{QRectF(rect()), 12};
        QPainterPath ring = outer.path();
        ring.addPath(outer.shrunk(2).path());
        // The inner shape lies inside the outer one and is counted twice, so odd-even filling
        // leaves it empty and paints only the 2 px band between them.
        ring.setFillRule(Qt::OddEvenFill);
        p.fillPath(ring, argb(hovered_ || hasFocus() ? 0xFFFFFFFF : 0xFF5B5670));
    }
    void enterEvent(QEnterEvent*) override { hovered_ = true; update(); }
    void leaveEvent(QEvent*) override { hovered_ = false; update(); }
    void focusInEvent(QFocusEvent*) override { update(); }
    void focusOutEvent(QFocusEvent*) override { update(); }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (rect().contains(e->position().toPoint()) && onTap_) guarded("ghost tap", onTap_);
    }
    void keyPressEvent(QKeyEvent* e) override
    {
        // A key not used here goes to QWidget, which ignores it, so that it can still reach a
        // parent such as the sheet.
        if (activates(e) && e->modifiers() == Qt::NoModifier && onTap_) guarded("ghost tap", onTap_);
        else QWidget::keyPressEvent(e);
    }

private:
    std::function<void()> onTap_;
    bool hovered_ = false;
};

} // namespace

// ---- Helpers --------------------------------------------------------------

QWidget* hug(QWidget* child)
{
    auto* row = new QWidget;
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    l->addWidget(child);
    // The stretch takes the width left over, so the child keeps its own width at the left instead
    // of filling the row.
    l->addStretch(1);
    return row;
}

QWidget* noteHint(const QString& text, QColor color)
{
    auto* box = new QWidget;
    auto* l = new QVBoxLayout(box);
    l->setContentsMargins(0, 8, 0, 0);
    auto* label = new TextLabel(text, t(13, 400, color), box);
    label->setFit(Fit::wrap);
    label->setObjectName(QStringLiteral("noteHint"));
    l->addWidget(label);
    return box;
}

QString saveKeyLabel() { return cmd() + QStringLiteral("↵"); }

QWidget* smallButton(const QString& label, std::function<void()> onTap, const QString& keyLabel)
{
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(new TextLabel(label, t(14, 800, argb(kNight))));
    row->addWidget(new Kbd(keyLabel));
    PressStyle s;
    s.fill = argb(kYellow);
    s.shadowColor = argb(kNight);
    s.radius = 12;
    s.drop = 3;
    s.lift = 1;
    s.height = 38;
    s.padding = QMarginsF(14, 0, 14, 0);
    auto* press = new Press(content, std::move(onTap), s);
    // The spoken name is the label alone; the key shown beside it is not part of it.
    setSpokenName(press, label);
    press->setFocusPolicy(Qt::StrongFocus);
    // The caller gets the row around the button, not the Press itself.
    return hug(press);
}

QWidget* undoButton(std::function<void()> onDiscard)
{
    auto* box = new QWidget;
    // The ghost's layout has no margins, so this inner width becomes the button's: 34 wide by 38
    // high.
    box->setFixedWidth(34);
    auto* l = new QHBoxLayout(box);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(new StrokeIcon(kUndoIcon, 18, 2.5, argb(0xFFFFFFFF)), 0, Qt::AlignCenter);
    auto* ghost = new Ghost(box, std::move(onDiscard));
    ghost->setToolTip(tooltipText(l10n().noteDiscard()));
    // The button shows only an icon, so its name has to be given here.
    setSpokenName(ghost, l10n().noteDiscard());
    return hug(ghost);
}

// ---- NoteField ------------------------------------------------------------

NoteField::NoteField(TextController* controller, int minLines, QWidget* parent)
    : QTextEdit(parent), controller_(controller), minLines_(minLines)
{
    // Text and undo history belong to the document and are shared with any other field on it;
    // caret, selection and scroll position are this field's own.
    setDocument(controller->document());
    // The page may drop its controller before its widgets: go on with an
    // empty document of the field's own rather than a dangling one.
    connect(controller, &QObject::destroyed, this, [this] {
        // The signal comes from the QObject destructor, when the TextController part is already
        // gone. With the pointer cleared, later input method events no longer reach for it.
        controller_ = nullptr;
        setDocument(nullptr);
    });
    // Two fields may show the note: the one in use says what was cut.
    connect(controller, &TextController::limited, this, [this](LimitCut cut) {
        if (controller_ && hasFocus()) noteLimit(this, cut, controller_->maxLength());
    });
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setViewportMargins(0, 0, 0, 0);
    // Turns Qt's own caret off; paintEvent draws the yellow one.
    setCursorWidth(0);
    // Tab moves on to the buttons instead of typing a tab into the note.
    setTabChangesFocus(true);
    // The field lies inside its area's solid frame: filled with the same
    // colour, a key repaints the field alone, not the sheet and the page
    // under it.
    viewport()->setAutoFillBackground(true);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_InputMethodEnabled);
    const TextStyle st = t(kFieldSize, 400, Qt::white);
    setFont(st.font());
    QPalette pal = palette();
    pal.setColor(QPalette::Text, Qt::white);
    pal.setColor(QPalette::Base, argb(kField));
    pal.setColor(QPalette::Window, Qt::transparent);
    pal.setColor(QPalette::Highlight, argb(0xFF6D4AFF));
    pal.setColor(QPalette::HighlightedText, Qt::white);
    pal.setColor(QPalette::PlaceholderText, argb(kDim));
    setPalette(pal);
    // Qt's default margin would be counted in the document's size and so in the field's height.
    document()->setDocumentMargin(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The field does not scroll until it meets its cap: whenever wrapping or a new line changes
    // the document's size, the widget takes the new height and the layouts above it follow.
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { setFixedHeight(shownHeight()); });
    setFixedHeight(shownHeight());
}

void NoteField::setHeightCap(int cap)
{
    // NoteSheet finds the cap by subtracting what does not fit, which can leave very little or
    // even a negative number in a low window. With a text 240 high and 220 too much, the cap would
    // be 20; it becomes 48, so two lines stay readable.
    cap_ = std::max(cap, int(std::ceil(kFieldLine * 2)));
    // The maximum is compared as well because NoteSheet::relayout subtracts it as the height this
    // field adds to the content.
    if (height() != shownHeight() || maximumHeight() != shownHeight()) setFixedHeight(shownHeight());
    // A lower cap can push the caret's line out of view.
    ensureCursorVisible();
}

int NoteField::shownHeight() const { return std::min(contentHeight(), cap_); }

void NoteField::setHint(const QString& hint)
{
    // Drawn by the field itself: Qt's placeholder ignores the line height.
    hint_ = hint;
    viewport()->update();
}

bool NoteField::showsHint() const
{
    if (hint_.isEmpty() || !document()->isEmpty()) return false;
    // Composed text counts as text, though the document holds none yet.
    const QTextLayout* l = textCursor().block().layout();
    return !l || l->preeditAreaText().isEmpty();
}

void NoteField::paintHint(QPainter& p) const
{
    // Laid out as the note's own text: same font, width and line height.
    QTextDocument doc;
    doc.setDefaultFont(font());
    doc.setDocumentMargin(0);
    doc.setPlainText(hint_);
    doc.setTextWidth(viewport()->width());
    QTextBlockFormat f;
    f.setLineHeight(kFieldLine, QTextBlockFormat::FixedHeight);
    QTextCursor c(&doc);
    c.select(QTextCursor::Document);
    // Must come after setPlainText, which makes the blocks anew. Selecting the whole document
    // covers a hint of several paragraphs.
    c.mergeBlockFormat(f);
    QAbstractTextDocumentLayout::PaintContext ctx;
    // The layout takes its text colour from the context's palette, not from the painter or the
    // widget.
    ctx.palette.setColor(QPalette::Text, argb(kDim));
    ctx.clip = QRectF(viewport()->rect());
    doc.documentLayout()->draw(&p, ctx);
}

int NoteField::contentHeight() const
{
    const qreal doc = document()->documentLayout()->documentSize().height();
    // Never lower than the minimum lines. With 7 of them, a text of three lines (72) still gets
    // 168, and one of eight lines gets 192. Rounding up keeps the last line from losing a fraction
    // of a pixel.
    return int(std::ceil(std::max(doc, minLines_ * kFieldLine)));
}

QSize NoteField::sizeHint() const { return QSize(200, shownHeight()); }
QSize NoteField::minimumSizeHint() const { return QSize(40, shownHeight()); }

void NoteField::keyPressEvent(QKeyEvent* e)
{
    if (keyHandler_) {
        // Starts out false, so unless the handler answers true the key goes to the editor as
        // usual.
        bool handled = false;
        guarded("note key", [&] { handled = keyHandler_(e); });
        if (handled) {
            e->accept();
            return;
        }
    }
    QTextEdit::keyPressEvent(e);
    // Escape is not the field's: it goes on to the sheet.
    if (e->key() == Qt::Key_Escape) e->ignore();
}

void NoteField::inputMethodEvent(QInputMethodEvent* e)
{
    // Read before the base class handles the event, since that removes a selection and may move
    // the caret. With the caret at 5 and two composed characters the range is 5 to 7; an event
    // without composed text resets it.
    const int at = textCursor().selectionStart();
    QTextEdit::inputMethodEvent(e);
    const int len = int(e->preeditString().size());
    if (controller_) controller_->setComposingRange(len > 0 ? ComposingRange{at, at + len} : ComposingRange{});
}

void NoteField::claimLayout()
{
    // A document has one text width, however many fields show it. The field that gains focus sets
    // it to its own viewport, or its lines would wrap at the other field's edge. An equal width is
    // left alone, which saves a new layout.
    if (document()->textWidth() != viewport()->width()) document()->setTextWidth(viewport()->width());
    setFixedHeight(contentHeight());
}

void NoteField::focusInEvent(QFocusEvent* e)
{
    claimLayout();
    QTextEdit::focusInEvent(e);
    emit focusChanged(true);
}

void NoteField::focusOutEvent(QFocusEvent* e)
{
    QTextEdit::focusOutEvent(e);
    emit focusChanged(false);
}

void NoteField::paintEvent(QPaintEvent* e)
{
    QTextEdit::paintEvent(e);
    if (showsHint()) {
        // This painter must end with its block: only one may be active on the viewport, and the
        // caret below opens its own.
        QPainter p(viewport());
        paintHint(p);
    }
    // Qt draws the caret in the text colour; the note's caret is yellow and
    // 2 px wide, so the field draws it itself.
    if (!hasFocus()) return;
    QPainter p(viewport());
    // In viewport coordinates, so scrolling is already accounted for. Its width follows the cursor
    // width, set to 0 in the constructor, hence the fixed 2 below.
    const QRect c = cursorRect();
    p.fillRect(QRect(c.left(), c.top(), 2, c.height()), argb(kYellow));
}

// ---- NoteArea -------------------------------------------------------------

NoteArea::NoteArea(TextController* controller, int minLines, const QString& hint, QWidget* corner, QWidget* parent)
    : QWidget(parent), field_(new NoteField(controller, minLines, this)), corner_(corner)
{
    auto* l = new QVBoxLayout(this);
    // kRing px on the sides and below keep the focus ring inside the widget,
    // where no scroll area clips it.
    l->setContentsMargins(kRing + 14, 10 + 12, kRing + 34, 12 + kRing);
    l->setSpacing(0);
    l->addWidget(field_);
    field_->setHint(hint);
    if (corner_) {
        // The corner stays out of the layout; placeCorner positions it at each resize.
        corner_->setParent(this);
        corner_->raise();
    }
    ring_.setDuration(120);
    ring_.setCurve(linearCurve());
    ring_.setOnFrame([this] { update(); });
    ring_.value(0);
    connect(field_, &NoteField::focusChanged, this, [this](bool) {
        ring_.value(field_->hasFocus() ? 1 : 0);
        update();
    });
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QRectF NoteArea::frameRect() const { return QRectF(rect()).adjusted(kRing, 10, -kRing, -kRing); }

void NoteArea::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF f = frameRect();
    const qreal r = ring_.value(field_->hasFocus() ? 1 : 0);
    if (r > 0) {
        // The ring is a hard shadow spread 2 px around the frame.
        QColor c = argb(kYellow);
        c.setAlphaF(c.alphaF() * r);
        p.fillPath(RRect{f.adjusted(-2, -2, 2, 2), 16}.path(), c);
    }
    // Painted over the middle of the ring, so only the 2 px outside the frame stay yellow. The
    // colour must match the field's own background, or the field would show as a rectangle inside
    // the frame.
    p.fillPath(RRect{f, 14}.path(), argb(kField));
}

void NoteArea::resizeEvent(QResizeEvent*) { placeCorner(); }

void NoteArea::placeCorner()
{
    if (!corner_) return;
    const QSize s = corner_->sizeHint();
    // Measured from the frame, not the widget: the frame lies kRing in from the right and 10 down,
    // so this leaves a gap of 4 at the right and at the top.
    corner_->setGeometry(width() - kRing - 4 - s.width(), 14, s.width(), s.height());
}

// ---- CornerButton ---------------------------------------------------------

CornerButton::CornerButton(const QString& icon, const QString& tooltip, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), icon_(icon), onTap_(std::move(onTap))
{
    markAccessible(this, NoteRole::button);
    setFixedSize(28, 28);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setToolTip(tooltipText(tooltip));
    setSpokenName(this, tooltip);
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    glyph_ = new StrokeIcon(icon_, 16, 2.2, argb(kDim));
    glyph_->setObjectName(QStringLiteral("icon"));
    l->addWidget(glyph_, 0, Qt::AlignCenter);
}

void CornerButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (hovered_) p.fillPath(RRect{QRectF(rect()), 8}.path(), argb(kHover));
    if (hasFocus()) {
        QPen pen(argb(kYellow), 2);
        p.setPen(pen);
        // A 2 px pen reaches 1 px to each side of its path; moved in by 1, the ring stays whole
        // inside the 28 px box.
        p.drawPath(RRect{QRectF(rect()).adjusted(1, 1, -1, -1), 7}.path());
    }
}

void CornerButton::enterEvent(QEnterEvent*)
{
    hovered_ = true;
    glyph_->setColor(Qt::white);
    update();
}

void CornerButton::leaveEvent(QEvent*)
{
    hovered_ = false;
    glyph_->setColor(argb(kDim));
    update();
}

void CornerButton::mouseReleaseEvent(QMouseEvent* e)
{
    // The tap counts at release and only inside the button, so dragging off before letting go
    // cancels it.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap_)
        guarded("corner tap", onTap_);
}

void CornerButton::keyPressEvent(QKeyEvent* e)
{
    if (activates(e) && e->modifiers() == Qt::NoModifier && onTap_) guarded("corner tap", onTap_);
    else QWidget::keyPressEvent(e);
}

// ---- ModeLabel ------------------------------------------------------------

namespace {
// Used for both measuring and painting: sizeHint would come out too narrow without the same letter
// spacing. The colour does not affect the size, so sizeHint can pass white.
TextStyle modeStyle(QColor c)
{
    TextStyle s = t(14, 800, c);
    s.letterSpacing = 1;
    return s;
}
} // namespace

ModeLabel::ModeLabel(const QString& label, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), label_(label), onTap_(std::move(onTap)), color_({}, 160), bar_({}, 220, easing(QEasingCurve::OutCubic))
{
    color_.setOnFrame([this] { update(); });
    bar_.setOnFrame([this] { update(); });
    markAccessible(this, NoteRole::tab);
    setSpokenName(this, label);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    bar_.value(0);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Changes the look only and does not run the tap callback, so QuickBox::showTab can call it
// without starting another tab change.
void ModeLabel::setSelected(bool selected)
{
    if (selected == selected_) return;
    selected_ = selected;
    setCursor(selected ? Qt::ArrowCursor : Qt::PointingHandCursor);
    selectionChanged(this);
    update();
}

void ModeLabel::setDot(bool dot)
{
    if (dot == dot_) return;
    dot_ = dot;
    // The dot counts in sizeHint, so the row of tabs has to be laid out again.
    updateGeometry();
    update();
}

QSize ModeLabel::sizeHint() const
{
    const QSizeF s = measureText(label_, modeStyle(Qt::white));
    // At least 36, the full length of the bar. A label 50 wide with a dot needs 50 + 5 + 6 = 61,
    // while one of 20 needs 31 and gets 36.
    const qreal w = std::max<qreal>(36, s.width() + (dot_ ? 5 + 6 : 0));
    return QSize(int(std::ceil(w)) + 2, int(std::ceil(s.height())) + 4 + 3 + 2);
}

void ModeLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor target = argb(selected_ ? kYellow : hovered_ ? 0xFFE3DBFF : kDim);
    // Painting hands the wanted colour to the animation and gets the current one back, so a change
    // of hover or selection needs no more than update(). The bar below works the same way.
    const TextStyle st = modeStyle(color_.value(target));
    const QSizeF s = measureText(label_, st);
    paintText(p, QRectF(0, 0, s.width() + 1, s.height()), label_, st);
    if (dot_) {
        p.setPen(Qt::NoPen);
        p.setBrush(argb(kYellow));
        p.drawEllipse(QRectF(s.width() + 5, s.height() / 2 - 3, 6, 6));
    }
    const qreal w = bar_.value(selected_ ? 36 : 0);
    if (w > 0.01) {
        const QRectF bar(0, s.height() + 4, w, 3);
        // Turned about the middle of its left end, which stays put while the bar grows. At the
        // full 36 px the right end lies about 1 px higher.
        p.translate(bar.left(), bar.center().y());
        p.rotate(-1.5);
        p.translate(-bar.left(), -bar.center().y());
        p.fillPath(RRect{bar, 2}.path(), argb(kYellow));
    }
    if (hasFocus() && !selected_) {
        // Drops the bar's rotation, or the focus frame would be drawn tilted too.
        p.resetTransform();
        p.setPen(QPen(argb(kYellow), 1, Qt::DotLine));
        // The dot leaves a yellow brush in the painter, which would fill this rectangle over the
        // label.
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
}

void ModeLabel::enterEvent(QEnterEvent*)
{
    hovered_ = true;
    update();
}

void ModeLabel::leaveEvent(QEvent*)
{
    hovered_ = false;
    update();
}

void ModeLabel::tap()
{
    // The tab already selected does nothing, by pointer or by key.
    if (!selected_ && onTap_) guarded("tab tap", onTap_);
}

void ModeLabel::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) tap();
}

void ModeLabel::keyPressEvent(QKeyEvent* e)
{
    if (activates(e) && e->modifiers() == Qt::NoModifier) tap();
    else QWidget::keyPressEvent(e);
}

// ---- TextNote -------------------------------------------------------------

TextNote::TextNote(TextController* controller, QWidget* parent)
    : QWidget(parent), controller_(controller), actionsHeight_({}, 220, easing(QEasingCurve::OutCubic))
{
    // Set before the area is built, because the field takes its first height from the document.
    controller_->setLineHeight(kFieldLine);
    auto* corner = new CornerButton(kEnlargeIcon, l10n().noteEnlarge(), [this] { enlarge(); });
    area_ = new NoteArea(controller_, 7, {}, corner, this);
    actions_ = new QWidget(this);
    actions_->setFixedHeight(0);
    actions_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* al = new QVBoxLayout(actions_);
    al->setContentsMargins(0, 12, 0, 0);
    // Keeps the row at its own height at the top, so a section still lower than the row uncovers
    // it instead of squeezing it.
    al->setAlignment(Qt::AlignTop);
    auto* hint = noteHint({});
    // The box from noteHint holds a single TextLabel, so its type is enough to find it. It starts
    // empty and setHelp fills it.
    helpLabel_ = hint->findChild<TextLabel*>();
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    l->addWidget(area_);
    l->addWidget(actions_);
    l->addWidget(hint);
    actionsHeight_.setOnFrame([this] { sizeActions(); });
    actionsHeight_.value(0);
    // Edits in this field and in the enlarged one; not the page's own setText.
    connect(controller_, &TextController::textChanged, this, [this](const QString& text) {
        if (!controller_->settingText()) changed(text);
    });
}

TextNote::~TextNote() = default;

void TextNote::setKeyHandler(std::function<bool(QKeyEvent*)> handler) { field()->setKeyHandler(std::move(handler)); }

void TextNote::changed(const QString& text)
{
    if (onChanged_) guarded("note changed", [&] { onChanged_(text); });
}

void TextNote::save()
{
    if (onSave_) guarded("note save", onSave_);
}

void TextNote::discard()
{
    if (onDiscard_) guarded("note discard", onDiscard_);
}

void TextNote::setSaveLabel(const QString& label)
{
    if (label == saveLabel_) return;
    saveLabel_ = label;
    // A new label needs a new button; an unused row is built again ahead.
    if (actionsRow_ && !actionsRow_->isVisible()) {
        delete actionsRow_;
        actionsRow_ = nullptr;
        if (isVisible()) buildActions();
    } else if (dirty_) rebuildActions();
}

void TextNote::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    if (!actionsRow_) buildActions();
}

void TextNote::buildActions()
{
    // Built hidden ahead, so the key that starts a draft only shows it.
    actionsRow_ = new QWidget(actions_);
    auto* row = new FlowLayout(actionsRow_, 8, 8);
    // The buttons call save() and discard(), which look up the callbacks when pressed, so a
    // callback set later needs no new row.
    row->addWidget(smallButton(saveLabel_, [this] { save(); }, saveKeyLabel()));
    row->addWidget(undoButton([this] { discard(); }));
    actions_->layout()->addWidget(actionsRow_);
    actionsRow_->hide();
}

void TextNote::setHint(const QString& hint) { field()->setHint(hint); }

void TextNote::setHelp(const QString& help)
{
    help_ = help;
    helpLabel_->setText(help);
}

void TextNote::setDirty(bool dirty)
{
    if (dirty == dirty_) return;
    dirty_ = dirty;
    rebuildActions();
}

void TextNote::rebuildActions()
{
    // A hidden row was built ahead and is only shown below. A row not hidden means a new label, or
    // a draft begun again while the old row was leaving; it is replaced. isHidden() asks about the
    // row's own state, whether or not the note around it is on screen.
    if (dirty_ && (!actionsRow_ || !actionsRow_->isHidden())) {
        if (actionsRow_) {
            // A new label needs a new button.
            actionsRow_->setObjectName({});
            delete actionsRow_;
            actionsRow_ = nullptr;
        }
        buildActions();
    }
    if (dirty_) {
        actionsRow_->setObjectName(QStringLiteral("actions"));
        actionsRow_->show();
    } else if (actionsRow_ && !actionsRow_->isHidden()) {
        // Kept until the height reaches 0, so the section shrinks over it.
        actionsRow_->setObjectName(QStringLiteral("leaving"));
    }
    const qreal target = actionsTarget();
    // Jumping first means the next line finds the height already at its target and has nothing to
    // animate.
    if (!animated_) actionsHeight_.jumpTo(target);
    actionsHeight_.value(target);
    sizeActions();
}

int TextNote::actionsTarget() const
{
    if (!dirty_ || !actionsRow_) return 0;
    // The row wraps: its height follows the note's width.
    return 12 + actionsRow_->heightForWidth(width());
}

void TextNote::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // A new width may wrap the row anew; the section takes the new height at once.
    if (!dirty_ || !actionsRow_ || actionsHeight_.running()) return;
    const int target = actionsTarget();
    // A new section height can resize the note and lead back here; the equal target ends that
    // round.
    if (target == actionsHeight_.target()) return;
    actionsHeight_.jumpTo(target);
    sizeActions();
}

void TextNote::sizeActions()
{
    const int h = int(std::round(std::max<qreal>(0, actionsHeight_.value())));
    actions_->setFixedHeight(h);
    // Hides the row at the end of the shrink. The rounded height is already 0 below half a pixel,
    // while the motion still runs, so both are tested. A draft begun again meanwhile has set
    // dirty_, and the row stays.
    if (!dirty_ && actionsRow_ && !actionsRow_->isHidden() && !actionsHeight_.running() && h == 0) {
        actionsRow_->hide();
        actionsRow_->setObjectName({});
    }
}

void TextNote::setAnimated(bool on)
{
    animated_ = on;
    if (!on) {
        // Ends a running motion at its target, so a note about to be hidden is not left with a
        // half-open section.
        actionsHeight_.jumpTo(actionsHeight_.target());
        sizeActions();
    }
}

void TextNote::enlarge(std::function<void()> onClosed) { large_ = openLargeNote(this, std::move(onClosed)); }

LargeNote* TextNote::largeNote() const
{
    // An enlarged note that is closing counts as gone: handOver then reads the small field, and
    // takeOver opens a new one.
    return large_ && !large_->closing() ? large_->findChild<LargeNote*>() : nullptr;
}

QVariantMap TextNote::handOver() const
{
    LargeNote* large = largeNote();
    const QTextCursor c = large ? large->field()->textCursor() : field()->textCursor();
    // The enlarged note scrolls in the area around its field, the small one in the field itself;
    // takeOver makes the same choice.
    const QScrollBar* bar = large ? large->scroll()->verticalScrollBar() : field()->verticalScrollBar();
    // Plain numbers instead of a cursor stay usable after this note is gone. Anchor and position
    // are kept apart so that a selection made backwards stays so.
    return {{QStringLiteral("large"), large != nullptr},
            {QStringLiteral("anchor"), c.anchor()},
            {QStringLiteral("position"), c.position()},
            {QStringLiteral("scroll"), bar->value()}};
}

void TextNote::takeOver(const QVariantMap& state)
{
    if (state.isEmpty()) return;
    if (state.value(QStringLiteral("large")).toBool() && !largeNote()) enlarge();
    auto place = [state](TextNote* note) {
        LargeNote* large = note->largeNote();
        QTextEdit* f = large ? static_cast<QTextEdit*>(large->field()) : note->field();
        // The count includes the closing paragraph mark, so the last valid position is one less: 3
        // for "abc", 0 for an empty note. A stored position of 10 in "abc" becomes 3 instead of
        // being refused.
        const int end = f->document()->characterCount() - 1;
        QTextCursor c(f->document());
        c.setPosition(std::clamp(state.value(QStringLiteral("anchor")).toInt(), 0, end));
        // The first call moved anchor and caret together; this one moves the caret alone and so
        // restores the selection.
        c.setPosition(std::clamp(state.value(QStringLiteral("position")).toInt(), 0, end), QTextCursor::KeepAnchor);
        f->setTextCursor(c);
        QScrollBar* bar = large ? large->scroll()->verticalScrollBar() : f->verticalScrollBar();
        // After the cursor, because setting that may scroll to the caret. The bar limits the value
        // to its range, which can be too short before the first layout; the second placing below
        // makes up for it.
        bar->setValue(state.value(QStringLiteral("scroll")).toInt());
    };
    place(this);
    // Again once the note (and the enlarged one) is laid out at its size.
    QTimer::singleShot(0, this, [self = QPointer<TextNote>(this), place] {
        if (self) guarded("note handover", [&] { place(self); });
    });
}

// ---- QuickBox -------------------------------------------------------------

namespace {
// A card 680 wide, the sheet's limit, turned by 1 degree moves its ends by 340 times sin 1°, about
// 5.9, which 6 just holds.
constexpr int kOverflow = 6; // room for the turned corners
constexpr int kDrop = 6;
} // namespace

QuickBox::QuickBox(TextNote* note, QWidget* parent) : QWidget(parent), note_(note)
{
    column_ = new QVBoxLayout(this);
    // The margins of cardMargins plus the padding inside the card, 20 at the sides and 18 above
    // and below. If those margins change, this has to follow.
    column_->setContentsMargins(kOverflow + 20, kOverflow + 18, kOverflow + 20, kOverflow + kDrop + 18);
    column_->setSpacing(0);
    auto* tabs = new QWidget(this);
    tabs->setObjectName(QStringLiteral("tabs"));
    // Two lines when the card is too narrow for both labels.
    auto* tl = new FlowLayout(tabs, 18, 6);
    // The tap only reports the wish; the tab changes when setTab is called. ModeLabel::tap already
    // runs these callbacks through guarded.
    edit_ = new ModeLabel(l10n().noteTabEdit(), [this] {
        if (onTab_) onTab_(QuickTab::text);
    });
    copyTab_ = new ModeLabel(l10n().noteTabCopy(), [this] {
        if (onTab_) onTab_(QuickTab::copy);
    });
    tl->addWidget(edit_);
    tl->addWidget(copyTab_);
    column_->addWidget(tabs);
    note_->setParent(this);
    column_->addWidget(note_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    showTab();
}

void QuickBox::setTab(QuickTab tab)
{
    if (tab == tab_) return;
    tab_ = tab;
    showTab();
}

void QuickBox::setDirty(bool dirty)
{
    if (dirty == dirty_) return;
    dirty_ = dirty;
    edit_->setDot(dirty_);
    // The card's shadow is yellow while dirty and violet otherwise.
    update();
}

void QuickBox::refresh()
{
    // Asks for the copy view again although the tab stays the same. The text tab needs nothing, as
    // its field shows the live document.
    if (tab_ == QuickTab::copy) showTab();
}

void QuickBox::showTab()
{
    const bool copy = tab_ == QuickTab::copy;
    edit_->setSelected(!copy);
    copyTab_->setSelected(copy);
    if (copy) {
        // The note stays alive with its text, caret, selection and scroll;
        // it only gives up focus and stops moving.
        QWidget* f = focusWidget();
        // Cleared before hide(), because Qt passes the focus of a widget being hidden on to
        // another one.
        if (f && (f == note_ || note_->isAncestorOf(f))) f->clearFocus();
        note_->setAnimated(false);
        note_->hide();
        QWidget* next = nullptr;
        // The callback gets the current view and may return it updated; the layout is then left as
        // it is. A null result removes the old view and leaves the space under the tabs empty.
        guarded("copy view", [&] { next = copyView_ ? copyView_(copy_) : nullptr; });
        if (next != copy_) {
            if (copy_) copy_->deleteLater();
            copy_ = next;
            // Index 1 is right below the tabs, ahead of the hidden note, which stays in the
            // column.
            if (copy_) column_->insertWidget(1, copy_);
        }
        if (copy_) copy_->show();
    } else {
        if (copy_) {
            copy_->hide();
            copy_->deleteLater();
            copy_ = nullptr;
        }
        note_->show();
        note_->setAnimated(true);
    }
    updateGeometry();
}

QColor QuickBox::shadowColor() const { return argb(dirty_ ? kYellow : kViolet); }

// 6 on each side for the turned corners and 6 more below for the shadow. NoteSheet adds these
// margins around the card and cardRect takes them off again, so both must use this one source.
QMargins QuickBox::cardMargins() { return QMargins(kOverflow, kOverflow, kOverflow, kOverflow + kDrop); }

QRectF QuickBox::cardRect() const { return QRectF(rect()).marginsRemoved(QMarginsF(cardMargins())); }

namespace {
constexpr qreal kTilt = -1;
constexpr qreal kCardRadius = 24;
} // namespace

QRect QuickBox::solidRect() const
{
    const QRectF box = cardRect();
    // Turned about its centre, an edge strays sin(tilt) of its half length.
    const qreal stray = std::abs(std::sin(qDegreesToRadians(kTilt))) * std::max(box.width(), box.height()) / 2;
    // Moves in past the round corners and the tilt, plus 1 for rounding. A card of 480 by 300
    // strays about 4.2, so the inset is 29 + 1 = 30 and the solid part 420 by 240. The sheet
    // leaves out its dimming there, so a larger rectangle would show gaps at the edges. A very
    // small card gives an empty one, which the sheet checks for.
    const int in = int(std::ceil(kCardRadius + stray)) + 1;
    return box.toAlignedRect().adjusted(in, in, -in, -in);
}

void QuickBox::paintEvent(QPaintEvent*)
{
    // The frame alone shows the tilt; the live editor inside stays upright.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = cardRect();
    // Turned about the centre, as solidRect assumes when it takes half the length for the stray.
    p.translate(box.center());
    p.rotate(kTilt);
    p.translate(-box.center());
    InkBox ink;
    ink.color = argb(kNight);
    ink.borderColor = argb(kNight);
    ink.shadowColor = shadowColor();
    ink.radius = kCardRadius;
    ink.borderWidth = 0;
    ink.drop = kDrop;
    ink.paint(p, box);
}

} // namespace kirro
