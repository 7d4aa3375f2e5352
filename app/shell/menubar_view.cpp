/*
 * Builds a plain model of one day from the store and settings, and shows it in a view of ring,
 * rows and cards. Data flows one way: a refresh makes a new model and hands its parts to the child
 * widgets, while a click on a check box changes the item in the store and leaves the drawing to a
 * later refresh. Change signals are ignored while the view is hidden, so showing it refreshes
 * first. Layout changes lead to a size report, which reaches the fit callback one event loop turn
 * later. The animated widgets pass their target values while painting, so a state change needs no
 * more than a repaint to start the motion.
 */
#include "shell/menubar_view.h"

#include "base/clock.h"
#include "base/guard.h"
#include "food/food.h"
#include "kit/theme.h"
#include "l10n/app_localizations.h"
#include "store/i18n.h"
#include "store/settings.h"
#include "store/stats.h"
#include "store/store.h"
#include "training/training.h"
#include "training/training_summary.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QRegion>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <climits>
#include <cmath>

namespace kirro {

namespace {

constexpr int kWidth = 360;
constexpr int kListMax = 240;
constexpr QRgb kNoteColor = 0xFF3A3550;

// Limits a 64-bit sum to the int range, so that a huge value shows as the largest int instead of
// wrapping round.
int toInt(qint64 v) { return int(std::clamp<qint64>(v, INT_MIN, INT_MAX)); }

// A day without training returns early with no fill, which the card widget draws as plain white.
// With training, the fill is the share of sets done: 6 of 8 gives 0.75. A session that lists no
// sets gets a full bar and no detail, which also avoids dividing by zero.
MenubarCard trainingCard(const Day& day)
{
    MenubarCard c;
    c.title = l10n().menubarTraining();
    c.tint = 0xFFFFF2E8;
    c.bar = 0xFFFFC096;
    if (!hasTraining(day)) {
        c.main = isRest(day) ? l10n().menubarRestDay() : l10n().menubarNotYet();
        return c;
    }
    const Session s = parseTraining(day.training);
    const std::optional<qint64> minutes = s.totalMinutes();
    c.main = minutes ? l10n().menubarSessionMinutes(kindName(s.title), toInt(*minutes)) : kindName(s.title);
    qint64 done = 0, total = 0;
    for (const Exercise& e : s.exercises) {
        total += e.total();
        done += e.done();
    }
    if (total >= 1) c.detail = l10n().menubarSetsDone(toInt(done), toInt(total));
    c.fill = total < 1 ? 1.0 : qreal(done) / qreal(total);
    return c;
}

MenubarCard foodCard(const Day& day, const Settings& settings)
{
    MenubarCard c;
    c.title = l10n().menubarFood();
    c.tint = 0xFFD6F7E5;
    const FoodDay food = parseFood(day.food);
    const qint64 kcal = food.kcal;
    // A goal below 1 counts as not set and becomes 2200, which also keeps the divisor of the fill
    // above zero.
    const qint64 goal = settings.kcalGoal >= 1 ? settings.kcalGoal : 2200;
    // The bar changes colour only beyond a tenth over the goal: with 2200, 2420 keeps the normal
    // colour and 2421 takes the other.
    c.bar = double(kcal) > double(goal) * 1.1 ? 0xFFFF8F7A : 0xFF8EE3B5;
    if (food.isEmpty) {
        c.main = l10n().menubarNotYet();
        return c;
    }
    const qint64 protein = std::llround(food.macros.protein); // halves away from zero
    c.detail = kcal > goal ? l10n().menubarKcalOver(toInt(kcal - goal)) : l10n().menubarKcalLeft(toInt(goal - kcal));
    // This may pass 1, as with 2750 of 2200, which gives 1.25. The card widget clamps it when
    // painting.
    c.fill = qreal(kcal) / qreal(goal);
    c.main = QString::number(kcal);
    c.unit = QStringLiteral(" kcal");
    if (protein > 0)
        c.extra = QStringLiteral(" · ") + (settings.proteinGoal < 1
                                               ? l10n().menubarProtein(toInt(protein))
                                               : l10n().menubarProteinGoal(toInt(protein), settings.proteinGoal));
    return c;
}

InkBox listBox() { return InkBox{Qt::white, argb(palette::ink), argb(palette::ink), 16, 2, 3, false, true, {}}; }

// The list's ink box behind its scrolling rows, which it clips to the
// inside of its ring.
class ListFrame : public QWidget {
public:
    using QWidget::QWidget;
    // Not owned through this pointer. While it is null, a resize sets no mask.
    QWidget* clipped = nullptr;

protected:
    void resizeEvent(QResizeEvent*) override
    {
        if (!clipped) return;
        const QRectF inner(0, 0, clipped->width(), clipped->height());
        // The mask is in the clipped widget's own coordinates, hence the origin at 0, 0. Its
        // radius of 14 is the box's 16 less the border of 2, so that row content stays off the
        // rounded ring.
        clipped->setMask(QRegion(RRect{inner, 14}.path().toFillPolygon().toPolygon()));
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // The box ends 3 above the bottom edge to leave room for its drop.
        listBox().paint(p, QRectF(rect()).adjusted(0, 0, 0, -3));
    }
};

} // namespace

// Takes the day's first kMaxDayRows items and then leaves out those with blank text, so a blank
// item still uses up one of the places. The ring's numbers come from the day's own counts, not
// from the rows kept here.
MenubarModel menubarModel(Store& store, const Settings& settings, QDate today)
{
    MenubarModel m;
    const Day& day = store.day(today);
    std::tie(m.done, m.total) = day.counts();
    // A day shows its first kMaxDayRows rows, here as in the outline.
    for (const Item& it : day.items.first(std::min(day.items.size(), qsizetype(kMaxDayRows))))
        if (!it.text.trimmed().isEmpty()) m.rows.push_back({it.id, it.text, it.depth, it.note, it.done});
    const int streakNow = streak(store).current;
    const int week = WeekId::of(today).week;
    const QString weekday = weekdayName(today.dayOfWeek());
    // Without a running streak the header names just the week and weekday.
    m.header = streakNow < 1 ? l10n().menubarWeekDay(week, weekday)
                             : l10n().menubarWeekDayStreak(week, weekday, streakNow);
    m.training = trainingCard(day);
    m.food = foodCard(day, settings);
    return m;
}

// ---- the view -------------------------------------------------------------------

MenubarView::MenubarView(Store* store, Settings* settings, std::function<void(std::optional<Screen>)> showMain,
                         std::function<void(bool)> dismiss, std::function<void(QSizeF)> fit, QWidget* parent)
    : QWidget(parent), store_(store), settings_(settings), showMain_(std::move(showMain)),
      dismiss_(std::move(dismiss)), fit_(std::move(fit))
{
    setFixedWidth(kWidth);
    setFocusPolicy(Qt::StrongFocus);
    // The whole popover is a link to the week page.
    setCursor(Qt::PointingHandCursor);
    setSpokenName(this, l10n().menubarToday());
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(16, 16, 16, 16); // 2 of border, 14 of padding
    col->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    line_ = new TextLabel({}, t(12, 600, argb(palette::muted)), this);
    line_->setFit(Fit::elide);
    TextStyle big = t(26, 800);
    big.height = 1.0;
    title_ = new TextLabel(l10n().menubarToday(), big, this);
    title_->setFit(Fit::elide);
    titles->addWidget(line_);
    titles->addWidget(title_);
    header->addLayout(titles, 1);
    ring_ = new MenubarRing(this);
    header->addWidget(ring_, 0, Qt::AlignVCenter);
    col->addLayout(header);
    col->addSpacing(10);

    auto* frame = new ListFrame(this);
    auto* frameLay = new QVBoxLayout(frame);
    // Border 2 all round, plus the drop of 3 at the bottom. Top and bottom add up to the 7 that
    // fitList takes off the list's limit.
    frameLay->setContentsMargins(2, 2, 2, 5);
    list_ = new QScrollArea(frame);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setWidgetResizable(true);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setStyleSheet(QStringLiteral("QScrollArea{background:transparent}"));
    // The scroll area, its viewport and the rows' box all stay unfilled, so that the white of the
    // ink box behind them shows through.
    list_->viewport()->setAutoFillBackground(false);
    rowsBox_ = new QWidget(list_);
    rowsBox_->setAutoFillBackground(false);
    rowsLayout_ = new QVBoxLayout(rowsBox_);
    rowsLayout_->setContentsMargins(10, 8, 10, 8);
    rowsLayout_->setSpacing(0);
    empty_ = new TextLabel(l10n().menubarNothingToday(), t(14, 400, argb(palette::muted)), rowsBox_);
    empty_->setContentsMargins(2, 4, 2, 4);
    empty_->setFit(Fit::elide);
    rowsLayout_->addWidget(empty_);
    // The empty label and this stretch stay behind the rows, because refresh inserts rows at
    // indexes counted from 0.
    rowsLayout_->addStretch(1);
    list_->setWidget(rowsBox_);
    rowsBox_->setAutoFillBackground(false); // setWidget turned it on
    frame->clipped = list_;
    frameLay->addWidget(list_);
    col->addWidget(frame);
    col->addSpacing(10);

    auto* cards = new QHBoxLayout;
    cards->setSpacing(8);
    training_ = new MenubarCardWidget([this] { if (showMain_) showMain_(Screen::training); }, this);
    food_ = new MenubarCardWidget([this] { if (showMain_) showMain_(Screen::food); }, this);
    cards->addWidget(training_, 1);
    cards->addWidget(food_, 1);
    col->addLayout(cards);

    // Hidden (the main window's form), it waits for its next showing.
    auto onChange = [this] {
        if (isVisible()) guarded("popover", [this] { refresh(); });
    };
    if (store_) connect(store_, &Store::notified, this, onChange);
    if (settings_) connect(settings_, &Settings::changed, this, onChange);
    // Fills the widgets once before the first showing, since the signal handler above skips a
    // hidden view.
    refresh();
}

// Rebuilds the model and matches row widgets to items by id. Reusing a widget keeps its focus and
// running animations. Does nothing once the store or the settings are gone, as both are held by
// QPointer.
void MenubarView::refresh()
{
    if (!store_ || !settings_) return;
    model_ = menubarModel(*store_, *settings_, kirro::today());
    line_->setText(model_.header);
    title_->setText(l10n().menubarToday());
    empty_->setText(l10n().menubarNothingToday());
    ring_->set(model_.done, model_.total);
    training_->set(model_.training);
    food_->set(model_.food);

    // Rows keep their widget while their item lives.
    QHash<int, QPointer<MenubarRowWidget>> keep;
    int index = 0;
    for (const MenubarRow& r : model_.rows) {
        // Taking the widget out of rows_ means that whatever is left there after the loop belongs
        // to items no longer shown.
        QPointer<MenubarRowWidget> w = rows_.take(r.id);
        if (!w) {
            // The handler keeps the id, not the row or item, so it looks up the current item at
            // the time of the click.
            const int id = r.id;
            w = new MenubarRowWidget([this, id] { guarded("popover toggle", [this, id] { toggle(id); }); }, rowsBox_);
        }
        w->set(r, index == 0);
        // A new widget has index -1 and is inserted as well. A moved one is taken out first, so
        // that it is not in the layout twice. Going from 1, 2, 3 to 3, 1, 2 moves only row 3: once
        // it is in front, the other two already stand at their indexes.
        if (rowsLayout_->indexOf(w) != index) {
            rowsLayout_->removeWidget(w);
            rowsLayout_->insertWidget(index, w);
        }
        // A child made after its parent was shown stays hidden until it is shown itself.
        w->show();
        keep.insert(r.id, w);
        ++index;
    }
    // Deleting later lets a row finish an event handler it may still be in.
    for (const auto& gone : std::as_const(rows_))
        if (gone) gone->deleteLater();
    rows_ = keep;
    empty_->setVisible(model_.rows.isEmpty());
    fitList();
}

// Gives the list the height of its rows up to the limit; beyond that it scrolls. Rows of 120 in
// all give 120, rows of 400 give 233.
void MenubarView::fitList()
{
    // Brings the layout up to date now, so that the size hint counts rows inserted a moment ago.
    rowsLayout_->activate();
    const int want = rowsLayout_->sizeHint().height();
    // The list box is at most 240 high, its frame included.
    list_->setFixedHeight(std::min(want, kListMax - 7));
    updateGeometry();
}

// Flips the item in the store and reports its week as changed. Today is read again at the click,
// and an id not found among today's items changes nothing. The check box is not touched here; it
// takes its new state from refresh.
void MenubarView::toggle(int id)
{
    if (!store_) return;
    const QDate day = kirro::today();
    Day& d = store_->day(day);
    for (Item& it : d.items) {
        if (it.id != id) continue;
        it.done = !it.done;
        store_->changed(WeekId::of(day));
        return;
    }
}

// This is the height the layout asks for, margins included, not the height the widget has at the
// moment.
int MenubarView::contentHeight() const { return layout() ? layout()->sizeHint().height() : 0; }

// A layout request arrives when a child's size needs or visibility changed. The base class handles
// it first, then the new height is reported.
bool MenubarView::event(QEvent* e)
{
    const bool r = QWidget::event(e);
    if (e->type() == QEvent::LayoutRequest) report();
    return r;
}

// Reports a size only when it differs from the last one reported, so that repeated layout requests
// do not resize the window again and again. The signal goes out at once, the fit callback later
// and only if the view is still visible then.
void MenubarView::report()
{
    const QSize size(kWidth, contentHeight());
    if (reported_ == size) return;
    reported_ = size;
    emit contentHeightChanged();
    // After the frame that lays it out.
    QTimer::singleShot(0, this, [this, size] {
        if (fit_ && isVisible()) guarded("popover size", [&] { fit_(QSizeF(size)); });
    });
}

// The order matters: refresh catches up on changes missed while hidden, and clearing the last
// reported size makes report send the size even if it is the same as before.
void MenubarView::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    refresh();
    reported_.reset();
    report();
    // Focus waits until the show event is over. The view needs it for Escape to reach
    // keyPressEvent, and it is skipped if the view was hidden again meanwhile.
    QTimer::singleShot(0, this, [p = QPointer<MenubarView>(this)] {
        if (p && p->isVisible()) p->setFocus();
    });
}

