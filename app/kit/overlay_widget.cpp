/*
 * Puts a modal widget over a window's content and hands back one result when it closes.
 * Overlay::open finds or creates the window's hidden layer, makes an overlay that adopts the card,
 * and gives the card the focus. From then on pointer, key and language events either move or
 * rebuild the card or end in closeWith() or dismiss(). Both set closing_, run the exit animation
 * if there is one, and meet in finish(), which hides the overlay, returns the focus, reports, and
 * schedules deletion. The card's place comes from relayout(), which combines the entry progress
 * with the drag offset. showPhoneSheet builds a draggable bottom sheet out of the same pieces.
 */
#include "kit/overlay_widget.h"

#include "kit/fold_widget.h"
#include "base/guard.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>
#include <memory>

namespace kirro {

namespace {

// The one layer of a top-level window; it stays above the window's other
// children and is hidden while no overlay is open.
class OverlayLayer : public QWidget {
public:
    static OverlayLayer* of(QWidget* window, bool create)
    {
        if (!window) return nullptr;
        // The layer declares no Q_OBJECT, so qobject_cast can't find it; dynamic_cast does.
        for (QObject* c : window->children())
            if (auto* l = dynamic_cast<OverlayLayer*>(c)) return l;
        return create ? new OverlayLayer(window) : nullptr;
    }

    explicit OverlayLayer(QWidget* window) : QWidget(window), window_(window)
    {
        setAttribute(Qt::WA_NoSystemBackground);
        window->installEventFilter(this);
        setGeometry(window->rect());
        hide();
    }

    // Bottom first, because raise() moves a widget to the end of its parent's child list. The test
    // is isHidden(), not isVisible(): open() shows an overlay while the layer itself is still
    // hidden, and it must count already. A finished overlay is hidden before it is deleted, so it
    // drops out at once.
    QList<Overlay*> overlays() const
    {
        QList<Overlay*> out;
        for (QObject* c : children())
            if (auto* o = qobject_cast<Overlay*>(c); o && !o->isHidden()) out << o;
        return out;
    }

    // Call after an overlay is shown or hidden. The last one to go takes the layer with it, which
    // lets the pointer reach the window again.
    void sync()
    {
        if (overlays().isEmpty()) {
            hide();
            return;
        }
        setGeometry(window_->rect());
        show();
        raise();
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (o == window_) {
            if (e->type() == QEvent::Resize) setGeometry(window_->rect());
            // Children added later would otherwise stack above the overlays.
            if (e->type() == QEvent::ChildAdded && isVisible()) raise();
        }
        return false;
    }
    void resizeEvent(QResizeEvent*) override
    {
        // No layout manages the overlays, so each gets the layer's size here; its own resizeEvent
        // then places the card again.
        for (QObject* c : children())
            if (auto* o = qobject_cast<Overlay*>(c)) o->setGeometry(rect());
    }

private:
    QWidget* window_;
};

// The preferred size is cut to the area first, and the height is then asked for the width that is
// left. In a 400 by 300 area, a card hinting 500 wide becomes 400 wide; if it needs 250 px of
// height there, it stands 25 px from the top and bottom.
QRect centred(QRect area, QWidget* card)
{
    QSize s = card->sizeHint().boundedTo(area.size());
    if (card->hasHeightForWidth()) s.setHeight(std::min(area.height(), card->heightForWidth(s.width())));
    QRect r(QPoint(0, 0), s);
    r.moveCenter(area.center());
    return r;
}

} // namespace

// context must not be null, since its window is read at once. The card becomes a child of the
// overlay and is deleted with it.
Overlay* Overlay::open(QWidget* context, QWidget* card, OverlayOptions options,
                       std::function<void(const OverlayResult&)> onClosed)
{
    QWidget* window = context->window();
    auto* layer = OverlayLayer::of(window, true);
    auto* o = new Overlay(layer, card, std::move(options), std::move(onClosed));
    o->context_ = context;
    QWidget* had = QApplication::focusWidget();
    // Taken before focusFirst() moves the focus. If the focus is in another window, the widget
    // this window last remembered is used.
    o->returnFocus_ = had && had->window() == window ? had : window->focusWidget();
    o->setGeometry(layer->rect());
    // Shown before sync(), which would otherwise find no open overlay and keep the layer hidden.
    o->show();
    o->raise();
    layer->sync();
    o->relayout();
    o->focusFirst();
    return o;
}

QList<Overlay*> Overlay::openOver(QWidget* w)
{
    auto* layer = w ? OverlayLayer::of(w->window(), false) : nullptr;
    return layer ? layer->overlays() : QList<Overlay*>();
}

Overlay::Overlay(QWidget* layer, QWidget* card, OverlayOptions options, std::function<void(const OverlayResult&)> onClosed)
    : QWidget(layer), card_(card), options_(std::move(options)), onClosed_(std::move(onClosed))
{
    setFocusPolicy(Qt::StrongFocus);
    card_->setParent(this);
    card_->show();
    progress_.setOnFrame([this] {
        update();
        relayout();
    });
    progress_.setCurve(easing(QEasingCurve::OutCubic));
    back_.setOnFrame([this] {
        drag_ = back_.value();
        relayout();
    });
    if (options_.motionMs > 0) {
        progress_.jumpTo(0);
        progress_.animateTo(1, options_.motionMs, easing(QEasingCurve::OutCubic));
    } else {
        progress_.jumpTo(1);
    }
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { keepFocus(now); });
}

