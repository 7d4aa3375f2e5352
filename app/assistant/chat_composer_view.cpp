/*
 * Gives the chat its input pieces: a text edit whose height follows its text, a square photo
 * thumbnail with a remove badge on one corner, and a round send button. The field edits its
 * TextController's own document, and both a text change there and a resize count the lines again
 * and pin a new height. Keys go to a handler set from outside before the edit sees them. Badge and
 * button only report taps through callbacks run under guarded; what a tap leads to is decided by
 * whoever made them.
 */
#include "assistant/chat_composer_view.h"

#include "assistant/chat_look_view.h"
#include "assistant/kirro_avatar_view.h"
#include "base/guard.h"
#include "kit/ui.h"
#include "kit/ui_widget.h"
#include "l10n/app_localizations.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <cmath>

namespace kirro {

using namespace chat_look;

namespace {

const char* const kArrowUp = R"(<path d="M12 19V5M5 12l7-7 7 7"/>)";

constexpr QRgb kPale = 0xFFD6D0EC;
constexpr qreal kFieldLine = 22; // 16 x 1.375

} // namespace

ComposerField::ComposerField(QWidget* parent) : QTextEdit(parent), controller_(new TextController(QString(), this))
{
    // From here the edit shows the controller's document, so lines(), which measures document(),
    // and text(), which asks the controller, speak of the same text.
    setDocument(controller_->document());
    controller_->document()->setDocumentMargin(0);
    controller_->setLineHeight(kFieldLine);
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setTabChangesFocus(true);
    // No caret from Qt: paintEvent draws its own, 2 wide.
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
    // The height is pinned, so updateGeometry alone could not grow the field; each change has to
    // pin the new height.
    connect(controller_, &TextController::textChanged, this, [this] {
        updateGeometry();
        setFixedHeight(sizeHint().height());
    });
    setFixedHeight(sizeHint().height());
}

// Leaves the text alone while an input method is composing, and when nothing would change, so the
// cursor is not disturbed for an equal text.
void ComposerField::setText(const QString& text)
{
    if (composing(controller_) || text == controller_->text()) return;
    controller_->setText(text);
}

int ComposerField::lines() const
{
    const qreal h = document()->documentLayout()->documentSize().height();
    // A laid-out height of 66 gives 3 lines; 176 would give 8 and is held at 6, the rest being
    // scrolled to. An empty document still counts as one line.
    return std::clamp(int(std::lround(h / kFieldLine)), 1, 6);
}

QSize ComposerField::sizeHint() const { return QSize(200, int(std::ceil(lines() * kFieldLine))); }
QSize ComposerField::minimumSizeHint() const { return QSize(40, int(std::ceil(kFieldLine))); }

void ComposerField::resizeEvent(QResizeEvent* e)
{
    QTextEdit::resizeEvent(e);
    // The document needs the new width first: it wraps the text again, and sizeHint counts the
    // wrapped lines.
    document()->setTextWidth(viewport()->width());
    const int h = sizeHint().height();
    // Pinning a height resizes the field and leads back here; the comparison ends that once the
    // height fits.
    if (h != height()) setFixedHeight(h);
}

void ComposerField::keyPressEvent(QKeyEvent* e)
{
    if (keyHandler_) {
        // Stays false unless the handler claims the key, and an unclaimed key goes on to the edit
        // as usual.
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
    // Read before the base class runs, which may remove the selection and move the cursor. With a
    // start of 5 and a preedit of 3 units the range is 5 to 8.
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
    // A scroll area's paint event belongs to its viewport, so the painter must open there and not
    // on the field itself.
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
    // Taking the press keeps it from the thumbnail and brings the release here, where a pointer
    // that has left the badge no longer counts as a tap.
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
        // The callback is a copy, so it outlives the badge. The thumbnail is the timer's context:
        // if it is destroyed first, the call is dropped.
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
    // The picture is 64 square and starts 6 down, which leaves 6 units free above and to the right
    // for the badge to overhang its corner.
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
    // Also keeps the divisions below from a zero width or height.
    if (image_.isNull()) return;
    // Cropped to the square: the shorter side fills it.
    const qreal s = std::max(64.0 / image_.width(), 64.0 / image_.height());
    // For a 1280 x 960 image s is 64 / 960, so about 85 x 64 is shown; centred, some 11 units hang
    // over on either side and the clip cuts them.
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

// Only the colour depends on this. A tap calls onTap_ either way, so the callback must itself
// refuse a send that is not possible.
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
    // The target colour is passed in at each paint; the frame callback set in the constructor asks
    // for further paints.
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

} // namespace kirro
