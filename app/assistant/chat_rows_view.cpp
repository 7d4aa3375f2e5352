/*
 * Draws and measures the rows of the conversation: a message with its photos, a reply with change
 * cards and a footer, and the row shown while a reply is pending. The message and reply rows place
 * their parts in one pass for a given width and remember that width and the height, so measuring
 * first and resizing to the same width afterwards costs one layout. Text is painted straight from
 * a document until the pointer, a press or an assistive tool needs it; a selectable text view then
 * takes over for good. State that changes later, such as an undone reply, goes into the existing
 * reply row, which drops its remembered width when its height may differ.
 */
#include "assistant/chat_rows_view.h"

#include "assistant/change_card_view.h"
#include "assistant/chat_look_view.h"
#include "assistant/chat_texts.h"
#include "assistant/kirro_avatar_view.h"
#include "base/guard.h"
#include "editor/thinking_view.h"
#include "kit/ui.h"
#include "kit/ui_widget.h"
#include "l10n/app_localizations.h"
#include "store/i18n.h"
#include "store/settings.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QApplication>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTextBlock>
#include <cmath>
#include <memory>

namespace kirro {

using namespace chat_look;

namespace {

const char* const kUndoArrow = R"(<path d="M9 14 4 9l5-5"/><path d="M4 9h11a5 5 0 0 1 0 10h-3"/>)";

constexpr QRgb kGrey = 0xFF8E88A8;

} // namespace

// A transparent, frameless view that lies over the bubble its row paints. It has no scroll bars
// and does not size itself, so the owner has to give it the full height measured for its width.
BubbleText::BubbleText(const QString& text, QColor color, QWidget* parent) : QTextEdit(parent)
{
    setReadOnly(true);
    setAcceptRichText(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    // Click focus keeps the text out of the Tab order while still allowing keyboard selection
    // after a click.
    setFocusPolicy(Qt::ClickFocus);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    viewport()->setCursor(Qt::IBeamCursor);
    setFont(bubbleStyle().font());
    QPalette pal = palette();
    pal.setColor(QPalette::Text, color);
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Window, Qt::transparent);
    setPalette(pal);
    fill(document(), text);
    moveCursor(QTextCursor::Start); // where setting the text would leave it
}

// Shared by the view and the label that paints without one, so both break the text into the same
// lines. With no document margin, the text width is the whole width of the widget.
void BubbleText::fill(QTextDocument* doc, const QString& text)
{
    doc->setDocumentMargin(0);
    doc->setUndoRedoEnabled(false);
    // Every line the same height, as the text style asks, however the
    // fallback fonts of the line measure. Set before the text goes in, so
    // the document is laid out once.
    QTextBlockFormat f;
    f.setLineHeight(lineHeight(), QTextBlockFormat::FixedHeight);
    QTextCursor c(doc);
    c.setBlockFormat(f);
    c.insertText(text);
}

qreal BubbleText::lineHeight()
{
    TextStyle s = bubbleStyle();
    s.height = 1.35;
    return s.lineHeight();
}

// Setting the width lays the document out again, so an unchanged width is left alone. The height
// is rounded up, 40.2 to 41, so the last line is not cut.
int BubbleText::heightAt(QTextDocument* doc, int width)
{
    if (doc->textWidth() != width) doc->setTextWidth(width);
    return int(std::ceil(doc->size().height()));
}

int BubbleText::heightForWidth(int width) const { return heightAt(document(), width); }

// ---- BubbleLabel ----------------------------------------------------------------

BubbleLabel::BubbleLabel(const QString& text, QColor color, QWidget* parent)
    : QWidget(parent), text_(text), color_(color), doc_(new QTextDocument(this))
{
    setCursor(Qt::IBeamCursor);
    setFont(bubbleStyle().font());
    // As the view sets up its own document.
    doc_->setDefaultFont(font());
    // This is also the wrap mode a QTextEdit starts with, so lines do not move when the view takes
    // over. A word longer than the bubble breaks inside instead of running past the edge.
    QTextOption o = doc_->defaultTextOption();
    o.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    doc_->setDefaultTextOption(o);
    BubbleText::fill(doc_, text);
    // Assistive tools read and walk the text in its view: they get it at once.
    if (QAccessible::isActive()) view();
}

BubbleLabel::~BubbleLabel() = default;

// The width the text takes without wrapping, taken from its longest line and measured once; a
// negative value means not measured yet. A longest line of 100.3 gives 101 + 2 = 103.
qreal BubbleLabel::natural() const
{
    // The text never changes once made.
    if (natural_ < 0) {
        const QFontMetricsF fm(font());
        qreal w = 0;
        for (const QString& l : text_.split(u'\n')) w = std::max(w, fm.horizontalAdvance(l));
        natural_ = std::ceil(w) + 2;
    }
    return natural_;
}

int BubbleLabel::measure(int width) { return BubbleText::heightAt(doc_, width); }

// Makes the view on first need and keeps it, so a selection lasts. It gets its geometry here
// because no resize of the label need follow, and the repaint clears the text the label had drawn
// underneath.
BubbleText* BubbleLabel::view()
{
    if (!view_) {
        view_ = new BubbleText(text_, color_, this);
        view_->setGeometry(rect());
        // A child made after its parent is on screen stays hidden until it is shown; made earlier,
        // it appears together with the parent.
        if (isVisible()) view_->show();
        update();
    }
    return view_;
}

bool BubbleLabel::holdsSelection() const { return view_ && view_->textCursor().hasSelection(); }

bool BubbleLabel::event(QEvent* e)
{
    switch (e->type()) {
    case QEvent::Enter:
        // Over the text the view is made, so the press lands on it.
        guarded("bubble text", [this] { view(); });
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::ContextMenu: {
        // A press that came without the pointer passing over first (touch,
        // a pen) goes on to the view, and so does the rest of its gesture.
        if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::ContextMenu)
            guarded("bubble text", [this] { view(); });
        // A move, release or double click does not make the view; without one it takes the
        // ordinary widget path.
        if (!view_) break;
        // The click focus Qt gives the widget under a press, given to the view.
        if (e->type() == QEvent::MouseButtonPress && e->spontaneous()) view_->setFocus(Qt::MouseFocusReason);
        // The view fills the label, so the positions in the event hold for both. The copy leaves
        // the original with Qt, and its accepted state is carried back so that an event the view
        // ignored can still go on to the parent.
        std::unique_ptr<QEvent> copy(e->clone());
        QApplication::sendEvent(view_->viewport(), copy.get());
        e->setAccepted(copy->isAccepted());
        return true;
    }
    default: break;
    }
    return QWidget::event(e);
}