Overlay::~Overlay()
{
    // Focus moves while the children go; by then this is no overlay any more.
    if (qApp) disconnect(qApp, &QApplication::focusChanged, this, nullptr);
}

// The focus chain is a ring through the whole window, so the walk starts at the card, keeps what
// lies inside it, and stops on coming round to the card again.
QList<QWidget*> Overlay::focusables() const
{
    QList<QWidget*> out;
    if (!card_) return out;
    QWidget* w = card_;
    do {
        if (w->isVisibleTo(card_) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && (w == card_ || card_->isAncestorOf(w)))
            out << w;
        w = w->nextInFocusChain();
    } while (w && w != card_);
    return out;
}

// With nothing to focus in the card, the overlay takes the focus itself, so that Escape still
// arrives at keyPressEvent.
void Overlay::focusFirst()
{
    const QList<QWidget*> f = focusables();
    (f.isEmpty() ? static_cast<QWidget*>(this) : f.first())->setFocus(Qt::PopupFocusReason);
}

// Brings back a focus that left the card for something else in the same window. Only the topmost
// overlay acts; two open ones would otherwise pull the focus from each other.
void Overlay::keepFocus(QWidget* now)
{
    if (closing_ || !now || now->window() != window()) return;
    const QList<Overlay*> open = openOver(this);
    if (open.isEmpty() || open.last() != this) return;
    if (now == this || isAncestorOf(now)) return;
    focusFirst();
}