void MenubarView::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
    reported_.reset();
}

void MenubarView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    InkBox{argb(palette::bg), argb(palette::ink), argb(palette::ink), 22, 2, 0, false, true, {}}.paint(p, QRectF(rect()));
}

void MenubarView::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        e->accept();
        // False is the callback's blurred argument: the user closed the popover, it did not lose
        // focus.
        if (dismiss_) guarded("popover escape", [this] { dismiss_(false); });
        return;
    }
    QWidget::keyPressEvent(e);
}

// Accepting the press makes this widget receive the matching release. Only a left press can become
// a tap.
void MenubarView::mousePressEvent(QMouseEvent* e)
{
    pressed_ = e->button() == Qt::LeftButton;
    e->accept();
}

void MenubarView::mouseReleaseEvent(QMouseEvent* e)
{
    // A click that no check box or card took opens the week page.
    const bool tap = pressed_ && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
    // Cleared before the callback runs, so that the state is already settled if showing the main
    // window hides this view. Releasing outside the view cancels the tap.
    pressed_ = false;
    e->accept();
    if (tap && showMain_) guarded("popover click", [this] { showMain_(Screen::week); });
}

// ---- check box ----------------------------------------------------------------

MenubarCheck::MenubarCheck(std::function<void()> onToggle, QWidget* parent)
    : QAbstractButton(parent), onToggle_(std::move(onToggle)), fill_({}, 150)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setFixedSize(sizeHint());
    // The control value of 1.6 lies above 1, so the turn and the scale swing a little past their
    // target before they settle.
    const Curve spring = cubic(0.3, 1.6, 0.5, 1.0);
    fill_.setOnFrame([this] { update(); });
    for (Anim* a : {&turn_, &scale_}) {
        a->setOnFrame([this] { update(); });
        a->setDuration(180);
        a->setCurve(spring);
    }
    connect(this, &QAbstractButton::pressed, this, [this] { update(); });
    connect(this, &QAbstractButton::released, this, [this] { update(); });
    // A click does not tick the box itself, because nextCheckState is empty. It only calls the
    // owner, and the tick follows when the owner calls set.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onToggle_) guarded("check", onToggle_);
    });
}

