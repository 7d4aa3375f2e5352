#include "assistant/chat_panel_view.h"

#include "assistant/change_card_view.h"
#include "assistant/chat_texts.h"
#include "assistant/kirro_avatar_view.h"
#include "base/ai_error.h"
#include "base/clock.h"
#include "base/guard.h"
#include "editor/thinking_view.h"
#include "kit/ui.h"
#include "kit/ui_widget.h"
#include "l10n/app_localizations.h"
#include "store/i18n.h"
#include "store/settings.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace kirro {

namespace {

const char* const kCamera =
    R"(<path d="M4 8h3l2-3h6l2 3h3a1 1 0 0 1 1 1v10a1 1 0 0 1-1 1H4a1 1 0 0 1-1-1V9a1 1 0 0 1 1-1Z"/><circle cx="12" cy="13.5" r="3.5"/>)";
const char* const kPencil = R"(<path d="M12 20h9M16.5 3.5a2.1 2.1 0 0 1 3 3L7 19l-4 1 1-4Z"/>)";
const char* const kCross = R"(<path d="M18 6 6 18M6 6l12 12"/>)";
const char* const kArrowUp = R"(<path d="M12 19V5M5 12l7-7 7 7"/>)";
const char* const kUndoArrow = R"(<path d="M9 14 4 9l5-5"/><path d="M4 9h11a5 5 0 0 1 0 10h-3"/>)";

constexpr QRgb kWarn = 0xFF8A3300;
constexpr QRgb kPale = 0xFFD6D0EC;
constexpr QRgb kGrey = 0xFF8E88A8;
constexpr int kHeaderHeight = 66;
constexpr int kSide = 16;
constexpr qreal kFieldLine = 22; // 16 x 1.375

bool activates(const QKeyEvent* e)
{
    return (e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
        && e->modifiers() == Qt::NoModifier;
}

void paintSvg(QPainter& p, const QString& markup, qreal stroke, QColor color, const QRectF& box)
{
    paintStrokeIcon(p, markup, stroke, color, box);
}

QImage decoded(const Photo& photo)
{
    QImage img;
    img.loadFromData(photo.bytes);
    return img;
}

QWidget* transparent(QWidget* w)
{
    w->setAutoFillBackground(false);
    return w;
}

QScrollArea* scrollArea(QWidget* parent)
{
    auto* area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->viewport()->setAutoFillBackground(false);
    area->setAutoFillBackground(false);
    return area;
}

} // namespace

// ---- bubble text --------------------------------------------------------------

namespace {
TextStyle bubbleStyle() { return t(15, 600); }
} // namespace

BubbleText::BubbleText(const QString& text, QColor color, QWidget* parent) : QTextEdit(parent)
{
    setReadOnly(true);
    setAcceptRichText(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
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
    document()->setDocumentMargin(0);
    document()->setUndoRedoEnabled(false);
    setPlainText(text);
    // Every line the same height, as the text style asks, however the
    // fallback fonts of the line measure.
    QTextBlockFormat f;
    f.setLineHeight(lineHeight(), QTextBlockFormat::FixedHeight);
    QTextCursor c(document());
    c.select(QTextCursor::Document);
    c.mergeBlockFormat(f);
}

qreal BubbleText::lineHeight()
{
    TextStyle s = bubbleStyle();
    s.height = 1.35;
    return s.lineHeight();
}

qreal BubbleText::natural() const
{
    const QFontMetricsF fm(font());
    qreal w = 0;
    for (const QString& l : text().split(u'\n')) w = std::max(w, fm.horizontalAdvance(l));
    return std::ceil(w) + 2;
}

int BubbleText::heightForWidth(int width) const
{
    QTextDocument* d = document();
    if (d->textWidth() != width) d->setTextWidth(width);
    return int(std::ceil(d->size().height()));
}

// ---- ComposerField --------------------------------------------------------------

ComposerField::ComposerField(QWidget* parent) : QTextEdit(parent), controller_(new TextController(QString(), this))
{
    setDocument(controller_->document());
    controller_->document()->setDocumentMargin(0);
    controller_->setLineHeight(kFieldLine);
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setTabChangesFocus(true);
    setCursorWidth(0);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_InputMethodEnabled);
    setFont(t(16, 600).font());
    QPalette pal = palette();
    pal.setColor(QPalette::Text, argb(palette::ink));
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Window, Qt::transparent);
    pal.setColor(QPalette::PlaceholderText, argb(0xFFB9B3D1));
    setPalette(pal);
    setPlaceholderText(l10n().chatMessageHint());
    // The hint is gone once something is typed; the name stays.
    setSpokenName(this, l10n().chatMessageHint());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(controller_, &TextController::textChanged, this, [this] {
        updateGeometry();
        setFixedHeight(sizeHint().height());
    });
    setFixedHeight(sizeHint().height());
}

void ComposerField::setText(const QString& text)
{
    if (composing(controller_) || text == controller_->text()) return;
    controller_->setText(text);
}

int ComposerField::lines() const
{
    const qreal h = document()->documentLayout()->documentSize().height();
    return std::clamp(int(std::lround(h / kFieldLine)), 1, 6);
}