bool Overlay::focusNextPrevChild(bool next)
{
    // Tab cycles inside the card.
    const QList<QWidget*> f = focusables();
    if (f.isEmpty()) return true;
    const int i = int(f.indexOf(QApplication::focusWidget()));
    const int n = int(f.size());
    // Adding n keeps the remainder from going negative: with three stops, going back from 0 gives
    // (0 - 1 + 3) % 3 = 2. A focus outside the list starts at the first stop.
    const int j = i < 0 ? 0 : (i + (next ? 1 : -1) + n) % n;
    f.at(j)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void Overlay::closeWith(const QVariant& value)
{
    if (closing_) return;
    closing_ = true;
    const OverlayResult result = value;
    if (options_.motionMs > 0 && !reducedMotion()) {
        progress_.setOnFinished([this, result] { finish(result); });
        progress_.animateTo(0, options_.motionMs, easing(QEasingCurve::OutCubic));
        return;
    }
    finish(result);
}

// Like closeWith(), but the callback gets an empty optional, which differs even from a result
// holding an invalid QVariant.
void Overlay::dismiss()
{
    if (closing_) return;
    closing_ = true;
    if (options_.motionMs > 0 && !reducedMotion()) {
        progress_.setOnFinished([this] { finish(std::nullopt); });
        progress_.animateTo(0, options_.motionMs, easing(QEasingCurve::OutCubic));
        return;
    }
    finish(std::nullopt);
}

void Overlay::finish(const OverlayResult& result)
{
    progress_.setOnFinished({});
    hide();
    if (auto* layer = dynamic_cast<OverlayLayer*>(parentWidget())) layer->sync();
    // The focus goes back before the callback runs, so an overlay opened from the callback records
    // the right widget to return to.
    if (returnFocus_ && returnFocus_->isVisible()) returnFocus_->setFocus(Qt::PopupFocusReason);
    auto done = std::move(onClosed_);
    if (done) guarded("overlay closed", [&] { done(result); });
    emit closed();
    // Deferred, because this can run inside the overlay's own event handler or animation.
    deleteLater();
}

void Overlay::relayout()
{
    if (!card_) return;
    const qreal p = progress_.value();
    QRect r = options_.place ? options_.place(rect(), card_, p) : centred(rect(), card_);
    // The drag is added after place(), so a placing function needs to know only the entry
    // progress.
    r.translate(0, int(std::round(drag_)));
    if (card_->geometry() != r) card_->setGeometry(r);
}

void Overlay::rebuildOnLanguage(std::function<QWidget*()> build)
{
    if (!build) {
        retranslate_ = {};
        return;
    }
    QPointer<Overlay> self(this);
    retranslate_ = [self, build = std::move(build)] {
        if (!self) return;
        // A build that returns null leaves the present card standing.
        if (QWidget* card = build()) self->setCard(card);
    };
}

void Overlay::retranslate()
{
    if (closing_) return;
    if (retranslate_) guarded("overlay language", [this] { retranslate_(); });
    else if (!context_ || !context_->isVisibleTo(window())) dismiss();
}

void Overlay::retranslateOver(QWidget* w)
{
    // Guarded pointers, since retranslating one overlay runs foreign code that may delete another.
    QList<QPointer<Overlay>> open;
    for (Overlay* o : openOver(w)) open << o;
    for (const QPointer<Overlay>& o : open)
        if (o) o->retranslate();
}

void Overlay::setCard(QWidget* card)
{
    if (!card || card == card_) return;
    QWidget* f = QApplication::focusWidget();
    // Read before the old card is hidden, as hiding moves the focus away.
    const bool focusInside = f && (f == this || isAncestorOf(f));
    QWidget* old = card_;
    card_ = card;
    card->setParent(this);
    card->show();
    if (old) {
        old->hide();
        old->deleteLater();
    }
    relayout();
    if (focusInside) focusFirst();
}

bool Overlay::onCard(QPoint p) const
{
    if (options_.hit) return options_.hit(p);
    return card_ && card_->geometry().contains(p);
}

void Overlay::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QColor c = options_.barrier;
    // The barrier fades with the entry: the default alpha of about 0.54 is about 0.27 at progress
    // 0.5.
    c.setAlphaF(c.alphaF() * std::clamp<qreal>(progress_.value(), 0, 1));
    p.fillRect(rect(), c);
}

void Overlay::resizeEvent(QResizeEvent*) { relayout(); }

void Overlay::mousePressEvent(QMouseEvent* e)
{
    e->accept();
    if (closing_ || e->button() != Qt::LeftButton) return;
    const QPoint pos = e->position().toPoint();
    if (!onCard(pos)) {
        barrierPress_ = true;
        return;
    }
    if (options_.dragToDismiss) {
        dragging_ = true;
        // The present offset is taken off, so a card already pulled down doesn't jump: a press at
        // y 300 with offset 40 starts from 260, and a move to 310 gives 50.
        dragStart_ = e->position() - QPointF(0, drag_);
        lastY_ = e->position().y();
        lastMoveMs_ = qint64(e->timestamp());
        velocity_ = 0;
    }
}

void Overlay::mouseMoveEvent(QMouseEvent* e)
{
    e->accept();
    if (!dragging_ || closing_) return;
    const qint64 ms = qint64(e->timestamp());
    const qreal y = e->position().y();
    // Pixels per millisecond over the latest step; 12 px in 10 ms is 1.2. Two events with one
    // timestamp keep the old speed instead of dividing by zero.
    if (ms > lastMoveMs_) velocity_ = (y - lastY_) / qreal(ms - lastMoveMs_);
    lastY_ = y;
    lastMoveMs_ = ms;
    drag_ = std::max<qreal>(0, y - dragStart_.y());
    relayout();
}