void MenubarCheck::set(bool done, const QString& label)
{
    // setChecked does not emit clicked, so setting the state from the model never calls back into
    // onToggle_.
    if (done != isChecked()) setChecked(done);
    const QString name = done ? l10n().menubarUncheck(label) : l10n().menubarCheck(label);
    if (accessibleName() != name) setAccessibleName(name);
    update();
}

// Each repaint hands the animations their current targets: tilted by -4 degrees when done, shrunk
// to 0.82 while held down. The values that come back are the ones for this frame.
void MenubarCheck::paintEvent(QPaintEvent*)
{
    const bool done = isChecked();
    const qreal turn = turn_.value(done ? -4.0 : 0.0);
    const qreal scale = scale_.value(isDown() ? 0.82 : 1.0);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Moves the origin to the middle of the 20 wide box, so that it turns and shrinks about its
    // centre. At rest the box covers 2 to 22 across and 1 to 21 down, which leaves room below for
    // the drop.
    p.translate(12, 11);
    p.rotate(turn);
    p.scale(scale, scale);
    const QRectF box(-10, -10, 20, 20);
    InkBox{fill_.value(done ? argb(palette::violet) : QColor(Qt::white)), argb(palette::ink), argb(palette::ink), 7, 2, 2,
           false, true, {}}
        .paint(p, box);
    if (done) {
        // The kit's check stroke at size 11.
        const qreal s = 11.0 / 24;
        // Half of 11 each way centres the tick on the box. Its points lie on a grid of 24, so (10,
        // 17) becomes about (4.6, 7.8).
        p.translate(-5.5, -5.5);
        p.setPen(QPen(Qt::white, 4 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPointF pts[] = {QPointF(5 * s, 12 * s), QPointF(10 * s, 17 * s), QPointF(19 * s, 7 * s)};
        p.drawPolyline(pts, 3);
    }
    if (hasFocus()) {
        // The focus outline follows the widget's edge and must not tilt or shrink with the box.
        p.resetTransform();
        p.setPen(QPen(argb(palette::violet), 1.5, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 8, 8);
    }
}

// ---- row ----------------------------------------------------------------------

MenubarRowWidget::MenubarRowWidget(std::function<void()> onToggle, QWidget* parent)
    : QWidget(parent), check_(new MenubarCheck(std::move(onToggle), this))
{
}

void MenubarRowWidget::set(const MenubarRow& row, bool first)
{
    // Compared before the old values are overwritten. Being first counts too, as it changes the
    // row's top space and height.
    const bool changed = !(row == row_) || first != first_;
    row_ = row;
    first_ = first;
    check_->setVisible(!row.note);
    if (!row.note) check_->set(row.done, row.text);
    const int top = first ? 2 : 4;
    const int left = 2 + 22 * row.depth;
    // 14 × 1.25 rounds up to 18, so the minimum of 20 wins. sizeHint and paintEvent work out the
    // same height, and the three must stay alike or text and check box drift apart.
    const int lineH = std::max(20, int(std::ceil(14 * 1.25)));
    // The check box draws its box 2 in and 1 down inside its widget, and the offsets here cancel
    // that. At depth 1, left is 24, the widget goes to 22 and the box appears at 24.
    check_->move(left - 2, top + (lineH - 20) / 2 - 1);
    setSpokenName(this, row.text);
    if (changed) {
        updateGeometry();
        update();
    }
}

// The first row is 2 + 20 + 2 = 24 high, later ones 26. The width is nominal, since long text is
// elided to the width the row gets.
QSize MenubarRowWidget::sizeHint() const
{
    const int lineH = std::max(20, int(std::ceil(14 * 1.25)));
    return {100, (first_ ? 2 : 4) + lineH + 2};
}

void MenubarRowWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int top = first_ ? 2 : 4;
    const int lineH = std::max(20, int(std::ceil(14 * 1.25)));
    const qreal left = 2 + 22 * row_.depth;
    if (row_.note) {
        p.setPen(Qt::NoPen);
        p.setBrush(argb(palette::muted));
        // A note has a dot where the check box would be, centred on the same point: 10 is half of
        // the box's 20.
        p.drawEllipse(QPointF(left + 10, top + lineH / 2.0), 3.5, 3.5);
    }
    // A note is never struck through, even if its item is marked done.
    const bool struck = row_.done && !row_.note;
    QColor color = argb(row_.note ? kNoteColor : palette::ink);
    if (struck) color = argb(palette::dim);
    const TextStyle style = t(14, row_.depth == 0 ? 600 : 400, color);
    // The text starts 28 after the indent, past the 20 wide box and a gap of 8. In a row 300 wide
    // at depth 1 it starts at 52 and is 246 wide.
    const QRectF textBox(left + 28, top, width() - left - 28 - 2, lineH);
    // simplified() turns line breaks and runs of spaces into single spaces to suit the one line.
    // The strike below measures the same form, so that its length fits the text.
    paintText(p, textBox, row_.text.simplified(), style, Qt::AlignLeft | Qt::AlignVCenter, Fit::elide);
    if (struck) {
        const QFontMetricsF fm(style.font());
        // For elided text the line stops at the edge of the text box.
        const qreal w = std::min(fm.horizontalAdvance(row_.text.simplified()), textBox.width());
        p.setPen(QPen(argb(palette::dim), 2));
        const qreal y = textBox.center().y() + 1;
        p.drawLine(QPointF(textBox.left(), y), QPointF(textBox.left() + w, y));
    }
}

// ---- ring -----------------------------------------------------------------------

MenubarRing::MenubarRing(QWidget* parent) : QWidget(parent)
{
    setFixedSize(sizeHint());
    fraction_.setOnFrame([this] { update(); });
    fraction_.setDuration(300);
    fraction_.setCurve(easing(QEasingCurve::OutCubic));
}

void MenubarRing::set(int done, int total)
{
    // A first call with 0 and 0 equals the initial values, so the empty name lets it through;
    // otherwise the ring would never get its spoken name.
    if (done == done_ && total == total_ && !accessibleName().isEmpty()) return;
    done_ = done;
    total_ = total;
    setSpokenName(this, l10n().menubarRingDone(done, total));
    update();
}

void MenubarRing::paintEvent(QPaintEvent*)
{
    // A day with nothing to count shows an empty ring instead of dividing by zero.
    const qreal target = total_ == 0 ? 0 : qreal(done_) / qreal(total_);
    const qreal f = std::clamp(fraction_.value(target), 0.0, 1.0);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF outer(0, 0, 52, 52);
    InkBox{Qt::white, argb(palette::ink), argb(palette::ink), 0, 2, 3, true, true, {}}.paint(p, outer);
    // This leaves 42 × 42, so the radius is 21. The white disc of radius 15 painted later turns
    // the pie into a band 6 wide.
    const QRectF area = outer.adjusted(5, 5, -5, -5); // the border, then 3 more
    const qreal r = std::min(area.width(), area.height()) / 2;
    const QPointF c = area.center();
    p.setPen(Qt::NoPen);
    p.setBrush(argb(palette::lavender));
    p.drawEllipse(c, r, r);
    // The pie starts at 90 × 16, which is 12 o'clock, and a negative span runs clockwise. With 3
    // of 4 done the span is -4320, three quarters of the full 5760.
    if (f > 0) {
        p.setBrush(argb(palette::violet));
        // Qt's angles run counter-clockwise in 1/16 degrees from 3 o'clock.
        p.drawPie(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), 90 * 16, int(std::lround(-f * 360 * 16)));
    }
    p.setBrush(Qt::white);
    p.drawEllipse(c, r - 6, r - 6);
    paintText(p, outer, QString::number(done_) + "/" + QString::number(total_), t(13, 800), Qt::AlignCenter,
              Fit::shrink);
}

// ---- card -----------------------------------------------------------------------

MenubarCardWidget::MenubarCardWidget(std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), onTap_(std::move(onTap))
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    fill_.setOnFrame([this] { update(); });
    fill_.setDuration(300);
    fill_.setCurve(easing(QEasingCurve::OutCubic));
    lift_.setOnFrame([this] { update(); });
    lift_.setDuration(120);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void MenubarCardWidget::set(const MenubarCard& card)
{
    // As in the ring, the empty name lets the first call through even when the card equals the
    // default one.
    if (card == card_ && !accessibleName().isEmpty()) return;
    card_ = card;
    setAccessibleName(card.title + " " + card.main + card.unit + card.extra +
                      (card.detail ? QStringLiteral(", ") + *card.detail : QString()));
    update();
}

QSize MenubarCardWidget::sizeHint() const
{
    // Border 2, padding 7 + 8, the title and the main line, drop up to 4.
    const qreal h = 2 + 7 + 11 * 1.25 + 15 * 1.25 + 8 + 2 + 4;
    return {150, int(std::ceil(h))};
}

void MenubarCardWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal lift = lift_.value(hovered_ ? 1.0 : 0.0);
    // Hovering lifts the box by 1 without changing its height, while the drop grows from 3 to 4,
    // so the drop's lower edge stays put. In a card 56 high the box runs from 1 to 53 at rest and
    // from 0 to 52 when lifted.
    const QRectF box = QRectF(rect()).adjusted(0, 1 - lift, 0, -4 - lift + 1);
    const InkBox ink{card_.fill ? argb(card_.tint) : QColor(Qt::white), argb(palette::ink), argb(palette::ink), 14, 2,
                     3 + lift, false, true, {}};
    ink.paint(p, box);
    // The inside of the border. Clipping to it keeps the square-cornered bar within the rounded
    // corners.
    const RRect inner = ink.shape(box).shrunk(2);
    p.save();
    p.setClipPath(inner.path());
    if (card_.fill) {
        const qreal f = std::clamp(fill_.value(*card_.fill), 0.0, 1.0);
        p.fillRect(QRectF(inner.rect.left(), inner.rect.top(), inner.rect.width() * f, inner.rect.height()),
                   argb(card_.bar));
    }
    const QRectF content = inner.rect.adjusted(12, 7, -10, -8);
    TextStyle title = t(11, 800);
    title.letterSpacing = 1;
    const qreal titleH = 11 * 1.25, mainH = 15 * 1.25;
    const qreal top = content.top() + (content.height() - titleH - mainH) / 2;
    qreal detailW = 0;
    const TextStyle detail = t(11, 700, argb(kNoteColor));
    if (card_.detail) {
        // The detail is measured first and gets its full width; the title takes what is left, less
        // a gap of 4, and is clipped.
        detailW = measureText(*card_.detail, detail).width();
        paintText(p, QRectF(content.right() - detailW, top, detailW, titleH), *card_.detail, detail,
                  Qt::AlignRight | Qt::AlignVCenter);
    }
    paintText(p, QRectF(content.left(), top, content.width() - detailW - 4, titleH), card_.title, title,
              Qt::AlignLeft | Qt::AlignVCenter, Fit::clip);
    // The main line: its large part, then the smaller unit and extra.
    const TextStyle big = t(15, 800);
    const TextStyle small = t(12, 700);
    const TextStyle muted = t(12, 700, argb(kNoteColor));
    qreal x = content.left();
    const qreal y = top + titleH;
    // Draws one piece at x and moves x on by its width, so the order of the calls is the order on
    // the line. A piece that does not fit is elided at the right edge, and those after it are left
    // out.
    auto part = [&](const QString& s, const TextStyle& st) {
        if (s.isEmpty() || x >= content.right()) return;
        const qreal w = std::min(measureText(s, st).width(), content.right() - x);
        // Baselines line up: the smaller text sits on the large one's line.
        paintText(p, QRectF(x, y, w + 1, mainH), s, st, Qt::AlignLeft | Qt::AlignBottom, Fit::elide);
        x += w;
    };
    part(card_.main, big);
    part(card_.unit, small);
    part(card_.extra, muted);
    // Lifts the clip, because the focus outline lies 1 outside the box and would be cut off.
    p.restore();
    if (hasFocus()) {
        p.setPen(QPen(argb(palette::violet), 1.5, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawPath(ink.shape(box).shrunk(-1).path());
    }
}

void MenubarCardWidget::enterEvent(QEnterEvent*)
{
    hovered_ = true;
    update();
}

void MenubarCardWidget::leaveEvent(QEvent*)
{
    hovered_ = false;
    // A press does not count as a tap once the pointer has left the card.
    pressed_ = false;
    update();
}

void MenubarCardWidget::mousePressEvent(QMouseEvent* e)
{
    pressed_ = e->button() == Qt::LeftButton;
    // Accepted here and in the release, so that the event does not go on to the view, whose own
    // tap would open the week page.
    e->accept();
}

void MenubarCardWidget::mouseReleaseEvent(QMouseEvent* e)
{
    const bool tap = pressed_ && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
    pressed_ = false;
    e->accept();
    if (tap && onTap_) guarded("card", onTap_);
}

void MenubarCardWidget::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space) {
        e->accept();
        if (onTap_) guarded("card", onTap_);
        return;
    }
    // Other keys are left to the base class, which ignores them, so Escape passes on to the view
    // and closes the popover.
    QWidget::keyPressEvent(e);
}

} // namespace kirro