QSize ComposerField::sizeHint() const { return QSize(200, int(std::ceil(lines() * kFieldLine))); }
QSize ComposerField::minimumSizeHint() const { return QSize(40, int(std::ceil(kFieldLine))); }

void ComposerField::resizeEvent(QResizeEvent* e)
{
    QTextEdit::resizeEvent(e);
    document()->setTextWidth(viewport()->width());
    const int h = sizeHint().height();
    if (h != height()) setFixedHeight(h);
}

void ComposerField::keyPressEvent(QKeyEvent* e)
{
    if (keyHandler_) {
        bool handled = false;
        guarded("chat key", [&] { handled = keyHandler_(e); });
        if (handled) {
            e->accept();
            return;
        }
    }
    QTextEdit::keyPressEvent(e);
}

void ComposerField::inputMethodEvent(QInputMethodEvent* e)
{
    const int at = textCursor().selectionStart();
    QTextEdit::inputMethodEvent(e);
    const int len = int(e->preeditString().size());
    controller_->setComposingRange(len > 0 ? ComposingRange{at, at + len} : ComposingRange{});
}

void ComposerField::paintEvent(QPaintEvent* e)
{
    QTextEdit::paintEvent(e);
    // Qt draws the caret in the text colour; this one is violet.
    if (!hasFocus()) return;
    QPainter p(viewport());
    const QRect c = cursorRect();
    p.fillRect(QRect(c.left(), c.top(), 2, c.height()), argb(palette::violet));
}

// ---- PhotoThumb -----------------------------------------------------------------

namespace {
class RemoveBadge : public QWidget {
public:
    RemoveBadge(std::function<void()> onTap, QWidget* parent) : QWidget(parent), onTap_(std::move(onTap))
    {
        markButton(this);
        setSpokenName(this, l10n().chatRemovePhoto());
        setFixedSize(22, 22);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(argb(palette::ink));
        p.drawEllipse(QRectF(0, 0, 22, 22));
        paintSvg(p, QString::fromLatin1(kCross), 3, Qt::white, QRectF(5, 5, 12, 12));
        if (hasFocus()) paintFocusRing(p, QRectF(rect()), 11);
    }
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) tap();
    }
    void keyPressEvent(QKeyEvent* e) override
    {
        if (activates(e)) tap();
        else QWidget::keyPressEvent(e);
    }
    void focusInEvent(QFocusEvent*) override { update(); }
    void focusOutEvent(QFocusEvent*) override { update(); }

private:
    void tap()
    {
        // The thumbnail goes away with this badge: run after the event.
        auto f = onTap_;
        QTimer::singleShot(0, parentWidget(), [f] { guarded("remove photo", f); });
    }
    std::function<void()> onTap_;
};
} // namespace

PhotoThumb::PhotoThumb(const QImage& image, std::function<void()> onRemove, QWidget* parent)
    : QWidget(parent), image_(image)
{
    setFixedSize(70, 70);
    badge_ = new RemoveBadge(std::move(onRemove), this);
    badge_->move(70 - 22, 0);
}

void PhotoThumb::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box(0, 6, 64, 64);
    const QPainterPath clip = RRect{box, 10}.path();
    p.fillPath(clip, argb(palette::lilac));
    if (image_.isNull()) return;
    // Cropped to the square: the shorter side fills it.
    const qreal s = std::max(64.0 / image_.width(), 64.0 / image_.height());
    const QSizeF shown = QSizeF(image_.size()) * s;
    p.setClipPath(clip);
    p.drawImage(QRectF(box.center() - QPointF(shown.width() / 2, shown.height() / 2), shown), image_);
}

// ---- SendButton -----------------------------------------------------------------

SendButton::SendButton(std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), onTap_(std::move(onTap)), fill_({}, 150)
{
    markButton(this);
    setFixedSize(36, 36);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setToolTip(tooltipText(l10n().chatSendEnter()));
    setSpokenName(this, l10n().chatSendEnter());
    fill_.setOnFrame([this] { update(); });
    fill_.value(argb(kPale));
}

void SendButton::setReady(bool ready)
{
    if (ready == ready_) return;
    ready_ = ready;
    update();
}

QColor SendButton::fill() const { return ready_ ? argb(palette::violet) : argb(kPale); }

void SendButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fill_.value(fill()));
    p.drawEllipse(QRectF(0, 0, 36, 36));
    paintSvg(p, QString::fromLatin1(kArrowUp), 3, Qt::white, QRectF(9, 9, 18, 18));
    if (hasFocus()) paintFocusRing(p, QRectF(rect()), 18);
}

void SendButton::mousePressEvent(QMouseEvent* e) { e->accept(); }

void SendButton::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap_) guarded("send", onTap_);
}

void SendButton::keyPressEvent(QKeyEvent* e)
{
    if (activates(e) && onTap_) guarded("send", onTap_);
    else QWidget::keyPressEvent(e);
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

void UndoLink::mousePressEvent(QMouseEvent* e) { e->accept(); }

void UndoLink::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap_) guarded("undo", onTap_);
}