// The view has to cover the label exactly, or forwarded positions would hit the wrong text.
void BubbleLabel::resizeEvent(QResizeEvent*)
{
    if (view_) view_->setGeometry(rect());
}

void BubbleLabel::paintEvent(QPaintEvent* e)
{
    // Once made, the view paints the text.
    if (view_) return;
    QPainter p(this);
    p.setClipRect(e->rect(), Qt::IntersectClip);
    QAbstractTextDocumentLayout::PaintContext ctx;
    // The document holds no colour of its own; the layout takes it from the palette's text entry.
    ctx.palette = palette();
    ctx.palette.setColor(QPalette::Text, color_);
    ctx.clip = e->rect();
    doc_->documentLayout()->draw(&p, ctx);
}

// ---- UndoLink -------------------------------------------------------------------

namespace {
TextStyle undoStyle() { return t(12, 800, argb(palette::deepViolet)); }
} // namespace

UndoLink::UndoLink(std::function<void()> onTap, QWidget* parent) : QWidget(parent), onTap_(std::move(onTap))
{
    markButton(this);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setToolTip(tooltipText(l10n().chatUndoTooltip()));
    setSpokenName(this, l10n().chatUndo());
    setAccessibleDescription(l10n().chatUndoTooltip());
    setFixedSize(sizeHint());
}

