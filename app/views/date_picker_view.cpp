/*
 * Moves the app to another date by a sheet or by a touch fling. A tap on the tile opens the sheet;
 * a chosen day and the Today button both end in pick, which writes to the shared Nav and then
 * closes the sheet, while Nav's change signal redraws the tile. The month arrows alter only the
 * sheet's own month until a day is picked. Flings take a separate path: an application-wide event
 * filter feeds a tracker and passes its step to a callback, without consuming the touch.
 */
#include "views/date_picker_view.h"

#include "views/month_grid_view.h"
#include "base/clock.h"
#include "base/guard.h"
#include "kit/overlay_widget.h"
#include "kit/page_widget.h"
#include "kit/ui_widget.h"
#include "l10n/app_localizations.h"
#include "platform/haptics.h"
#include "store/i18n.h"
#include "store/store.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QWindow>
#include <QPainter>
#include <QTouchEvent>
#include <QVBoxLayout>

namespace kirro {

namespace {

QWidget* arrowButton(const QString& path, const QString& label, std::function<void()> action, QWidget* parent)
{
    // The icon draws path markup, not bare path data.
    auto* icon = new StrokeIcon(QStringLiteral("<path d=\"%1\"/>").arg(path), 18, 3, argb(palette::ink));
    PressStyle st;
    st.radius = 14;
    st.drop = 3;
    st.lift = 1;
    st.height = 46;
    auto* b = new Press(icon, std::move(action), st, parent);
    b->setFixedWidth(42);
    setSpokenName(b, label);
    b->setFocusPolicy(Qt::TabFocus);
    return b;
}

} // namespace

DayPicker::DayPicker(Store* store, Nav* nav, Layer layer, int kcalGoal, std::function<void()> close, QWidget* parent)
    : QWidget(parent), store_(store), nav_(nav), layer_(layer), kcalGoal_(kcalGoal), close_(std::move(close))
{
    // Adding zero months sends the date through the same function as step, so month_ has the same
    // form from the start.
    month_ = monthAdd(nav->date(), 0);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(16, 12, 16, 16);
    col->setSpacing(0);
    // An empty spacer: paintEvent draws the grab handle in these 5 pixels, at y 12 to match the
    // top margin. Change the two together.
    auto* handle = new QWidget(this);
    handle->setFixedHeight(5);
    col->addWidget(handle);
    col->addSpacing(14);
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    TextStyle ts = t(26, 800);
    ts.letterSpacing = -0.5;
    title_ = new TextLabel({}, ts, this);
    title_->setFit(Fit::shrink);
    row->addWidget(title_, 1);
    prev_ = arrowButton(QStringLiteral("m15 18-6-6 6-6"), l10n().datePickerPreviousMonth(), [this] { step(-1); }, this);
    next_ = arrowButton(QStringLiteral("m9 18 6-6-6-6"), l10n().datePickerNextMonth(), [this] { step(+1); }, this);
    row->addWidget(prev_);
    row->addSpacing(8);
    row->addWidget(next_);
    col->addLayout(row);
    col->addSpacing(14);
    grid_ = new MonthGridView(this);
    col->addWidget(grid_);
    col->addSpacing(16);
    auto* todayText = new TextLabel(l10n().uiPagerToday(), t(16, 800), this);
    todayText->setAlignment(Qt::AlignCenter);
    PressStyle st;
    st.fill = argb(palette::yellow);
    st.radius = 14;
    st.drop = 3;
    st.lift = 1;
    st.height = 46;
    st.padding = QMarginsF(18, 0, 18, 0);
    // The date is read on the tap, so a sheet left open past midnight picks the new day. The
    // kirro:: prefix is needed because the local pointer today hides the function.
    auto* today = new Press(todayText, [this] { pick(kirro::today()); }, st, this);
    setSpokenName(today, l10n().uiPagerToday());
    today->setFocusPolicy(Qt::TabFocus);
    today->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed); // the sheet's full width
    today_ = today;
    col->addWidget(today_);
    refresh();
}

void DayPicker::step(int n)
{
    month_ = monthAdd(month_, n);
    refresh();
}

// Closing comes last, and no member is touched after it. If Nav is already gone, the sheet still
// closes.
void DayPicker::pick(QDate date)
{
    if (nav_) nav_->setDate(date);
    if (close_) close_();
}

void DayPicker::refresh()
{
    // Both pointers turn null when their objects are destroyed; the sheet then keeps its last
    // title and grid.
    if (!store_ || !nav_) return;
    title_->setText(monthYear(month_));
    grid_->set(monthGrid(*store_, month_, nav_->date(), layer_, kcalGoal_, kirro::today()), layer_,
               [this](QDate d) { pick(d); });
}