void UndoLink::keyPressEvent(QKeyEvent* e)
{
    if (activates(e) && onTap_) guarded("undo", onTap_);
    else QWidget::keyPressEvent(e);
}

// ---- rows ---------------------------------------------------------------------

namespace {
constexpr qreal kBubblePadX = 14;
constexpr qreal kBubblePadY = 9;
constexpr qreal kBubbleDrop = 3;

void paintBubble(QPainter& p, const QRectF& r, QColor fill)
{
    InkBox b;
    b.color = fill;
    b.radius = 18;
    b.borderWidth = 2;
    b.drop = kBubbleDrop;
    b.paint(p, r);
}

class ThinkingRow : public ChatRow {
public:
    ThinkingRow(const Settings* settings, QWidget* parent) : ChatRow(parent)
    {
        avatar_ = new KirroAvatar(settings, 32, 2, std::nullopt, std::nullopt, this);
        dots_ = new Thinking(this);
        avatar_->move(0, 0);
        dots_->move(40, int((32 - dots_->height()) / 2));
    }
    int rowHeight(int) override { return std::max(32, dots_->height()); }

private:
    KirroAvatar* avatar_;
    Thinking* dots_;
};
} // namespace

UserBubble::UserBubble(const ChatMessage& row, qreal windowWidth, QWidget* parent)
    : ChatRow(parent), windowWidth_(windowWidth)
{
    for (const Photo& ph : row.photos) photos_ << decoded(ph);
    if (!row.text.isEmpty()) label_ = new BubbleText(row.text, Qt::white, this);
    setSpokenName(this, row.text);
}

bool UserBubble::holdsSelection() const { return label_ && label_->textCursor().hasSelection(); }

QString UserBubble::text() const { return label_ ? label_->text() : QString(); }

int UserBubble::rowHeight(int width)
{
    if (width != cachedWidth_) place(width);
    return cachedHeight_;
}

void UserBubble::place(int width)
{
    cachedWidth_ = width;
    const qreal maxW = std::min<qreal>(width, 0.75 * windowWidth_);
    qreal y = 0;
    photoRects_.clear();
    for (const QImage& img : photos_) {
        const qreal w = std::min<qreal>(180, maxW);
        const qreal h = img.isNull() || img.width() == 0 ? w : w * img.height() / img.width();
        photoRects_ << QRectF(width - w, y, w, h);
        y += h + 6;
    }
    if (label_) {
        const qreal textW = std::min(label_->natural(), maxW - 2 * kBubblePadX);
        const int textH = label_->heightForWidth(int(textW));
        const qreal bw = textW + 2 * kBubblePadX;
        bubble_ = QRectF(width - bw, y, bw, textH + 2 * kBubblePadY);
        label_->setGeometry(QRectF(bubble_.left() + kBubblePadX, y + kBubblePadY, textW, textH).toRect());
        y += bubble_.height() + kBubbleDrop;
    } else if (!photos_.isEmpty()) {
        y -= 6;
    }
    cachedHeight_ = int(std::ceil(y));
}

void UserBubble::resizeEvent(QResizeEvent*) { place(width()); }

void UserBubble::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    for (qsizetype i = 0; i < photos_.size() && i < photoRects_.size(); ++i) {
        p.save();
        p.setClipPath(RRect{photoRects_[i], 16}.path());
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
        label_ = new BubbleText(row.text, isError_ ? argb(kWarn) : argb(palette::ink), this);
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
    restyleFooter();
}

bool ReplyRow::holdsSelection() const { return label_ && label_->textCursor().hasSelection(); }

QString ReplyRow::text() const { return label_ ? label_->text() : QString(); }

QString ReplyRow::footerText() const
{
    QString s = footerText_->text();
    if (hasUndo()) s += l10n().chatUndo();
    return s;
}

void ReplyRow::set(bool undone, const QList<QDate>& kept, std::function<void()> onUndo)
{
    const bool undo = bool(onUndo);
    undoLink_->setOnTap(std::move(onUndo));
    if (undone == undone_ && undo == hasUndo_ && kept == kept_) return;
    undone_ = undone;
    hasUndo_ = undo;
    kept_ = kept;
    for (ChangeCard* c : cards_) c->setUndone(undone);
    restyleFooter();
    cachedWidth_ = -1;
}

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

void ReplyRow::place(int width)
{
    cachedWidth_ = width;
    const qreal colX = 40;
    const qreal colW = std::max<qreal>(60, std::min<qreal>(width - colX, 0.85 * windowWidth_ - 40));
    qreal y = 0;
    if (label_) {
        const qreal textW = std::min(label_->natural(), colW - 2 * kBubblePadX);
        const int textH = label_->heightForWidth(int(textW));
        bubble_ = QRectF(colX, 0, textW + 2 * kBubblePadX, textH + 2 * kBubblePadY);
        label_->setGeometry(QRectF(colX + kBubblePadX, kBubblePadY, textW, textH).toRect());
        y = bubble_.height() + kBubbleDrop;
    }
    for (ChangeCard* c : cards_) {
        if (y > 0) y += 8;
        const int h = c->heightForWidth(int(colW));
        c->setGeometry(int(colX), int(y), int(colW), h);
        y += h;
    }
    if (!footer_->isHidden()) {
        y += y > 0 ? 6 : 8;
        footer_->setGeometry(int(colX), int(y), int(colW), 20);
        y += 20;
    }
    cachedHeight_ = int(std::ceil(std::max<qreal>(y, 32)));
}