// Left margin 4, arrow 13, gap 3, the text and right margin 4: a text 30 wide gives 54. Painting
// uses the same numbers, which is why the text starts at 20.
QSize UndoLink::sizeHint() const
{
    const QSizeF s = measureText(l10n().chatUndo(), undoStyle());
    return QSize(int(std::ceil(4 + 13 + 3 + s.width() + 4)), 20);
}

void UndoLink::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintSvg(p, QString::fromLatin1(kUndoArrow), 2.6, argb(palette::deepViolet), QRectF(4, 3.5, 13, 13));
    paintText(p, QRectF(20, 0, width() - 20, height()), l10n().chatUndo(), undoStyle());
    if (hasFocus()) paintFocusRing(p, QRectF(rect()), 6);
}

// A plain widget ignores a press and it would pass to the parent; accepting it brings the release
// here.
void UndoLink::mousePressEvent(QMouseEvent* e) { e->accept(); }

// Acts on release, and only inside the link, so dragging off before letting go cancels.
void UndoLink::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap_) guarded("undo", onTap_);
}

// Keys that do not activate the link go to the base class, which lets them travel up to the panel,
// where Escape closes it.
void UndoLink::keyPressEvent(QKeyEvent* e)
{
    if (activates(e) && onTap_) guarded("undo", onTap_);
    else QWidget::keyPressEvent(e);
}

// ---- rows ---------------------------------------------------------------------

namespace {

// The drop falls below the given rectangle, so rows add kBubbleDrop to their height after a
// bubble.
void paintBubble(QPainter& p, const QRectF& r, QColor fill)
{
    InkBox b;
    b.color = fill;
    b.radius = 18;
    b.borderWidth = 2;
    b.drop = kBubbleDrop;
    b.paint(p, r);
}

} // namespace

ThinkingRow::ThinkingRow(const Settings* settings, QWidget* parent) : ChatRow(parent)
{
    avatar_ = new KirroAvatar(settings, 32, 2, std::nullopt, std::nullopt, this);
    dots_ = new Thinking(this);
    avatar_->move(0, 0);
    // Dots start 8 right of the avatar and are centred on its 32: dots 20 high sit at 6.
    dots_->move(40, int((32 - dots_->height()) / 2));
}

int ThinkingRow::rowHeight(int) { return std::max(32, dots_->height()); }

// Photos are decoded once here, and measuring and painting reuse the images. A message with photos
// alone gets no label and so no bubble.
UserBubble::UserBubble(const ChatMessage& row, qreal windowWidth, QWidget* parent)
    : ChatRow(parent), windowWidth_(windowWidth)
{
    for (const Photo& ph : row.photos) photos_ << decoded(ph);
    if (!row.text.isEmpty()) label_ = new BubbleLabel(row.text, Qt::white, this);
    setSpokenName(this, row.text);
}

bool UserBubble::holdsSelection() const { return label_ && label_->holdsSelection(); }

QString UserBubble::text() const { return label_ ? label_->text() : QString(); }

int UserBubble::rowHeight(int width)
{
    if (width != cachedWidth_) place(width);
    return cachedHeight_;
}

