/*
 * Keeps a child widget at the bottom of the float while its left edge and width slide to the place
 * foldFloatPlace() gives. Resizes and showing lead to retarget(), which sets the goal of two
 * animations; their frames call place(), which sets the child's geometry from the values of that
 * moment. Heights come from the goal width, so the child keeps one height during a slide.
 */
#include "kit/fold_widget.h"

#include "kit/ui.h"

#include <QEvent>
#include <cmath>

namespace kirro {

namespace {
QList<DisplayFeature>& testFeatures()
{
    static QList<DisplayFeature> f;
    return f;
}
QList<DisplayFeature> features()
{
    // An empty test list falls back to the platform's features.
    return testFeatures().isEmpty() ? displayFeatures() : testFeatures();
}
} // namespace

void FoldFloat::setFeaturesForTest(QList<DisplayFeature> f) { testFeatures() = std::move(f); }

FoldFloat::FoldFloat(qreal maxWidth, qreal margin, bool fill, QWidget* child, QWidget* parent)
    : QWidget(parent), maxWidth_(maxWidth), margin_(margin), fill_(fill), child_(child)
{
    auto frame = [this] { place(); };
    left_.setOnFrame(frame);
    width_.setOnFrame(frame);
    // A small overshoot as the float settles.
    const Curve curve = cubic(0.2, 1.2, 0.3, 1.0);
    left_.setDuration(520);
    width_.setDuration(520);
    left_.setCurve(curve);
    width_.setCurve(curve);
    if (child_) child_->setParent(this);
    QSizePolicy sp(QSizePolicy::Preferred, fill ? QSizePolicy::Expanding : QSizePolicy::Preferred);
    // Without fill the height depends on the child's wrapping, so layouts must ask
    // heightForWidth().
    sp.setHeightForWidth(!fill);
    setSizePolicy(sp);
    retarget(true);
}

QSize FoldFloat::window() const
{
    const QWidget* w = QWidget::window();
    return w ? w->size() : size();
}

FloatPlace FoldFloat::target() const { return foldFloatPlace(QSizeF(window()), features(), maxWidth_, margin_); }

void FoldFloat::retarget(bool jump)
{
    const FloatPlace t = target();
    if (jump) {
        left_.jumpTo(t.left);
        width_.jumpTo(t.width);
    } else {
        // A tween from the place shown now.
        left_.value(t.left);
        // Setting an unchanged goal runs no frame callback, so place() below is still needed when
        // only the float's height changed.
        width_.value(t.width);
    }
    place();
}

qreal FoldFloat::childHeight(qreal width) const
{
    if (!child_) return 0;
    if (child_->hasHeightForWidth()) return child_->heightForWidth(int(std::round(width)));
    return child_->sizeHint().height();
}

void FoldFloat::place()
{
    if (!child_) return;
    const FloatPlace now = current();
    // The curve overshoots, so a width shrinking towards 0 can pass below it.
    const int w = std::max(0, int(std::round(now.width)));
    const int h = fill_ ? height() : std::min(height(), int(std::ceil(childHeight(target().width))));
    // A child 200 high in a float 600 high starts at 400; a taller one is cut to the float's
    // height.
    child_->setGeometry(int(std::round(now.left)), height() - h, w, h);
}

QSize FoldFloat::sizeHint() const
{
    return QSize(window().width(), int(std::ceil(childHeight(target().width))));
}

// The offered width is ignored because the child is laid out at the goal width, which follows from
// the window.
int FoldFloat::heightForWidth(int) const { return int(std::ceil(childHeight(target().width))); }

// Until it is shown the float has no place to move from.
void FoldFloat::resizeEvent(QResizeEvent*) { retarget(!isVisible()); }

void FoldFloat::showEvent(QShowEvent*)
{
    QWidget* w = QWidget::window();
    // The goal depends on the window's size, which can change without resizing the float, so the
    // window is watched too. The old filter is removed first if the float has moved to another
    // window.
    if (w != this && w != watched_) {
        if (watched_) watched_->removeEventFilter(this);
        watched_ = w;
        w->installEventFilter(this);
    }
    retarget(true);
}

bool FoldFloat::eventFilter(QObject* o, QEvent* e)
{
    if (o == watched_ && e->type() == QEvent::Resize) retarget(!isVisible());
    return QWidget::eventFilter(o, e);
}

bool FoldFloat::event(QEvent* e)
{
    // Sent when the child's size hint changes: the float's own parent must measure again, and the
    // child must be placed at its new height.
    if (e->type() == QEvent::LayoutRequest) {
        updateGeometry();
        place();
    }
    return QWidget::event(e);
}

qreal mediaWidth(const QWidget* w)
{
    // A FoldFloat asking about itself is skipped and gets the width around it. The goal width is
    // used, so a view's layout does not switch halfway through a slide.
    for (const QWidget* p = w; p; p = p->parentWidget())
        if (auto* f = qobject_cast<const FoldFloat*>(p); f && f != w) return f->target().width;
    return w ? w->window()->width() : 0;
}

bool compact(const QWidget* w) { return compact(mediaWidth(w)); }

std::optional<SideStrip> sideStrip(const QWidget*) { return std::nullopt; }

std::optional<QRectF> statusCorner(const QWidget*) { return std::nullopt; }

QWidget* besideStatus(const QWidget*, QWidget* header) { return header; }

StripAccessory::StripAccessory(QWidget* child, QWidget* parent) : QWidget(parent)
{
    setFixedSize(0, 0);
    if (child) {
        child->setParent(this);
        child->hide();
    }
}

bool DayBeside::of(const QWidget*) { return false; }

} // namespace kirro