void ReplyRow::resizeEvent(QResizeEvent*) { place(width()); }

void ReplyRow::paintEvent(QPaintEvent*)
{
    if (!label_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintBubble(p, bubble_, isError_ ? argb(palette::peach) : QColor(Qt::white));
}

// ---- ChatList -------------------------------------------------------------------

namespace {
// Rows this far beyond the view are made before they show.
constexpr int kOverscan = 250;
constexpr int kGap = 12;
} // namespace

ChatList::ChatList(Builder build, Estimate estimate, QWidget* parent)
    : QScrollArea(parent), build_(std::move(build)), estimate_(std::move(estimate))
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    canvas_ = new QWidget;
    setWidget(canvas_);
    // setWidget turns the background on; the card's lavender shows through.
    canvas_->setAutoFillBackground(false);
    viewport()->installEventFilter(this);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int v) { guarded("chat scroll", [this, v] { scrolled(v); }); });
}

void ChatList::setRows(int count, ChatRow* thinking)
{
    while (rows_.size() < count) rows_ << QPointer<ChatRow>();
    thinking_ = thinking;
}

void ChatList::reset()
{
    for (auto& w : rows_)
        if (w) {
            w->hide();
            w->deleteLater();
        }
    rows_.clear();
    known_.clear();
}

void ChatList::forget(int i)
{
    if (i >= 0 && i < known_.size() && !rows_[i]) known_[i] = -1;
}

ChatRow* ChatList::row(int i) const { return i >= 0 && i < rows_.size() ? rows_[i].data() : nullptr; }

int ChatList::built() const
{
    int n = 0;
    for (const auto& w : rows_) n += w ? 1 : 0;
    return n;
}

bool ChatList::eventFilter(QObject* o, QEvent* e)
{
    if (o == viewport() && e->type() == QEvent::Resize) {
        if (laying_) again_ = true;
        else guarded("chat layout", [this] { relayout(); });
    }
    return QScrollArea::eventFilter(o, e);
}

void ChatList::scrolled(int value)
{
    if (laying_) return;
    const int range = std::max(0, content_ - viewport()->height());
    fromBottom_ = std::clamp(range - value, 0, range);
    // Dragged to the top, the top stays in view while the rows above the
    // old view get their real heights.
    atTop_ = value == 0 && range > 0;
    relayout();
}

void ChatList::relayout(bool follow)
{
    if (laying_) return;
    laying_ = true;
    if (follow) {
        fromBottom_ = 0;
        atTop_ = false;
    }
    // A row in view keeps its place on screen while rows above or below it
    // change height or are made for the first time.
    QPointer<ChatRow> anchor;
    int anchorAt = 0;
    const int viewH = viewport()->height();
    const int value = verticalScrollBar()->value();
    if (!follow && !atTop_) {
        auto consider = [&](ChatRow* r) {
            if (anchor || !r || r->isHidden()) return;
            const QRect g = r->geometry();
            if (g.bottom() >= value && g.top() < value + viewH) {
                anchor = r;
                anchorAt = g.top() - value;
            }
        };
        for (const auto& r : std::as_const(rows_)) consider(r.data());
        consider(thinking_.data());
    }
    // Each pass that makes rows may change the heights; a few settle it.
    for (int pass = 0; pass < 8; ++pass) {
        again_ = false;
        const int before = fromBottom_;
        const bool made = place();
        const int range = std::max(0, content_ - viewport()->height());
        if (atTop_) fromBottom_ = range;
        else if (anchor) fromBottom_ = std::clamp(range - (anchor->geometry().top() - anchorAt), 0, range);
        if (!made && !again_ && fromBottom_ == before) break;
    }
    release();
    const int range = std::max(0, content_ - viewport()->height());
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, range);
    bar->setPageStep(viewport()->height());
    bar->setValue(range - std::min(fromBottom_, range));
    canvas_->move(0, -bar->value());
    laying_ = false;
    // The scroll bar came or went with the new range: once more at the new width.
    if (again_ && depth_ < 2) {
        ++depth_;
        relayout();
        --depth_;
    }
    again_ = false;
}

void ChatList::release()
{
    // Kept: a view's height beyond the made band on either side, so a
    // scroll back and forth does not make the same rows again and again.
    const int viewH = viewport()->height();
    if (viewH <= 0) return;
    const int canvasH = canvas_->height();
    const int lo = fromBottom_ - kOverscan - viewH, hi = fromBottom_ + 2 * viewH + kOverscan;
    QWidget* focus = QApplication::focusWidget();
    for (auto& r : rows_) {
        if (!r) continue;
        const int bottom = canvasH - r->geometry().bottom() - 1;
        const int top = bottom + r->height();
        if (top >= lo && bottom <= hi) continue;
        if (r->holdsSelection() || (focus && (r == focus || r->isAncestorOf(focus)))) continue;
        r->hide();
        r->deleteLater();
        r = nullptr;
    }
}