// Stacks the photos and then the bubble, all against the right edge. In a row 400 wide with a
// window of 500, maxW is 375; a 400 by 300 photo becomes 180 by 135 at x 220, and the next item
// starts at 141.
void UserBubble::place(int width)
{
    cachedWidth_ = width;
    const qreal maxW = std::min<qreal>(width, 0.75 * windowWidth_);
    qreal y = 0;
    photoRects_.clear();
    for (const QImage& img : photos_) {
        const qreal w = std::min<qreal>(180, maxW);
        // An image that could not be decoded gets a square place, which also avoids dividing by a
        // zero width.
        const qreal h = img.isNull() || img.width() == 0 ? w : w * img.height() / img.width();
        photoRects_ << QRectF(width - w, y, w, h);
        y += h + 6;
    }
    if (label_) {
        // A short text keeps its natural width and a long one wraps at the limit, less the padding
        // on both sides.
        const qreal textW = std::min(label_->natural(), maxW - 2 * kBubblePadX);
        const int textH = label_->measure(int(textW));
        const qreal bw = textW + 2 * kBubblePadX;
        bubble_ = QRectF(width - bw, y, bw, textH + 2 * kBubblePadY);
        label_->setGeometry(QRectF(bubble_.left() + kBubblePadX, y + kBubblePadY, textW, textH).toRect());
        y += bubble_.height() + kBubbleDrop;
    } else if (!photos_.isEmpty()) {
        // Takes back the gap after the last photo, as no bubble follows it.
        y -= 6;
    }
    cachedHeight_ = int(std::ceil(y));
}

// The list measured the row at this width before placing it: laying the
// text out again would give the same.
void UserBubble::resizeEvent(QResizeEvent*)
{
    if (width() != cachedWidth_) place(width());
}

void UserBubble::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Until the row has been placed there are no rectangles, and no photo is drawn.
    for (qsizetype i = 0; i < photos_.size() && i < photoRects_.size(); ++i) {
        p.save();
        p.setClipPath(RRect{photoRects_[i], 16}.path());
        // The lilac shows where there is no image or where the image is transparent.
        p.fillRect(photoRects_[i], argb(palette::lilac));
        if (!photos_[i].isNull()) p.drawImage(photoRects_[i], photos_[i]);
        p.restore();
    }
    if (label_) paintBubble(p, bubble_, argb(palette::violet));
}

ReplyRow::ReplyRow(const ChatMessage& row, const Settings* settings, qreal windowWidth, QWidget* parent)
    : ChatRow(parent), isError_(row.isError), took_(row.took), undone_(row.undone), windowWidth_(windowWidth)
{
    avatar_ = new KirroAvatar(settings, 32, 2, std::nullopt, std::nullopt, this);
    if (!row.text.isEmpty())
        label_ = new BubbleLabel(row.text, isError_ ? argb(kWarn) : argb(palette::ink), this);
    for (const Change& c : row.changes) cards_ << new ChangeCard(c, row.undone, this);
    footer_ = new QWidget(this);
    auto* f = new QHBoxLayout(footer_);
    f->setContentsMargins(0, 0, 0, 0);
    f->setSpacing(0);
    footerText_ = new TextLabel(QString(), t(12, 700, argb(kGrey)), footer_);
    footerText_->setFit(Fit::elide);
    undoLink_ = new UndoLink({}, footer_);
    f->addWidget(footerText_);
    f->addWidget(undoLink_);
    f->addStretch(1);
    setSpokenName(this, row.text);
    // Placing the row tests whether the footer is hidden, so that has to be settled before the
    // first measurement.
    restyleFooter();
}

bool ReplyRow::holdsSelection() const { return label_ && label_->holdsSelection(); }

QString ReplyRow::text() const { return label_ ? label_->text() : QString(); }

QString ReplyRow::footerText() const
{
    QString s = footerText_->text();
    if (hasUndo()) s += l10n().chatUndo();
    return s;
}

// Brings the row up to date with its message; an empty onUndo means undo is not offered. The
// action is replaced even when nothing visible changed, because two functions cannot be compared
// and the old one could be stale.
void ReplyRow::set(bool undone, const QList<QDate>& kept, std::function<void()> onUndo)
{
    const bool undo = bool(onUndo);
    undoLink_->setOnTap(std::move(onUndo));
    if (undone == undone_ && undo == hasUndo_ && kept == kept_) return;
    const bool restyled = undone != undone_;
    // Asks for the hidden flag and not for visibility, which is also false while a parent is not
    // shown. This is the state before restyling, compared with the one after it below.
    const bool footer = footer_->isHidden();
    undone_ = undone;
    hasUndo_ = undo;
    kept_ = kept;
    for (ChangeCard* c : cards_) c->setUndone(undone);
    restyleFooter();
    // The footer's own layout follows its texts; the row is measured again
    // only when the cards or the footer's place can have changed.
    if (restyled || footer != footer_->isHidden()) cachedWidth_ = -1;
}

