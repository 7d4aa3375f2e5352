/*
 * Shows the chat panel as a card that is either the live widget or a moving picture of it.
 * setState() chooses: at rest open the child card is shown over a painted frame, and in motion it
 * is grabbed, hidden and drawn by paintEvent() with an offset, scale, opacity and blur worked out
 * from v. The frame, the grab and their combined image are caches; a null one means "build again
 * when needed", and a resize clears all three.
 */
#include "shell/chat_host_view.h"

#include "assistant/chat_panel_view.h"
#include "kit/blur.h"
#include "kit/theme.h"

#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

namespace kirro {

namespace {
constexpr qreal kRadius = 24;
constexpr qreal kBorder = 2;
constexpr qreal kDrop = 6;

InkBox cardBox()
{
    InkBox b;
    b.color = argb(palette::lavender);
    b.radius = kRadius;
    b.borderWidth = kBorder;
    b.drop = kDrop;
    b.shadow = BoxShadow{QColor::fromRgba(0x331E1B2E), QPointF(0, 10), 30, 0};
    return b;
}
} // namespace

ChatHost::ChatHost(Chat* chat, std::function<void()> onClose, QWidget* parent) : QWidget(parent)
{
    card_ = new QWidget(this);
    auto* l = new QVBoxLayout(card_);
    l->setContentsMargins(int(kBorder), int(kBorder), int(kBorder), int(kBorder));
    panel_ = new ChatPanel(chat, std::move(onClose), false, card_);
    l->addWidget(panel_);
    // Starts closed, which hides the host until the shell opens it.
    setState(false, 0, false);
}

QRectF ChatHost::cardRect() const
{
    return QRectF(rect()).adjusted(kMargin, kMargin, -kMargin, -kMargin - kDrop);
}

void ChatHost::place(const QRect& card)
{
    // The inverse of cardRect(): a card of 400 x 600 needs a host of 488 x 694, the last 6 being
    // the drop below it. Change both together.
    const QRect g = card.adjusted(-kMargin, -kMargin, kMargin, kMargin + int(kDrop));
    if (geometry() != g) setGeometry(g);
}

void ChatHost::resizeEvent(QResizeEvent*)
{
    const QRect r = cardRect().toRect();
    card_->setGeometry(r);
    // The panel's children stop at the card's rounded edge.
    const RRect inner = RRect{QRectF(0, 0, r.width(), r.height()), kRadius}.shrunk(kBorder);
    // A mask is read in the panel's own coordinates, so the card's path is shifted back by the
    // panel's position.
    panel_->setMask(QRegion(inner.path().translated(-QPointF(panel_->pos())).toFillPolygon().toPolygon()));
    frame_ = QPixmap();
    grab_ = QPixmap();
    still_ = QImage();
}

bool ChatHost::live() const { return open_ && !animating_ && std::abs(v_ - 1) < 0.001; }

void ChatHost::setState(bool open, qreal v, bool animating)
{
    // A call arriving while grab() runs is dropped, so state and picture do not change halfway.
    if (grabbing_) return;
    // Read before the fields below change, since live() is computed from them.
    const bool wasLive = live();
    open_ = open;
    v_ = v;
    animating_ = animating;
    setAttribute(Qt::WA_TransparentForMouseEvents, !open);
    // Both tests are needed: v is also near 0 when opening begins, and the host must be visible
    // then.
    if (v <= 0.001 && !open) {
        // Offstage: not painted, not hit; the panel keeps its state.
        grab_ = QPixmap();
        still_ = QImage();
        setVisible(false);
        return;
    }
    setVisible(true);
    if (live()) {
        grab_ = QPixmap();
        still_ = QImage();
        card_->show();
        panel_->focusField();
    } else {
        // The motion moves a picture of the panel; the live one rests.
        if (wasLive || grab_.isNull()) {
            // Grabbed before the card is hidden. Leaving the live state takes a new picture; a
            // motion that turns round midway keeps the one it has.
            grabbing_ = true;
            grab_ = card_->grab();
            grabbing_ = false;
            still_ = QImage();
        }
        card_->hide();
    }
    update();
}

void ChatHost::paintFrame(QPainter& p)
{
    const qreal dpr = devicePixelRatioF();
    if (frame_.isNull() || frame_.devicePixelRatio() != dpr) {
        // Sized in device pixels and tagged with the ratio, so painting stays in logical units and
        // sharp.
        frame_ = QPixmap((QSizeF(size()) * dpr).toSize());
        frame_.setDevicePixelRatio(dpr);
        frame_.fill(Qt::transparent);
        QPainter fp(&frame_);
        cardBox().paint(fp, cardRect());
    }
    p.drawPixmap(0, 0, frame_);
}

// At v = 0.75 this is 3; a v above 1 is held at 0.
qreal ChatHost::blurSigma() const { return live() ? 0 : std::max<qreal>(0, 12 * (1 - v_)); }

QImage ChatHost::still()
{
    // The frame and the picture of the panel do not change while it moves;
    // they are put together once per motion and only the blur is per frame.
    const qreal dpr = devicePixelRatioF();
    if (still_.isNull() || still_.devicePixelRatio() != dpr) {
        QPixmap whole((QSizeF(size()) * dpr).toSize());
        whole.setDevicePixelRatio(dpr);
        whole.fill(Qt::transparent);
        {
            // The inner scope ends this painter before the pixmap is converted.
            QPainter wp(&whole);
            paintFrame(wp);
            wp.drawPixmap(cardRect().topLeft(), grab_);
        }
        still_ = whole.toImage();
    }
    return still_;
}

void ChatHost::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (live()) {
        paintFrame(p);
        return;
    }
    const qreal v = v_;
    // Fully opaque from v of about 0.56, well before the motion ends.
    p.setOpacity(std::min<qreal>(1, std::max<qreal>(0, 1.8 * v)));
    const QRectF card = cardRect();
    const qreal s = 0.92 + 0.08 * v;
    p.translate(0, (1 - v) * 24);
    // Moving the corner to the origin and back keeps it fixed while the scale grows from 0.92 to
    // 1.
    p.translate(card.bottomRight());
    p.scale(s, s);
    p.translate(-card.bottomRight());
    // A Gaussian blur of 12 (1 - v) units while that is above 0.01.
    const qreal sigma = blurSigma();
    if (sigma <= 0.01) {
        paintFrame(p);
        p.drawPixmap(card.topLeft(), grab_);
        return;
    }
    // The image is in device pixels, so sigma is scaled too: 6 units at a ratio of 2 blur by 12
    // pixels.
    p.drawImage(QRectF(rect()), blurred(still(), sigma * devicePixelRatioF()));
}

} // namespace kirro