bool ChatList::place()
{
    const int viewH = viewport()->height();
    const int viewW = viewport()->width();
    const int w = std::max(1, viewW - 2 * kSide);
    if (w != knownWidth_) {
        known_.clear();
        knownWidth_ = w;
    }
    while (known_.size() < rows_.size()) known_ << -1;

    // Entries from the bottom: the thinking row, then the rows newest first.
    // pos is the distance of an entry's bottom edge from the content's bottom.
    const int lo = fromBottom_ - kOverscan, hi = fromBottom_ + viewH + kOverscan;
    struct Placed {
        ChatRow* w;
        int bottom;
        int height;
    };
    QList<Placed> placed;
    bool made = false;
    int pos = kGap;
    if (thinking_) {
        const int h = thinking_->rowHeight(w);
        placed << Placed{thinking_, pos, h};
        pos += h + kGap;
    }
    for (qsizetype i = rows_.size() - 1; i >= 0; --i) {
        ChatRow* r = rows_[i].data();
        int h = 0;
        if (!r) {
            if (known_[i] < 0) known_[i] = estimate_ ? estimate_(int(i), w) : 0;
            h = known_[i];
            if (viewH > 0 && pos + h >= lo && pos <= hi && build_) {
                r = build_(int(i), canvas_);
                rows_[i] = r;
                r->show();
                made = true;
            }
        }
        if (r) {
            h = r->rowHeight(w);
            known_[i] = h;
            placed << Placed{r, pos, h};
        }
        pos += h + kGap;
    }
    content_ = pos + top_;
    // Fewer rows than the view holds stay against the bottom.
    const int height = std::max(viewH, content_);
    if (canvas_->size() != QSize(viewW, height)) canvas_->resize(viewW, height);
    for (const Placed& p : placed) {
        const QRect g(kSide, height - p.bottom - p.height, w, p.height);
        if (p.w->geometry() != g) p.w->setGeometry(g);
    }
    return made;
}

// ---- ChatPanel ------------------------------------------------------------------

ChatPanel::ChatPanel(Chat* chat, std::function<void()> onClose, bool open, QWidget* parent)
    : QWidget(parent), chat_(chat), onClose_(std::move(onClose)), open_(open)
{
    picker_ = [](QWidget* panel, PhotoPicked done) { pickPhoto(panel->window(), std::move(done)); };
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    stack_ = new QStackedWidget(this);
    transparent(stack_);
    col->addWidget(stack_, 1);
    buildEmpty();
    list_ = new ChatList([this](int i, QWidget* parent) { return makeRow(i, parent); },
                         [this](int i, int width) { return guessRow(i, width); }, stack_);
    list_->setTopInset(kHeaderHeight - 12);
    stack_->addWidget(list_);
    thinking_ = new ThinkingRow(&chat_->settings(), list_->canvas());
    thinking_->hide();
    buildComposer();
    col->addWidget(composer_);
    buildHeader();

    connect(chat_, &Chat::changed, this, [this] { guarded("chat panel", [this] { refresh(); }); });
    refresh();
    focusPending_ = open_;
    if (open_) QTimer::singleShot(0, this, [p = QPointer<ChatPanel>(this)] { if (p) p->focusField(); });
}

ChatPanel::~ChatPanel() { list_->detach(); }

void ChatPanel::buildHeader()
{
    // The fade under the controls lets the conversation scroll beneath them.
    class Header : public QWidget {
    public:
        using QWidget::QWidget;

    protected:
        void paintEvent(QPaintEvent*) override
        {
            QPainter p(this);
            QLinearGradient g(0, 0, 0, height());
            QColor c = argb(palette::lavender);
            c.setAlphaF(0.96);
            g.setColorAt(0, c);
            c.setAlphaF(0.85);
            g.setColorAt(8.0 / 11.0, c);
            c.setAlphaF(0);
            g.setColorAt(1, c);
            p.fillRect(rect(), g);
        }
    };
    header_ = new Header(this);
    header_->setObjectName(QStringLiteral("chatHeader"));
    auto* row = new QHBoxLayout(header_);
    row->setContentsMargins(kSide, 10, 8, 12);
    row->setSpacing(10);
    headerAvatar_ = new KirroAvatar(&chat_->settings(), 36, 2);
    row->addWidget(headerAvatar_, 0, Qt::AlignVCenter);
    row->addSpacing(10);
    auto* title = new TextLabel(QStringLiteral("Kirro"), t(20, 800));
    row->addWidget(title, 1, Qt::AlignVCenter);
    newChat_ = new IconButton(QString::fromLatin1(kPencil), l10n().chatNewChat(), [this] { chat_->clear(); }, 20, 2.4);
    close_ = new IconButton(QString::fromLatin1(kCross), l10n().chatCloseEsc(), [this] { if (onClose_) onClose_(); }, 20, 2.4);
    row->setSpacing(0);
    row->addWidget(newChat_);
    row->addWidget(close_);
    placeHeader();
}