// Joins the parts that apply with a dot between them: the time taken, the undone note, then the
// days that were kept. When the link follows some text, a closing dot separates the two. With no
// part and no undo the footer is hidden and takes no room.
void ReplyRow::restyleFooter()
{
    QString s;
    if (took_) s = tookText(*took_);
    auto part = [&s](const QString& text) {
        if (!s.isEmpty()) s += QStringLiteral("  ·  ");
        s += text;
    };
    if (undone_) part(l10n().chatUndone());
    if (!kept_.isEmpty()) {
        QStringList days;
        // One moment for all the days, so their wording agrees even if midnight passes during the
        // loop.
        const QDateTime at = now();
        for (const QDate& d : kept_) days << dayText(d, at);
        part(l10n().chatUndoKept(days.join(QStringLiteral(", "))));
    }
    if (!undone_ && hasUndo_ && !s.isEmpty()) s += QStringLiteral("  ·");
    footerText_->setText(s);
    // Hiding the focused link would send the focus on to whatever Qt finds
    // next, maybe out of the panel; the row keeps it, so Escape still closes.
    const bool link = !undone_ && hasUndo_;
    if (!link && undoLink_->hasFocus()) setFocus(Qt::OtherFocusReason);
    undoLink_->setVisible(link);
    footer_->setVisible(took_ || undone_ || hasUndo_ || !kept_.isEmpty());
}

int ReplyRow::rowHeight(int width)
{
    if (width != cachedWidth_) place(width);
    return cachedHeight_;
}

// Stacks bubble, cards and footer in a column right of the avatar. For a row 400 wide, a window of
// 500 gives min(360, 385) = 360, and one of 300 gives min(360, 215) = 215. The floor of 60 keeps
// the column usable in a very narrow row.
void ReplyRow::place(int width)
{
    cachedWidth_ = width;
    const qreal colX = 40;
    const qreal colW = std::max<qreal>(60, std::min<qreal>(width - colX, 0.85 * windowWidth_ - 40));
    qreal y = 0;
    if (label_) {
        const qreal textW = std::min(label_->natural(), colW - 2 * kBubblePadX);
        const int textH = label_->measure(int(textW));
        bubble_ = QRectF(colX, 0, textW + 2 * kBubblePadX, textH + 2 * kBubblePadY);
        label_->setGeometry(QRectF(colX + kBubblePadX, kBubblePadY, textW, textH).toRect());
        y = bubble_.height() + kBubbleDrop;
    }
    for (ChangeCard* c : cards_) {
        // The gap goes between blocks only; a first card without text above it starts at the top.
        if (y > 0) y += 8;
        const int h = c->heightForWidth(int(colW));
        c->setGeometry(int(colX), int(y), int(colW), h);
        y += h;
    }
    if (!footer_->isHidden()) {
        // A footer alone starts at 8 and ends at 28, within the avatar's height.
        y += y > 0 ? 6 : 8;
        footer_->setGeometry(int(colX), int(y), int(colW), 20);
        y += 20;
    }
    // The row is at least as high as the avatar, even for a single short line.
    cachedHeight_ = int(std::ceil(std::max<qreal>(y, 32)));
}

// After a change has set the remembered width to -1, no real width matches it, so the next resize
// or measurement places everything again.
void ReplyRow::resizeEvent(QResizeEvent*)
{
    if (width() != cachedWidth_) place(width());
}

void ReplyRow::paintEvent(QPaintEvent*)
{
    // Cards and footer are child widgets that paint themselves; only the bubble behind the text is
    // drawn here.
    if (!label_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintBubble(p, bubble_, isError_ ? argb(palette::peach) : QColor(Qt::white));
}

} // namespace kirro