void DayPicker::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The sheet: rounded top corners and a dark line along the top edge.
    QPainterPath sheet;
    // The shape runs 28 below the widget, exactly the corner radius, so the lower corners and
    // bottom line are clipped away. The top sits at 1 so that the 2-wide pen covers 0 to 2 and is
    // not cut in half.
    const QRectF r = QRectF(rect()).adjusted(0, 1, 0, 28);
    sheet.addRoundedRect(r, 28, 28);
    p.fillPath(sheet, argb(palette::bg));
    p.setPen(QPen(argb(palette::ink), 2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(sheet);
    // The grab handle.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xB7, 0xAE, 0xDB));
    p.drawRoundedRect(QRectF(width() / 2.0 - 20, 12, 40, 5), 3, 3);
}

Overlay* showDayPicker(QWidget* context, int kcalGoal, Layer layer, Nav* nav, Store* store)
{
    return showPhoneSheet(context, [=](Overlay* overlay) -> QWidget* {
        // The close callback may outlive the overlay; the guarded pointer then makes it do
        // nothing.
        QPointer<Overlay> o(overlay);
        return new DayPicker(store, nav, layer, effectiveKcalGoal(kcalGoal), [o] {
            if (o) o->dismiss();
        });
    });
}

// ---- DayTile -----------------------------------------------------------------

DayTile::DayTile(Store* store, Nav* nav, int kcalGoal, Layer layer, QColor todayColor, qreal tilt, QWidget* parent)
    : Tappable(parent), store_(store), nav_(nav), kcalGoal_(kcalGoal), layer_(layer),
      press_([this] { update(); }, 100, linearCurve())
{
    setProperty("key", QStringLiteral("day-tile"));
    setName(l10n().datePickerChooseDay());
    // Drawn scaled from its own rendering, never shown as a child.
    sticker_ = new DateSticker(nav->date(), tilt, todayColor, this);
    sticker_->hide();
    // The goal is read at the tap, which is why set() only stores it and asks for no repaint.
    setOnTap([this] {
        if (nav_ && store_) showDayPicker(this, kcalGoal_, layer_, nav_, store_);
    });
    connect(nav, &Nav::changed, this, [this, tilt, todayColor] {
        if (nav_) sticker_->set(nav_->date(), tilt, todayColor);
        update();
    });
}

void DayTile::set(int kcalGoal) { kcalGoal_ = kcalGoal; }

// Shrinks a wide sticker to 66 and never enlarges a small one: 88 by 80 gives k = 0.75 and a hint
// of 66 by 60. paintEvent must use the same limit.
QSize DayTile::sizeHint() const
{
    const QSize s = sticker_->sizeHint();
    const qreal k = s.width() > 66 ? 66.0 / s.width() : 1.0;
    return QSize(qCeil(s.width() * k), qCeil(s.height() * k));
}

void DayTile::stateChanged() { update(); }

void DayTile::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QSize s = sticker_->sizeHint();
    // No layout sizes the hidden sticker, so it takes its own hint before it is grabbed.
    sticker_->resize(s);
    const qreal fit = s.width() > 66 ? 66.0 / s.width() : 1.0;
    // Fit and press multiply: an 88-wide sticker held down settles at 0.75 * 0.94 = 0.705.
    const qreal k = fit * press_.value(pressed() ? 0.94 : 1.0);
    // Read from the last step back: the sticker's centre goes to the origin, is scaled there, then
    // moves to the tile's centre, so a press shrinks it evenly from all sides.
    p.translate(width() / 2.0, height() / 2.0);
    p.scale(k, k);
    p.translate(-s.width() / 2.0, -s.height() / 2.0);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPixmap shot = sticker_->grab();
    p.drawPixmap(QPointF(0, 0), shot);
    if (showsFocus()) {
        // The ring is laid out in the tile's own coordinates, so it must not shrink with the
        // press.
        p.resetTransform();
        QPainterPath r;
        r.addRoundedRect(QRectF(rect()).adjusted(3, 3, -3, -3), 14, 14);
        paintFocusRing(p, r);
    }
}

// ---- SwipeStep ---------------------------------------------------------------

SwipeStep::SwipeStep(QWidget* target, std::function<void(int)> onStep, bool enabled)
    : QObject(target), target_(target), onStep_(std::move(onStep)), enabled_(enabled)
{
    // Touches are watched where they enter the window, before any widget
    // takes them, so the child still gets every touch and its synthesised
    // clicks (a translucent recognizer).
    qApp->installEventFilter(this);
}

SwipeStep::~SwipeStep()
{
    // qApp is null once the application object is gone, which a late destruction can meet.
    if (qApp) qApp->removeEventFilter(this);
}

bool SwipeStep::eventFilter(QObject* o, QEvent* e)
{
    const QEvent::Type type = e->type();
    if (type != QEvent::TouchBegin && type != QEvent::TouchUpdate && type != QEvent::TouchEnd &&
        type != QEvent::TouchCancel)
        return false;
    if (!enabled_ || !target_ || !target_->isVisible() || !o->isWindowType()) return false;
    // An application filter sees one touch again at each receiver it is delivered to; taking only
    // the window's delivery counts it once. A window without a native handle yet matches nothing.
    if (o != target_->window()->windowHandle()) return false;
    if (type == QEvent::TouchCancel) {
        tracker_.cancel();
        return false;
    }
    auto* te = static_cast<QTouchEvent*>(e);
    if (te->points().isEmpty()) return false;
    // Window coordinates: only their differences and the edge test count.
    const QPointF at = te->points().first().scenePosition();
    const qint64 ms = qint64(te->timestamp());
    if (type == QEvent::TouchBegin) {
        // A touch must start inside the target but may leave it afterwards. One that starts
        // elsewhere cancels tracking, so no earlier start is left to pair with its end.
        const QPoint local = target_->mapFrom(target_->window(), at.toPoint());
        if (target_->rect().contains(local)) tracker_.begin(at, at.x(), ms);
        else tracker_.cancel();
    } else if (type == QEvent::TouchUpdate) {
        tracker_.move(at, ms);
    } else if (const auto step = tracker_.end(at, ms)) {
        // Only a touch end for which the tracker reports a step gets here; the haptic tick comes
        // before the callback.
        guarded("swipe step", [&] {
            Haptics::select();
            if (onStep_) onStep_(*step);
        });
    }
    return false;
}

} // namespace kirro