void Overlay::mouseReleaseEvent(QMouseEvent* e)
{
    e->accept();
    if (e->button() != Qt::LeftButton || closing_) return;
    if (barrierPress_) {
        barrierPress_ = false;
        // Press and release must both miss the card, so sliding off it doesn't dismiss.
        if (options_.dismissible && !onCard(e->position().toPoint())) dismiss();
        return;
    }
    if (!dragging_) return;
    dragging_ = false;
    // For a card 400 high, a drag of 150 is short of half and closes only when the last step was
    // faster than 0.7.
    const qreal h = card_ ? card_->height() : 0;
    // Far enough (half the card) or fast enough (700 px/s) closes.
    if (drag_ > 0 && (drag_ > h / 2 || velocity_ > 0.7)) {
        dismiss();
        return;
    }
    back_.jumpTo(drag_);
    back_.animateTo(0, 200, easing(QEasingCurve::OutCubic));
}

void Overlay::wheelEvent(QWheelEvent* e) { e->accept(); }

void Overlay::keyPressEvent(QKeyEvent* e)
{
    // Modal: keys the card leaves never reach the window behind.
    e->accept();
    if (e->key() == Qt::Key_Escape && options_.dismissible) dismiss();
}

bool Overlay::event(QEvent* e)
{
    // A child whose size hint changed posts this to the overlay, which has no layout of its own to
    // answer it.
    if (e->type() == QEvent::LayoutRequest) relayout();
    if (e->type() == QEvent::ShortcutOverride) {
        // Escape belongs to the overlay, not to window shortcuts.
        if (static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
            // Accepting makes Qt deliver the key as an ordinary press, which can then reach
            // keyPressEvent.
            e->accept();
            return true;
        }
    }
    return QWidget::event(e);
}

Overlay* showPhoneSheet(QWidget* context, const std::function<QWidget*(Overlay*)>& builder,
                        std::function<void(const OverlayResult&)> onClosed)
{
    // A transparent surface the built content sits on.
    auto* surface = new QWidget;
    auto* column = new QVBoxLayout(surface);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* fold = new FoldFloat(480, 0, false, surface);

    OverlayOptions o;
    o.dragToDismiss = true;
    o.motionMs = 200;
    o.place = [fold](QRect area, QWidget*, qreal p) {
        const int h = std::min(area.height(), fold->heightForWidth(area.width()));
        // QRect::bottom() is inclusive, hence the + 1. In an area 800 high, a sheet of 300 has its
        // top at 800 for progress 0, just out of view, and at 500 for progress 1.
        return QRect(area.left(), area.bottom() + 1 - h + int(std::round((1 - p) * h)), area.width(), h);
    };
    QPointer<FoldFloat> guard = fold;
    // The card spans the full width, but its child may be narrower; a tap beside the child counts
    // as one on the barrier.
    o.hit = [guard](QPoint p) {
        if (!guard || !guard->child()) return false;
        return guard->child()->geometry().translated(guard->pos()).contains(p);
    };
    Overlay* overlay = Overlay::open(context, fold, std::move(o), std::move(onClosed));
    // Shared by all runs of build, so each finds the content the previous one put in. A builder
    // that returns null leaves that content in place.
    auto shown = std::make_shared<QPointer<QWidget>>();
    auto build = [builder, column, shown](Overlay* overlay) {
        QWidget* content = builder ? builder(overlay) : nullptr;
        if (!content) return;
        if (QWidget* old = *shown) {
            column->removeWidget(old);
            old->hide();
            old->deleteLater();
        }
        *shown = content;
        column->addWidget(content);
        // Shown now, so the sheet is measured with it before the next frame.
        content->show();
        overlay->relayout();
        overlay->focusFirst();
    };
    // Runs after open(), because the builder needs the overlay to close it with a value.
    build(overlay);
    // A language change builds the sheet's content again.
    QPointer<Overlay> self(overlay);
    overlay->setRetranslate([self, build] {
        if (self) build(self);
    });
    return overlay;
}

} // namespace kirro