void ChatPanel::buildEmpty()
{
    emptyArea_ = scrollArea(stack_);
    empty_ = new QWidget;
    transparent(empty_);
    auto* col = new QVBoxLayout(empty_);
    col->setContentsMargins(kSide + 4, kHeaderHeight + 8, kSide + 4, 16);
    col->setSpacing(0);
    auto* intro = new TextLabel(l10n().chatEmptyIntro(), t(17, 700));
    intro->setFit(Fit::wrap);
    intro->setObjectName(QStringLiteral("intro"));
    col->addWidget(intro);
    col->addSpacing(6);
    auto* journal = new TextLabel(l10n().chatEmptyJournal(), captionStyle());
    journal->setFit(Fit::wrap);
    journal->setObjectName(QStringLiteral("journal"));
    col->addWidget(journal);
    col->addSpacing(16);
    const QString texts[] = {l10n().chatStarterLeftToEat(), l10n().chatStarterProteinWeek(),
                             l10n().chatStarterMoveTraining(), l10n().chatStarterLastMonday()};
    for (const QString& text : texts) {
        PressStyle st;
        st.fill = Qt::white;
        st.radius = 12;
        st.drop = 2;
        st.lift = 1;
        st.height = 38;
        st.padding = QMarginsF(12, 0, 12, 0);
        auto* label = new TextLabel(text, t(14, 700));
        auto* press = new Press(label, [this, text] { send(text); }, st);
        press->setFocusPolicy(Qt::StrongFocus);
        setSpokenName(press, text);
        starters_ << press;
        col->addWidget(press, 0, Qt::AlignLeft);
        col->addSpacing(8);
    }
    notReady_ = new TextLabel(QString(), t(14, 700, argb(kWarn)));
    notReady_->setFit(Fit::wrap);
    notReady_->setCursor(Qt::PointingHandCursor);
    notReady_->setFocusPolicy(Qt::TabFocus);
    notReady_->installEventFilter(this);
    col->addSpacing(6);
    col->addWidget(notReady_);
    col->addStretch(1);
    emptyArea_->setWidget(empty_);
    empty_->setAutoFillBackground(false);
    stack_->addWidget(emptyArea_);
}

bool ChatPanel::eventFilter(QObject* o, QEvent* e)
{
    if (o == notReady_ && onSettings_) {
        const bool click = e->type() == QEvent::MouseButtonRelease &&
                           static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton &&
                           notReady_->rect().contains(static_cast<QMouseEvent*>(e)->position().toPoint());
        bool key = false;
        if (e->type() == QEvent::KeyPress) {
            const int k = static_cast<QKeyEvent*>(e)->key();
            key = k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Space;
        }
        if (click || key) {
            guarded("chat settings link", onSettings_);
            return true;
        }
    }
    return QWidget::eventFilter(o, e);
}

void ChatPanel::buildComposer()
{
    composer_ = new QWidget(this);
    transparent(composer_);
    auto* col = new QVBoxLayout(composer_);
    col->setContentsMargins(12, 6, 12, 12);
    col->setSpacing(8);
    thumbRow_ = new QWidget(composer_);
    thumbRow_->hide();
    col->addWidget(thumbRow_);
    errorLabel_ = new TextLabel(QString(), t(13, 700, argb(kWarn)), composer_);
    errorLabel_->setFit(Fit::wrap);
    errorLabel_->hide();
    col->addWidget(errorLabel_);

    // The input box paints its own ink box behind its row.
    class InputBox : public QWidget {
    public:
        using QWidget::QWidget;

    protected:
        void paintEvent(QPaintEvent*) override
        {
            QPainter p(this);
            InkBox b;
            b.color = Qt::white;
            b.radius = 22;
            b.borderWidth = 2;
            b.drop = 3;
            b.paint(p, QRectF(0, 0, width(), height() - 3));
        }
    };
    inputBox_ = new InputBox(composer_);
    auto* row = new QHBoxLayout(inputBox_);
    row->setContentsMargins(4, 4, 6, 4 + 3);
    row->setSpacing(4);
    camera_ = new IconButton(QString::fromLatin1(kCamera), l10n().chatAddPhoto(), [this] { pick(); }, 26, 1.85);
    field_ = new ComposerField(inputBox_);
    field_->setKeyHandler([this](QKeyEvent* e) { return key(e); });
    sendButton_ = new SendButton([this] { send(); }, inputBox_);
    row->addWidget(camera_, 0, Qt::AlignBottom);
    auto* fieldBox = new QVBoxLayout;
    fieldBox->setContentsMargins(0, 11, 0, 11);
    fieldBox->addWidget(field_);
    row->addLayout(fieldBox, 1);
    auto* sendBox = new QVBoxLayout;
    sendBox->setContentsMargins(0, 0, 0, 4);
    sendBox->addWidget(sendButton_);
    row->addLayout(sendBox);
    row->setAlignment(sendBox, Qt::AlignBottom);
    col->addWidget(inputBox_);
    connect(field_->controller(), &TextController::textChanged, this, [this] { guarded("composer", [this] { syncComposer(); }); });
}

