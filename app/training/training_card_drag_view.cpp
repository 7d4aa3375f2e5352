// The training page's card reordering: press and hold lifts a card, the
// pointer carries it, the page scrolls near its edges, and the drop moves it.

#include "training/training_view.h"

#include "base/guard.h"
#include "kit/motion.h"
#include "kit/theme.h"
#include "kit/ui.h"
#include "kit/ui_widget.h"
#include "platform/haptics.h"

#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>

#include <algorithm>

namespace kirro {

// Follows one left press on a card still registered under its own name. The press arms a hold,
// moves cancel it or carry the lifted card, and the release drops it. Moves and releases are
// swallowed only while a card is lifted; everything else goes on to the card.
bool TrainingView::eventFilter(QObject* o, QEvent* e)
{
    if (auto* card = qobject_cast<ExerciseCard*>(o); card && cards_.value(card->objectName()) == card) {
        const auto t = e->type();
        if (t == QEvent::MouseButtonPress) {
            auto* m = static_cast<QMouseEvent*>(e);
            if (m->button() == Qt::LeftButton && !dirty() && !editingKeys_.contains(card->objectName()) &&
                !card->editing()) {
                hold_ = Hold{card, m->globalPosition().toPoint()};
                holdTimer_->start(500);
            }
        } else if (t == QEvent::MouseMove) {
            auto* m = static_cast<QMouseEvent*>(e);
            if (lifted_) {
                guarded("card drag", [&] { dragCard(m->globalPosition().toPoint()); });
                return true;
            }
            // Small jitter keeps the hold: 5 across and 5 down gives 10 and stays, while 6 and 5
            // gives 11 and cancels it.
            if (hold_ && (m->globalPosition().toPoint() - hold_->at).manhattanLength() > 10) {
                hold_.reset();
                holdTimer_->stop();
            }
        } else if (t == QEvent::MouseButtonRelease) {
            hold_.reset();
            holdTimer_->stop();
            if (lifted_) {
                auto* m = static_cast<QMouseEvent*>(e);
                guarded("card drop", [&] { dropCard(m->globalPosition().toPoint()); });
                return true;
            }
        }
    }
    return QWidget::eventFilter(o, e);
}

namespace {

// The lifted card: its picture, a little larger and turned, under the pointer.
class LiftedCard : public QWidget {
public:
    // Compact rows have no ground of their own, so the lifted one gets a
    // white box of its own.
    LiftedCard(const QPixmap& picture, bool boxed, QWidget* parent) : QWidget(parent), picture_(picture)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        if (boxed) {
            box_.emplace();
            box_->radius = 18, box_->borderWidth = 2, box_->drop = 6;
        }
        // Leaves 20 px on each side for the growth and tilt, plus 14 px each side for the box. A
        // boxed 300x60 picture gets a 368x100 widget.
        const QSize s = picture.deviceIndependentSize().toSize() + QSize(box_ ? 28 : 0, 0);
        resize(s + QSize(40, 40));
        t_.setOnFrame([this] { update(); });
        t_.jumpTo(0);
        t_.animateTo(1, 200, linearCurve());
    }
    bool boxed() const { return box_.has_value(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setRenderHint(QPainter::Antialiasing);
        // The curve overshoots 1 before settling, so the upper bound is 2; a bound of 1 would cut
        // off the bounce.
        const qreal v = std::clamp<qreal>(cubic(0.175, 0.885, 0.32, 1.275)(std::clamp<qreal>(t_.value(), 0, 1)), 0, 2);
        const QSizeF s = picture_.deviceIndependentSize();
        // With the origin at the centre, the card grows and turns about its middle.
        p.translate(rect().center());
        p.scale(1 + 0.04 * v, 1 + 0.04 * v);
        p.rotate(-1.5 * v);
        if (box_) box_->paint(p, QRectF(-s.width() / 2 - 14, -s.height() / 2, s.width() + 28, s.height()));
        p.drawPixmap(QPointF(-s.width() / 2, -s.height() / 2), picture_);
    }

private:
    QPixmap picture_;
    std::optional<InkBox> box_;
    Anim t_;
};

} // namespace

void TrainingView::liftCard(ExerciseCard* card, QPoint globalPos)
{
    // Checked again because editing may have begun after the press.
    if (lifted_ || !card || dirty() || editingKeys_.contains(card->objectName())) return;
    liftedFrom_ = int(cards().indexOf(card));
    if (liftedFrom_ < 0) return;
    liftedCard_ = card;
    if (Haptics::enabled) Haptics::tap();
    QScrollArea* area = pageArea();
    QWidget* host = area ? area->viewport() : this;
    // The picture is taken before the fade is set, or it would come out faint too.
    auto* lifted = new LiftedCard(card->grab(), compact_, host);
    lifted_ = lifted;
    // Takes off the widget's margins so the picture starts exactly over the card.
    liftedAt_ = card->mapTo(host, QPoint(0, 0)) - QPoint(20 + (lifted->boxed() ? 14 : 0), 20);
    liftedY_ = host->mapFromGlobal(globalPos).y();
    auto* ghost = new QGraphicsOpacityEffect(card);
    ghost->setOpacity(0.25);
    card->setGraphicsEffect(ghost);
    lifted_->show();
    lifted_->raise();
    dragCard(globalPos);
}

// Counts the other cards whose centres lie above the pointer, which gives the position in the list
// without the lifted card. With A B C D and B lifted, a pointer between the centres of C and D
// gives 2.
int TrainingView::dropIndex(QPoint globalPos) const
{
    int index = 0;
    const QList<ExerciseCard*> list = cards();
    for (ExerciseCard* c : list) {
        if (c == liftedCard_) continue;
        const QPoint centre = c->mapToGlobal(c->rect().center());
        if (globalPos.y() > centre.y()) ++index;
    }
    return index;
}

void TrainingView::dragCard(QPoint globalPos)
{
    if (!lifted_) return;
    lifted_->move(liftedAt_ + QPoint(0, lifted_->parentWidget()->mapFromGlobal(globalPos).y() - liftedY_));
    // Near the page area's edges the page scrolls under the card.
    QScrollArea* area = pageArea();
    scrollSpeed_ = 0;
    if (area) {
        const QPoint in = area->viewport()->mapFromGlobal(globalPos);
        const int edge = 48;
        // Speed grows with depth into the 48 px band: 24 px in gives -10. At 1 px in, the division
        // yields 0, so the minimum of 1 keeps the scroll going.
        if (in.y() < edge) scrollSpeed_ = -std::max(1, 20 * (edge - in.y()) / edge);
        else if (in.y() > area->viewport()->height() - edge)
            scrollSpeed_ = std::max(1, 20 * (in.y() - (area->viewport()->height() - edge)) / edge);
    }
    // A running timer is left alone, since restarting it on each move would put off its next tick.
    if (scrollSpeed_ && !scroller_->isActive()) scroller_->start(16);
    else if (!scrollSpeed_) scroller_->stop();
}

void TrainingView::dropCard(QPoint globalPos)
{
    if (!lifted_) return;
    // Must come before liftedCard_ is cleared, because dropIndex skips that card.
    const int to = dropIndex(globalPos);
    const int from = liftedFrom_;
    scroller_->stop();
    scrollSpeed_ = 0;
    lifted_->deleteLater();
    lifted_ = nullptr;
    if (liftedCard_) liftedCard_->setGraphicsEffect(nullptr);
    liftedCard_ = nullptr;
    liftedFrom_ = -1;
    // Runs last, on local copies, once no drag state remains. A drop at the card's own index
    // changes nothing.
    if (from >= 0 && to != from) moveExercise(from, to);
}

} // namespace kirro