void ChatPanel::placeHeader()
{
    header_->setGeometry(0, 0, width(), kHeaderHeight);
    header_->raise();
}

void ChatPanel::resizeEvent(QResizeEvent*) { placeHeader(); }

void ChatPanel::setOpen(bool open)
{
    if (open == open_) return;
    open_ = open;
    focusPending_ = open_;
    if (open_) QTimer::singleShot(0, this, [p = QPointer<ChatPanel>(this)] { if (p) p->focusField(); });
}

void ChatPanel::focusField()
{
    // While the shell still moves a picture of the panel the field is not
    // shown; the shell calls again once the live panel is there.
    if (!open_ || !focusPending_ || !field_->isVisible()) return;
    focusPending_ = false;
    field_->setFocus(Qt::OtherFocusReason);
}

ChatRow* ChatPanel::rowWidget(int i) const { return list_->row(i); }

qreal ChatPanel::windowWidth() const { return window() ? window()->width() : 1280; }

std::function<void()> ChatPanel::undoAction(int i) const
{
    if (i != undo_) return {};
    return [c = QPointer<Chat>(chat_), i] { if (c) c->undo(i); };
}

ChatRow* ChatPanel::makeRow(int i, QWidget* parent)
{
    const ChatMessage& m = chat_->messages().at(i);
    if (m.fromUser) return new UserBubble(m, windowWidth(), parent);
    auto* reply = new ReplyRow(m, &chat_->settings(), windowWidth(), parent);
    reply->set(m.undone, m.keptDays, undoAction(i));
    return reply;
}

int ChatPanel::guessRow(int i, int width) const
{
    // Only the scroll bar sees a guess: a row is measured once it is made.
    const QList<ChatMessage>& rows = chat_->messages();
    if (i < 0 || i >= rows.size()) return 0;
    const ChatMessage& m = rows[i];
    const qreal ww = windowWidth();
    const qreal charW = bubbleStyle().size * 0.55;
    auto textHeight = [&](qreal maxW) {
        if (m.text.isEmpty()) return 0.0;
        const qreal inner = std::max<qreal>(40, maxW - 2 * kBubblePadX);
        int lines = 0;
        for (const QString& para : m.text.split(u'\n'))
            lines += std::max(1, int(std::ceil(para.size() * charW / inner)));
        return lines * BubbleText::lineHeight() + 2 * kBubblePadY + kBubbleDrop;
    };
    if (m.fromUser) {
        qreal h = textHeight(std::min<qreal>(width, 0.75 * ww));
        h += m.photos.size() * (180 * 0.75 + 6);
        return int(std::ceil(h));
    }
    const qreal colW = std::min<qreal>(width - 40, 0.85 * ww - 40);
    qreal h = textHeight(colW);
    for (const Change& c : m.changes) h += 8 + 62 + c.lines.size() * 22 + (c.before ? 22 : 0);
    if (m.took || m.undone || !m.changes.isEmpty() || !m.keptDays.isEmpty()) h += 26;
    return int(std::ceil(std::max<qreal>(h, 32)));
}

void ChatPanel::refresh()
{
    const QString language = currentLanguage().code;
    if (language != language_) {
        language_ = language;
        retranslate();
    }
    syncRows();
    syncComposer();
}

void ChatPanel::retranslate()
{
    const AppLocalizations& t = l10n();
    newChat_->setTooltip(t.chatNewChat());
    close_->setTooltip(t.chatCloseEsc());
    camera_->setTooltip(t.chatAddPhoto());
    sendButton_->setToolTip(tooltipText(t.chatSendEnter()));
    setSpokenName(sendButton_, t.chatSendEnter());
    field_->setPlaceholderText(t.chatMessageHint());
    setSpokenName(field_, t.chatMessageHint());
    empty_->findChild<TextLabel*>(QStringLiteral("intro"))->setText(t.chatEmptyIntro());
    empty_->findChild<TextLabel*>(QStringLiteral("journal"))->setText(t.chatEmptyJournal());
    const QString texts[] = {t.chatStarterLeftToEat(), t.chatStarterProteinWeek(), t.chatStarterMoveTraining(),
                             t.chatStarterLastMonday()};
    for (qsizetype i = 0; i < starters_.size(); ++i) {
        const QString text = texts[i];
        static_cast<TextLabel*>(starters_[i]->content())->setText(text);
        setSpokenName(starters_[i], text);
        starters_[i]->setOnTap([this, text] { send(text); });
        starters_[i]->updateGeometry();
    }
    for (PhotoThumb* th : thumbs_) th->badge()->setAccessibleName(t.chatRemovePhoto());
    // Rows carry words of the old language (cards, footers): they are made again.
    builtGeneration_ = ~chat_->generation();
}

void ChatPanel::syncRows()
{
    const QList<ChatMessage>& rows = chat_->messages();
    const bool busy = chat_->busy();
    const bool empty = rows.isEmpty() && !busy;
    stack_->setCurrentWidget(empty ? static_cast<QWidget*>(emptyArea_) : list_);
    newChat_->setVisible(!rows.isEmpty() && !busy);
    const auto notReady = chat_->settings().notReady();
    notReady_->setText(notReady.value_or(QString()));
    notReady_->setVisible(notReady.has_value());

    // Rows only grow within one chat; another chat starts the list over.
    if (builtGeneration_ != chat_->generation() || rows.size() < list_->count()) {
        list_->reset();
        shown_.clear();
        builtGeneration_ = chat_->generation();
    }
    const bool added = rows.size() > list_->count();
    undo_ = undoRow(rows);
    list_->setRows(int(rows.size()), busy ? thinking_ : nullptr);
    shown_.resize(rows.size(), 0);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const int state = (rows[i].undone ? 1 : 0) | (i == undo_ ? 2 : 0) | (rows[i].keptDays.isEmpty() ? 0 : 4);
        if (auto* reply = qobject_cast<ReplyRow*>(list_->row(int(i))))
            reply->set(rows[i].undone, rows[i].keptDays, undoAction(int(i)));
        else if (state != shown_[i]) list_->forget(int(i));
        shown_[i] = state;
    }
    thinking_->setVisible(busy);
    if (!announcer_) {
        announcer_ = new Announcer(this);
        announcer_->show();
    }
    if (heard_ < 0 || heardGeneration_ != chat_->generation() || heard_ > rows.size()) {
        heard_ = rows.size();
        heardGeneration_ = chat_->generation();
    }
    for (; heard_ < rows.size(); ++heard_)
        if (!rows[heard_].fromUser) announcer_->say(rows[heard_].text);
    // A new row or the thinking row brings the view to the bottom; otherwise
    // what is in view stays.
    list_->relayout(added || busy != wasBusy_);
    wasBusy_ = busy;
}

void ChatPanel::syncComposer()
{
    const bool busy = chat_->busy();
    sendButton_->setReady(canSend(field_->text(), int(photos_.size()), busy));

    // Thumbnails follow the list of attached photos.
    if (thumbs_.size() != photos_.size()) {
        for (PhotoThumb* t : thumbs_) t->deleteLater();
        thumbs_.clear();
        for (qsizetype i = 0; i < photos_.size(); ++i) {
            auto* th = new PhotoThumb(thumbImages_.value(i), [this, i] { removePhoto(int(i)); }, thumbRow_);
            th->show();
            thumbs_ << th;
        }
    }
    const int w = std::max(72, composer_->width() - 24);
    const int perRow = std::max(1, (w + 8) / (64 + 8));
    for (qsizetype i = 0; i < thumbs_.size(); ++i)
        thumbs_[i]->move(int(i % perRow) * (64 + 8), int(i / perRow) * (64 + 8));
    const int rowsOfThumbs = int((thumbs_.size() + perRow - 1) / perRow);
    thumbRow_->setFixedHeight(rowsOfThumbs > 0 ? rowsOfThumbs * (64 + 8) - 8 + 6 : 0);
    thumbRow_->setVisible(!thumbs_.isEmpty());

    errorLabel_->setText(error_.value_or(QString()));
    errorLabel_->setVisible(error_.has_value());
}

void ChatPanel::send(const std::optional<QString>& text)
{
    const QString typed = text ? *text : field_->text();
    if (chat_->busy()) return;
    if (typed.trimmed().isEmpty() && photos_.isEmpty()) return;
    const QList<Photo> photos = photos_;
    chat_->send(typed, photos);
    field_->setText(QString());
    photos_.clear();
    thumbImages_.clear();
    error_.reset();
    syncComposer();
}

void ChatPanel::pick()
{
    if (!picker_) return;
    picker_(this, [p = QPointer<ChatPanel>(this)](std::optional<Photo> photo, std::exception_ptr failure) {
        if (!p) return;
        if (failure) {
            try {
                std::rethrow_exception(failure);
            } catch (const AiError& e) {
                p->error_ = e.message();
            }
        } else if (photo) {
            p->thumbImages_ << decoded(*photo);
            p->photos_ << std::move(*photo);
        }
        p->syncComposer();
        p->field_->setFocus(Qt::OtherFocusReason);
    });
}

void ChatPanel::removePhoto(int index)
{
    if (index < 0 || index >= photos_.size()) return;
    photos_.removeAt(index);
    thumbImages_.removeAt(index);
    for (PhotoThumb* t : thumbs_) t->deleteLater();
    thumbs_.clear();
    syncComposer();
}

void ChatPanel::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        e->accept();
        if (onClose_) guarded("chat close", onClose_);
        return;
    }
    QWidget::keyPressEvent(e);
}

bool ChatPanel::key(QKeyEvent* e)
{
    if (e->type() == QEvent::KeyRelease) return false;
    if (composing(field_->controller())) return false;
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !(e->modifiers() & Qt::ShiftModifier)) {
        send();
        return true;
    }
    if (e->key() == Qt::Key_Escape) {
        if (onClose_) onClose_();
        return true;
    }
    return false;
}

} // namespace kirro
