/*
 * Shows an exercise as a row of round bubbles with weight pills between them, and turns clicks,
 * long presses, keys and assistive actions into calls to onTap and onMove. Items are named by
 * tokens: t >= 0 is the bubble of set t, while a negative t is the weight pill of set ~t; a timed
 * exercise has the single token 0. setExercise replaces the data and tokens, layoutAt computes the
 * slots, and painting lets settle move the items into them. A press becomes a tap on release or,
 * after 500 ms, a drag. The row does not edit its exercise itself; the result of a tap or move
 * comes back through setExercise.
 */
#include "training/set_row_view.h"
#include "training/training_colors_view.h"

#include "base/guard.h"
#include "kit/theme.h"
#include "kit/ui.h"
#include "kit/ui_widget.h"
#include "l10n/app_localizations.h"
#include "platform/haptics.h"
#include "store/i18n.h"
#include "training/card_effects_view.h"
#include "training/training.h"
#include "training/training_summary.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>

#include <cmath>
#include <numbers>

using namespace Qt::StringLiterals;

namespace kirro {

using card::holdSwell;
using card::slap;

namespace {

// Drops the pills and keeps the order. An index into the result is a bubble's position, the number
// used for ticks, keyboard focus and accessibility: {0, 1, -3, 2} gives {0, 1, 2}.
QList<int> bubblesOf(const QList<int>& tokens)
{
    QList<int> out;
    for (int t : tokens)
        if (t >= 0) out << t;
    return out;
}

// Separates plain counts from labels with a unit, which get other padding and font sizes. An empty
// text or a number too large for 64 bits counts as not an integer.
bool isInteger(const QString& s)
{
    bool ok = false;
    s.toLongLong(&ok);
    return ok;
}

} // namespace

// The first value present wins, in the order minutes, distance, speed, slope. setExercise also
// compares these labels to notice that a timed bubble needs measuring again.
QString timedBubbleLabel(const Exercise& e)
{
    if (e.minutes) return l10n().trainingMinutes(QString::number(*e.minutes));
    if (e.km) return fmtKm(*e.km);
    if (e.kmh) return fmtKmh(*e.kmh);
    if (e.slope) return fmtSlope(*e.slope);
    return {};
}

// Animation state of one token. x and y hold the top left corner where the item is drawn, which
// differs from its slot while it slides.
struct SetRow::Item {
    Anim turn;
    Anim press;
    Anim popper;
    Anim hopper;
    Anim x, y;
    bool pressed = false;
    // False until settle has put the item somewhere; a new item then jumps to its slot instead of
    // sliding in from the corner.
    bool placed = false;
};

namespace {
constexpr int kMarginX = 6;
// A hop lifts a bubble by 14 and swells a 48 px one by about 2 at its top edge, which just fits
// under this margin.
constexpr int kMarginTop = 16;
constexpr int kMarginBottom = 6;

// One bubble as assistive tools see it: a check box named by its reps (and
// weight), checked when the set is done; pressing it ticks as a tap does.
class BubbleAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    // Bound to a position, not to a token, so it keeps describing "the third bubble" after the
    // sets change. When the row shrinks below that position, or is destroyed, isValid() turns
    // false and the queries answer with empty values.
    BubbleAccessible(SetRow* row, int position) : row_(row), position_(position) {}
    bool isValid() const override { return row_ && position_ < row_->bubbleCount(); }
    // A bubble is painted and has no QObject behind it, so Qt cannot create or clean up this
    // interface by itself; bubbleAccessible registers it and the row's destructor removes it.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return row_ ? row_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return row_ ? QAccessible::queryAccessibleInterface(row_) : nullptr; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        if (!isValid()) return {};
        if (t == QAccessible::Name) return row_->bubbleName(position_);
        if (t == QAccessible::Description) return l10n().trainingSetTooltip();
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override { return isValid() ? row_->bubbleScreenRect(position_) : QRect(); }
    QAccessible::Role role() const override { return QAccessible::CheckBox; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.checkable = true;
        s.checked = row_->bubbleTicked(position_);
        s.focusable = true;
        s.focused = row_->focusedBubble() == position_;
        s.disabled = !row_->isEnabled();
        s.invisible = !row_->isVisible();
        return s;
    }
    // Assistive tools reach doAction through this cast; without it the bubble would be announced
    // but could not be operated.
    void* interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }
    QStringList actionNames() const override { return {toggleAction(), pressAction()}; }
    void doAction(const QString& name) override
    {
        if (isValid() && (name == toggleAction() || name == pressAction()))
            guarded("set bubble action", [&] { row_->pressBubble(position_); });
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<SetRow> row_;
    int position_;
};

// The row: a group named by the exercise, holding one item per bubble.
class SetRowAccessible : public QAccessibleWidget {
public:
    explicit SetRowAccessible(SetRow* row) : QAccessibleWidget(row, QAccessible::Grouping) {}
    // The cast holds because setRowAccessible creates this class for a SetRow and nothing else.
    SetRow* row() const { return static_cast<SetRow*>(widget()); }
    int childCount() const override { return row()->bubbleCount(); }
    QAccessibleInterface* child(int i) const override
    {
        return i >= 0 && i < childCount() ? row()->bubbleAccessible(i) : nullptr;
    }
    // Comparing pointers works because bubbleAccessible hands out the same registered interface
    // for a position until the row dies.
    int indexOfChild(const QAccessibleInterface* c) const override
    {
        for (int i = 0; i < childCount(); ++i)
            if (row()->bubbleAccessible(i) == c) return i;
        return -1;
    }
    // The coordinates are screen coordinates, like those of bubbleScreenRect. A pill or a gap
    // gives null.
    QAccessibleInterface* childAt(int x, int y) const override
    {
        for (int i = 0; i < childCount(); ++i)
            if (row()->bubbleScreenRect(i).contains(x, y)) return child(i);
        return nullptr;
    }
    QAccessibleInterface* focusChild() const override
    {
        const int i = row()->focusedBubble();
        return i >= 0 ? child(i) : nullptr;
    }
};

// Qt asks this about objects of other classes too; returning null leaves those to other factories.
QAccessibleInterface* setRowAccessible(const QString&, QObject* o)
{
    if (auto* r = qobject_cast<SetRow*>(o)) return new SetRowAccessible(r);
    return nullptr;
}

} // namespace

SetRow::SetRow(QWidget* parent) : QWidget(parent)
{
    // The static runs its initialiser once per process, so further rows do not install the factory
    // again.
    static const bool factory = [] {
        QAccessible::installFactory(setRowAccessible);
        return true;
    }();
    Q_UNUSED(factory);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    holdAnim_.setOnFrame([this] { update(); });
    holdAnim_.setOnFinished([this] {
        // The animation also finishes at full swell, where the token must stay. It is released
        // once the swell has shrunk back to nothing.
        if (holdAnim_.value() <= 0) holdToken_.reset();
    });
    lifted_.setOnFrame([this] { update(); });
    pulse_.setOnFrame([this] { update(); });
    hold_ = new Timer(500, true, [this] {
        // The state is checked again when the timer fires, since the row may have been locked or
        // emptied during the hold.
        if (pressedToken_ && !look_.locked && !exercise_.sets.isEmpty()) startDrag(*pressedToken_);
    }, this);
}

SetRow::~SetRow()
{
    // These interfaces were registered by hand and would otherwise outlive the row in Qt's
    // accessibility cache.
    for (QAccessible::Id id : bubbleIds_) QAccessible::deleteAccessibleInterface(id);
}

// Creates the state on first use. The Item lives on the heap, so a reference stays good when
// items_ grows, but not after setExercise has erased the token. Because asking creates, delayed
// callbacks check items_.contains first.
SetRow::Item& SetRow::item(int token)
{
    auto& slot = items_[token];
    if (!slot) {
        slot = std::make_shared<Item>();
        auto repaint = [this] { update(); };
        for (Anim* a : {&slot->turn, &slot->press, &slot->popper, &slot->hopper, &slot->x, &slot->y})
            a->setOnFrame(repaint);
        slot->turn.setDuration(180);
        // The control value 1.6 lies above 1, so the motion overshoots its target and springs
        // back.
        slot->turn.setCurve(cubic(0.3, 1.6, 0.5, 1.0));
        slot->press.setDuration(180);
        slot->press.setCurve(cubic(0.3, 1.6, 0.5, 1.0));
        slot->x.setDuration(220);
        slot->x.setCurve(easing(QEasingCurve::OutCubic));
        slot->y.setDuration(220);
        slot->y.setCurve(easing(QEasingCurve::OutCubic));
    }
    return *slot;
}

void SetRow::setExercise(const Exercise& exercise, Look look)
{
    // Worked out before exercise_ and look_ are overwritten, as it compares old with new. A change
    // of ticks alone leaves it false and keeps the measured sizes.
    const bool geometry = exercise.sets != exercise_.sets || look.compact != look_.compact ||
                          exercise.timed() != exercise_.timed() || timedBubbleLabel(exercise) != timedBubbleLabel(exercise_);
    // The ticks as they were, taken before the exchange so that tellTicks can announce the
    // differences.
    QList<bool> before;
    if (QAccessible::isActive())
        for (int i = 0; i < bubbleCount(); ++i) before << bubbleTicked(i);
    exercise_ = exercise;
    look_ = look;
    if (geometry) sizes_.clear();
    tokens_ = exercise.timed() ? QList<int>{0} : setTokens(exercise.sets);
    // Locking in mid drag abandons it without calling onMove.
    if (look.locked && dragged_) {
        dragged_.reset();
        letGo();
    }
    // Tokens that are gone lose their animation state; if one returns later it starts afresh.
    for (auto it = items_.begin(); it != items_.end();) {
        if (!tokens_.contains(it.key())) it = items_.erase(it);
        else ++it;
    }
    if (holdToken_ && !tokens_.contains(*holdToken_)) holdToken_.reset();
    setCursor(look.locked ? Qt::ArrowCursor : Qt::PointingHandCursor);
    if (geometry) updateGeometry();
    // Has to follow the new tokens, since it clamps focusIndex_ to the number of bubbles.
    updateAccessible();
    if (QAccessible::isActive()) tellTicks(before, geometry);
    update();
}

void SetRow::setTrailing(const QList<QSizeF>& sizes)
{
    if (sizes == trailing_) return;
    trailing_ = sizes;
    updateGeometry();
    update();
}

// Width of everything on a single line, with a gap before each item but the first. Three 48 px
// bubbles with gaps of 8 make 160, plus 6 on either side: 172.
qreal SetRow::naturalWidth(const QList<QSizeF>& trailing) const
{
    const qreal gap = look_.compact ? 6 : 8;
    qreal w = 0;
    int n = 0;
    for (int tok : tokens_) w += itemSize(tok).width() + (n++ ? gap : 0);
    for (const QSizeF& s : trailing) w += s.width() + (n++ ? gap : 0);
    return w + 2 * kMarginX;
}

// Pops the bubbles with tokens in [from, to) one after another, 50 ms apart; with `complete`, a
// hop then runs through the whole row. For from 2, to 5 and five sets, the pops start at 0, 50 and
// 100 ms, and the hops at 360 ms for bubble 0 up to 640 ms for bubble 4.
void SetRow::celebrate(qint64 from, qint64 to, bool complete)
{
    if (reducedMotion()) return;
    const auto waveDelay = [&](qint64 n) {
        return int(n * 70 + std::clamp<qint64>(to - from - 1, 0, 99) * 50 + 260);
    };
    QPointer<SetRow> self(this);
    for (int token : tokens_) {
        if (token < 0) continue;
        if (token >= from && token < to) {
            // The clamp at 99 steps keeps a huge range from delaying a pop beyond 4950 ms.
            later(this, int(std::clamp<qint64>(token - from, 0, 99) * 50), [self, token] {
                // By the time the delay ends the row may be gone or may hold other sets.
                if (self && self->items_.contains(token)) {
                    Item& it = self->item(token);
                    it.popper.jumpTo(0);
                    it.popper.animateTo(1, 520, linearCurve());
                }
            });
        }
        if (complete) {
            later(this, waveDelay(token), [self, token] {
                if (self && self->items_.contains(token)) {
                    Item& it = self->item(token);
                    it.hopper.jumpTo(0);
                    it.hopper.animateTo(1, 380, linearCurve());
                }
            });
        }
    }
}

// Text measuring is costly and layout asks for sizes again and again, so they are cached per
// token. setExercise clears the cache when something that affects sizes has changed.
QSizeF SetRow::itemSize(int token) const
{
    if (const auto it = sizes_.constFind(token); it != sizes_.cend()) return *it;
    const QSizeF size = measureItem(token);
    sizes_.insert(token, size);
    return size;
}

QSizeF SetRow::measureItem(int token) const
{
    const qreal s = look_.compact ? 34 : 48;
    if (token < 0) {
        // ~token turns a pill's token back into its set: -1 is set 0, -3 is set 2. The weight is
        // dereferenced unchecked, so a pill token may exist only for a set that has one.
        const QString label = fmtNum(*exercise_.sets[~token].kg) + u" kg"_s;
        const QSizeF m = measureText(label, t(13, 800, Qt::white));
        return {std::ceil(m.width()) + 18, 24};
    }
    const QString label = exercise_.timed() ? timedBubbleLabel(exercise_) : QString::number(exercise_.sets[token].reps);
    const bool integer = isInteger(label);
    // "12" is set at 18 and "100" at 15; a label with a unit keeps 18 at any length. The compact
    // row scales these by 0.78. paintBubble repeats the rule, and the two must agree or the text
    // no longer suits the box.
    const qreal fs = (label.size() < 3 || !integer ? 18 : 15) * (s < 40 ? 0.78 : 1);
    // A label with a unit gets two thirds of the height as padding, 32 px at full size, because
    // its bubble becomes a long pill with round ends. The result below is at least as wide as it
    // is high.
    const qreal w = std::ceil(measureText(label, t(fs, 800)).width()) + (integer ? 8 : 2 * s / 3);
    return {std::max(s, w), s};
}

// During a drag the dragged token stands at dropSlot_, so layout, hit testing and ticks follow the
// order a drop would give.
QList<int> SetRow::order() const
{
    return dragged_ ? tokensWithDrag(tokens_, *dragged_, dropSlot_) : tokens_;
}

QList<int> SetRow::shownTokens() const { return order(); }

// Works in two passes: the first breaks the items into lines, the second centres each line and the
// items within its height. Given the width as a parameter, it also serves heights for sizes the
// row does not have yet.
SetRow::Placed SetRow::layoutAt(qreal width, const QList<QSizeF>& trailing) const
{
    const qreal gap = look_.compact ? 6 : 8;
    const qreal avail = std::max<qreal>(1, width - 2 * kMarginX);
    // Items, then the free slots (as token INT_MIN + k), on centred lines.
    constexpr int kTrail = INT_MIN + 1;
    QList<std::pair<int, QSizeF>> all;
    for (int token : order()) all.append({token, itemSize(token)});
    for (int k = 0; k < trailing.size(); ++k) all.append({kTrail + k, trailing[k]});
    QList<QList<std::pair<int, QSizeF>>> lines(1);
    qreal x = 0;
    for (const auto& [token, s] : all) {
        // An item at the start of a line is not wrapped, so one wider than the row gets a line to
        // itself. With 160 available, three 48 px bubbles and two gaps of 8 fit exactly and a
        // fourth moves down.
        if (x > 0 && x + gap + s.width() > avail) {
            lines.append(QList<std::pair<int, QSizeF>>());
            x = 0;
        }
        x += (x > 0 ? gap : 0) + s.width();
        lines.last().append({token, s});
    }
    Placed out;
    qreal y = kMarginTop;
    for (const auto& line : lines) {
        qreal lw = 0, lh = 0;
        for (const auto& [tok, s] : line) {
            lw += s.width() + (lw > 0 ? gap : 0);
            lh = std::max(lh, s.height());
        }
        // A line wider than the row would get a negative offset; it starts at the left margin
        // instead.
        qreal cx = kMarginX + std::max<qreal>(0, (avail - lw) / 2);
        for (const auto& [tok, s] : line) {
            // Centred in the line's height: a 24 px pill beside 48 px bubbles sits 12 px lower
            // than they do.
            const QRectF r(QPointF(cx, y + (lh - s.height()) / 2), s);
            if (tok >= kTrail && tok < kTrail + int(trailing.size())) out.trailing.append(r);
            else out.items.append({tok, r});
            cx += s.width() + gap;
        }
        y += lh + 8;
    }
    return out;
}

int SetRow::heightForWidth(int w) const { return heightWith(w, trailing_); }

// Lowest edge plus 4, the depth of an unticked bubble's drop at full size, plus the bottom margin.
// A single line of 48 px bubbles gives 16 + 48 + 4 + 6 = 74.
int SetRow::heightWith(qreal w, const QList<QSizeF>& trailing) const
{
    const Placed placed = layoutAt(w, trailing);
    qreal bottom = kMarginTop;
    for (const auto& [tok, r] : placed.items) bottom = std::max(bottom, r.bottom());
    for (const QRectF& r : placed.trailing) bottom = std::max(bottom, r.bottom());
    return int(std::ceil(bottom + 4 + kMarginBottom));
}

QSize SetRow::sizeHint() const
{
    const int w = int(std::ceil(naturalWidth(trailing_)));
    return QSize(w, heightForWidth(w));
}

// 60 less both margins leaves 48, just enough for one full-size bubble per line.
QSize SetRow::minimumSizeHint() const { return QSize(60, heightForWidth(60)); }

// The slot from the layout, not the place where the item is drawn while it slides. An unknown
// token gives an empty rectangle.
QRectF SetRow::itemRect(int token) const
{
    for (const auto& [tok, r] : place(width())) {
        if (tok == token) return r;
    }
    return {};
}

// Moves an item's drawn position towards its slot. It runs during painting, so it has to be
// idempotent: with nothing changed it must start no animation and request no repaint.
void SetRow::settle(int token, const QRectF& slot)
{
    Item& it = item(token);
    if (glide_ && glide_->token == token && !dragged_) {
        // Shows up centred where the pointer let go and glides into its slot.
        const QPointF from = glide_->at - QPointF(slot.width() / 2, slot.height() / 2);
        // Cleared even with reduced motion, where the item falls through and stands in its slot at
        // once.
        glide_.reset();
        if (!reducedMotion()) {
            it.x.jumpTo(from.x());
            it.y.jumpTo(from.y());
            it.x.animateTo(slot.x(), 220, easing(QEasingCurve::OutCubic));
            it.y.animateTo(slot.y(), 220, easing(QEasingCurve::OutCubic));
            it.placed = true;
            return;
        }
    }
    // While a drag reorders the row the others slide to their new places;
    // otherwise (and with reduced motion) items stand where they belong.
    // Paint calls this for every item, and a jump asks for a repaint, so an
    // item already standing in its slot is left alone.
    const auto stand = [&it](const QRectF& at) {
        if (it.x.running() || it.x.value() != at.x() || !it.placed) it.x.jumpTo(at.x());
        if (it.y.running() || it.y.value() != at.y() || !it.placed) it.y.jumpTo(at.y());
    };
    const bool sliding = dragged_ && !reducedMotion() && it.placed;
    if (!sliding && !it.x.running() && !it.y.running()) {
        stand(slot);
    } else if (sliding) {
        // Comparing targets lets a slide under way run on; restarting it at each repaint would
        // keep it from arriving.
        if (it.x.target() != slot.x()) it.x.animateTo(slot.x(), 220, easing(QEasingCurve::OutCubic));
        if (it.y.target() != slot.y()) it.y.animateTo(slot.y(), 220, easing(QEasingCurve::OutCubic));
    } else if (it.x.target() != slot.x() || it.y.target() != slot.y()) {
        // A glide under way whose slot moved (a relayout): go there at once.
        stand(slot);
    }
    it.placed = true;
}

// Calls settle first, so the answer matches what the next paint shows. That also means it can
// start a pending glide.
QRectF SetRow::shownRect(int token)
{
    for (const auto& [tok, r] : place(width())) {
        if (tok != token) continue;
        settle(tok, r);
        Item& it = item(tok);
        return QRectF(QPointF(it.x.value(), it.y.value()), r.size());
    }
    return {};
}

qreal SetRow::holdScale(int token) const
{
    // Exactly 1 for an item that is not held; paintEvent tests for that value to skip the extra
    // transform. During a drag the lifted copy has its own scale.
    if (!holdToken_ || *holdToken_ != token || dragged_) return 1;
    return 1 + (token < 0 ? 0.22 : 0.42) * holdSwell(holdAnim_.value());
}

void SetRow::paintItem(QPainter& p, int token, const QRectF& r, qreal opacity)
{
    Item& it = item(token);
    p.save();
    p.setOpacity(opacity);
    if (token < 0) {
        const QString label = fmtNum(*exercise_.sets[~token].kg) + u" kg"_s;
        p.translate(r.center());
        p.rotate(-3);
        const QRectF box(-r.width() / 2, -r.height() / 2, r.width(), r.height());
        p.setPen(Qt::NoPen);
        p.setBrush(ink());
        p.drawRoundedRect(box, 10, 10);
        paintText(p, box, label, t(13, 800, Qt::white), Qt::AlignCenter);
        p.restore();
        return;
    }
    const qreal s = look_.compact ? 34 : 48;
    const bool small = s < 40;
    // Ticks belong to places, not to sets. With two sets done and the order {2, 0, 1} during a
    // drag, bubbles 2 and 0 appear ticked.
    const int index = int(bubblesOf(order()).indexOf(token));
    const bool ticked = exercise_.timed() ? exercise_.done() >= 1 : index < exercise_.done();
    const qreal tilt = exercise_.timed() ? -6 : (showKg(exercise_.sets, token) ? 6 : -6);
    const QString label = exercise_.timed() ? timedBubbleLabel(exercise_) : QString::number(exercise_.sets[token].reps);
    const qreal turn = it.turn.value(ticked ? tilt : 0);
    const qreal press = it.press.value(it.pressed ? 0.85 : 1);
    const qreal pop = it.popper.running() ? it.popper.value() : 1;
    const qreal hop = it.hopper.running() ? it.hopper.value() : 0;
    // Half a sine wave: no lift at the start and end of a hop, 14 px in the middle, where the
    // scale also peaks at 1.08.
    const qreal lift = 14 * std::sin(kPi * hop);
    const qreal scale = press * slap(it.popper.running() ? pop : 1) * (1 + 0.08 * std::sin(kPi * hop));
    if (it.popper.running()) paintBurst(p, r.translated(0, -lift), pop);
    const QRectF box(-r.width() / 2, -r.height() / 2, r.width(), r.height());
    const bool ring = hasFocus() && keyboardFocus_ && focusIndex_ == index;
    // The stored picture holds an upright, opaque bubble at normal scale, apart from its own turn.
    // A lift, press, ring, fade or swelling painter therefore takes the direct path below.
    if (lift == 0 && scale == 1 && !ring && opacity == 1 &&
        p.transform().type() <= QTransform::TxTranslate) {
        // At rest the bubble is a picture drawn once per look (most taps
        // change one bubble; the rest of the row repaints unchanged).
        const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
        // Whatever changes the picture has to be part of this key, or a stale bubble is shown. The
        // turn has three decimals, so steps of a turning animation get pictures of their own.
        const QString key = u"kirro-bubble|%1|%2|%3|%4|%5|%6x%7"_s.arg(label)
                                .arg(ticked)
                                .arg(small)
                                .arg(turn, 0, 'f', 3)
                                .arg(dpr)
                                .arg(r.width())
                                .arg(r.height());
        QPixmap pm;
        // Room around the box for the drop and for corners that stick out when it is turned.
        const qreal pad = 10;
        if (!QPixmapCache::find(key, &pm)) {
            pm = QPixmap(QSize(int(std::ceil((r.width() + 2 * pad) * dpr)), int(std::ceil((r.height() + 2 * pad) * dpr))));
            pm.setDevicePixelRatio(dpr);
            pm.fill(Qt::transparent);
            QPainter q(&pm);
            q.setRenderHint(QPainter::Antialiasing);
            q.setRenderHint(QPainter::TextAntialiasing);
            q.translate(r.width() / 2 + pad, r.height() / 2 + pad);
            q.rotate(turn);
            paintBubble(q, box, label, ticked, small);
            q.end();
            QPixmapCache::insert(key, pm);
        }
        // The position is mapped before the transform is reset, so it still accounts for the
        // painter's translation. At a ratio of 2, x = 10.3 becomes 20.6, rounds to 21 device
        // pixels and is drawn at 10.5.
        const QPointF at = p.transform().map(r.center() - QPointF(r.width() / 2 + pad, r.height() / 2 + pad));
        p.save();
        p.resetTransform();
        // Whole device pixels keep the picture sharp.
        p.drawPixmap(QPointF(std::round(at.x() * dpr) / dpr, std::round(at.y() * dpr) / dpr), pm);
        p.restore();
        p.restore();
        return;
    }
    p.translate(r.center() + QPointF(0, -lift));
    p.scale(scale, scale);
    p.rotate(turn);
    paintBubble(p, box, label, ticked, small);
    if (ring) paintRing(p, box.adjusted(-2, -2, 2, 2));
    p.restore();
}

void SetRow::paintBubble(QPainter& p, const QRectF& box, const QString& label, bool ticked, bool small)
{
    InkBox b;
    b.color = ticked ? orange() : QColor(Qt::white);
    // Half the height makes a square box a circle and a wider one a pill.
    b.radius = box.height() / 2;
    b.borderWidth = small ? 2 : 2.5;
    // A ticked bubble has a shallower drop, so it looks pushed in.
    b.drop = ticked ? (small ? 1.5 : 2) : (small ? 3 : 4);
    b.paint(p, box);
    const bool integer = isInteger(label);
    const qreal fs = (label.size() < 3 || !integer ? 18 : 15) * (small ? 0.78 : 1);
    // Long counts shrink to stay inside the circle.
    const qreal inset = box.width() * 0.12;
    paintText(p, box.adjusted(inset, 0, -inset, 0), label, t(fs, 800), Qt::AlignCenter, Fit::shrink);
}

// Draws the items in their slots first and the dragged one last, so that it floats above the
// others. Its slot shows a faint copy, between 0.2 and 0.45 opaque as the pulse swings.
void SetRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const auto placed = place(width());
    for (const auto& [tok, r] : placed) {
        settle(tok, r);
        Item& it = item(tok);
        const QRectF shown(QPointF(it.x.value(), it.y.value()), r.size());
        if (dragged_ && tok == *dragged_) {
            const qreal v = pulse_.value();
            paintItem(p, tok, shown, 0.2 + 0.25 * v);
            continue;
        }
        const qreal swell = holdScale(tok);
        if (swell != 1) {
            const qreal turn = -4 * holdSwell(holdAnim_.value());
            p.save();
            // Moving the origin to the centre and back makes the item swell and turn around its
            // own middle.
            p.translate(shown.center());
            p.scale(swell, swell);
            p.rotate(turn);
            p.translate(-shown.center());
            paintItem(p, tok, shown, 1);
            p.restore();
            continue;
        }
        paintItem(p, tok, shown, 1);
    }
    if (dragged_) {
        const QSizeF s = itemSize(*dragged_);
        const qreal v = lifted_.value();
        // The lifted copy starts at 1.22, peaks near 1.35 at v = 0.28 and settles at 1.2. Reduced
        // motion sets v to 1 at once, which gives the settled 1.2 and a turn of -8 degrees.
        const qreal sc = 1.2 + 0.02 * (1 - v) + 0.16 * std::sin(kPi * std::min<qreal>(1.8 * v, 1)) * std::sqrt(1 - v);
        const qreal turn = -(4 + 4 * QEasingCurve(QEasingCurve::OutQuad).valueForProgress(v));
        p.save();
        p.translate(pointer_);
        p.scale(sc, sc);
        p.rotate(turn);
        paintItem(p, *dragged_, QRectF(QPointF(-s.width() / 2, -s.height() / 2), s), 1);
        p.restore();
    }
}

// Slots are widened by 3 px on each side, which closes the 6 px gaps of the compact row and leaves
// 2 px of the 8 px ones. A miss returns INT_MIN, so a test for tok >= 0 rejects misses and pills
// alike.
int SetRow::tokenAt(QPointF pos) const
{
    for (const auto& [tok, r] : place(width())) {
        if (r.adjusted(-3, -3, 3, 3).contains(pos)) return tok;
    }
    return INT_MIN;
}

void SetRow::startDrag(int token)
{
    if (look_.locked || exercise_.sets.isEmpty() || !tokens_.contains(token)) return;
    dragged_ = token;
    // The drag starts at the item's own index, leaving the row unchanged. It must be set before
    // itemRect is called, because the layout already places the dragged token by dropSlot_.
    dropSlot_ = int(tokens_.indexOf(token));
    pointer_ = itemRect(token).center();
    glide_.reset();
    // The placeholder takes the held item's place: its swell ends here.
    holdToken_.reset();
    holdAnim_.jumpTo(0);
    if (Haptics::enabled) Haptics::tap();
    lifted_.jumpTo(reducedMotion() ? 1 : 0);
    if (!reducedMotion()) lifted_.animateTo(1, 420, linearCurve());
    pulse_.jumpTo(0);
    if (!reducedMotion()) {
        // Swings back and forth while the drag lasts.
        pulse_.setOnFinished([this] {
            if (!dragged_ || reducedMotion()) return;
            const qreal to = pulse_.target() > 0.5 ? 0 : 1;
            // The next swing starts from the event loop rather than inside the animation's own
            // finished callback. dragged_ is checked again because the drop may come in between.
            QTimer::singleShot(0, this, [this, to] {
                if (dragged_) pulse_.animateTo(to, 700, easing(QEasingCurve::InOutQuad));
            });
        });
        pulse_.animateTo(1, 700, easing(QEasingCurve::InOutQuad));
    }
    update();
}

void SetRow::dragTo(QPointF pos)
{
    if (!dragged_) return;
    pointer_ = pos;
    // dropSlot_ counts places in the list without the dragged token. Dragging 0 of {0, 1, 2} onto
    // the right half of 2 gives k = 1 in {1, 2} and slot 2, so the order becomes {1, 2, 0}. Over
    // empty space the last slot stays.
    QList<int> rest = tokens_;
    rest.removeOne(*dragged_);
    for (const auto& [tok, r] : place(width())) {
        if (tok == *dragged_ || !r.adjusted(-4, -8, 4, 8).contains(pos)) continue;
        const int k = int(rest.indexOf(tok));
        const int slot = pos.x() < r.center().x() ? k : k + 1;
        if (slot != dropSlot_) dropSlot_ = slot;
        break;
    }
    update();
}

void SetRow::drop()
{
    if (!dragged_) return;
    const int token = *dragged_;
    const int slot = dropSlot_;
    const QPointF at = pointer_;
    // The drag is over before onMove is called, so a setExercise from inside that callback lays
    // out the new order without a placeholder.
    dragged_.reset();
    letGo();
    update();
    // Let go over the row: the move is tried. Anywhere else, or refused,
    // the item glides back to where it stood.
    std::optional<int> landed;
    if (rect().contains(at.toPoint()) && onMove) landed = onMove(token, slot);
    // onMove returns the token the item has after the move, which can differ from the one dragged.
    // The next settle of that token starts the glide.
    glide_ = Glide{at, landed.value_or(token)};
    update();
}

// Common end of a press, a cancelled hold and a drag. Callers that still need the pressed token
// must copy it first.
void SetRow::letGo()
{
    pressedToken_.reset();
    hold_->stop();
    if (reducedMotion() || !holdToken_) {
        holdAnim_.jumpTo(0);
        holdToken_.reset();
    } else {
        // Back over 160 ms from full swell, in proportion from less.
        holdAnim_.animateTo(0, std::max(1, int(std::round(160 * holdAnim_.value()))), linearCurve());
    }
    pulse_.setOnFinished({});
}

void SetRow::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || look_.locked) return;
    const int tok = tokenAt(e->position());
    if (tok == INT_MIN) return;
    pressedToken_ = tok;
    pressAt_ = e->position();
    // Pills do not react to a tap, but they can be held and dragged like bubbles.
    if (tok >= 0) item(tok).pressed = true;
    if (!exercise_.sets.isEmpty()) {
        // The timer and the swell both take 500 ms, so the item reaches full size as the drag
        // begins. An exercise without sets has nothing to reorder and skips the hold.
        hold_->start(500);
        if (!reducedMotion()) {
            holdToken_ = tok;
            holdAnim_.jumpTo(0);
            holdAnim_.animateTo(1, 500, linearCurve());
        }
    }
    update();
}

void SetRow::mouseMoveEvent(QMouseEvent* e)
{
    if (dragged_) {
        dragTo(e->position());
        return;
    }
    // Moving more than 18 px before the hold is over gives up the press, so neither a drag nor a
    // tap follows, even if the pointer comes back.
    if (pressedToken_ && QLineF(pressAt_, e->position()).length() > 18) {
        if (*pressedToken_ >= 0) item(*pressedToken_).pressed = false;
        letGo();
        update();
    }
    if (!look_.locked) {
        const int tok = tokenAt(e->position());
        if (tok >= 0) setToolTip(tooltipText(l10n().trainingSetTooltip()));
        else setToolTip({});
    }
}

void SetRow::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) return;
    if (dragged_) {
        pointer_ = e->position();
        guarded("set drop", [&] { drop(); });
        return;
    }
    // Copied because letGo clears it. The press state is fully ended before onTap, which may
    // replace the exercise.
    const std::optional<int> tok = pressedToken_;
    if (tok && *tok >= 0) item(*tok).pressed = false;
    letGo();
    update();
    if (tok && *tok >= 0 && tokenAt(e->position()) == *tok && onTap) guarded("set tap", [&] { onTap(*tok); });
}

void SetRow::leaveEvent(QEvent*)
{
    setToolTip({});
}

void SetRow::keyPressEvent(QKeyEvent* e)
{
    const QList<int> bubbles = bubblesOf(tokens_);
    if (bubbles.isEmpty()) return QWidget::keyPressEvent(e);
    switch (e->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
        // Arrow keys show the ring even if the row got its focus by mouse. They stop at the ends
        // instead of wrapping, and work on a locked row, where only ticking is blocked.
        keyboardFocus_ = true;
        focusIndex_ = e->key() == Qt::Key_Left ? std::max(0, focusIndex_ - 1)
                                               : std::min(int(bubbles.size()) - 1, focusIndex_ + 1);
        update();
        updateAccessible();
        if (QAccessible::isActive()) {
            QAccessibleEvent ev(bubbleAccessible(focusIndex_), QAccessible::Focus);
            QAccessible::updateAccessibility(&ev);
        }
        return;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // focusIndex_ is a position and onTap expects a token, hence the lookup.
        if (!look_.locked && onTap) guarded("set key", [&] { onTap(bubbles.value(focusIndex_)); });
        return;
    default:
        QWidget::keyPressEvent(e);
    }
}

void SetRow::focusInEvent(QFocusEvent* e)
{
    QWidget::focusInEvent(e);
    // A click gives focus without the ring; tabbing in shows it.
    keyboardFocus_ = e->reason() == Qt::TabFocusReason || e->reason() == Qt::BacktabFocusReason;
    update();
}

void SetRow::focusOutEvent(QFocusEvent* e)
{
    QWidget::focusOutEvent(e);
    update();
}

bool SetRow::event(QEvent* e)
{
    return QWidget::event(e);
}

int SetRow::bubbleCount() const { return int(bubblesOf(tokens_).size()); }

QString SetRow::bubbleName(int position) const
{
    const QList<int> bubbles = bubblesOf(tokens_);
    if (position < 0 || position >= bubbles.size()) return {};
    // Each bubble is told apart by its place: "Set 2 of 5, 3 reps".
    if (exercise_.timed()) return l10n().trainingSetName(position + 1, int(bubbles.size()), timedBubbleLabel(exercise_));
    const TSet& set = exercise_.sets[bubbles[position]];
    // The count passed as a number is capped at INT_MAX to fit the parameter, while the text shows
    // the full value.
    QString what = l10n().trainingCompareRepsChange(int(std::min<qint64>(set.reps, INT_MAX)), QString::number(set.reps));
    if (set.kg) what += u" · "_s + fmtNum(*set.kg) + u" kg"_s;
    return l10n().trainingSetName(position + 1, int(bubbles.size()), what);
}

bool SetRow::bubbleTicked(int position) const
{
    if (position < 0 || position >= bubbleCount()) return false;
    // The same rule as in paintItem, so what is spoken matches what is drawn; change them
    // together.
    return exercise_.timed() ? exercise_.done() >= 1 : position < exercise_.done();
}

QRect SetRow::bubbleScreenRect(int position) const
{
    const QList<int> bubbles = bubblesOf(tokens_);
    if (position < 0 || position >= bubbles.size()) return {};
    const QRect r = itemRect(bubbles[position]).toAlignedRect();
    return QRect(mapToGlobal(r.topLeft()), r.size());
}

// Has the effect of a tap. The checks are repeated here because an assistive tool may act on a
// position that no longer exists or on a locked row.
void SetRow::pressBubble(int position)
{
    const QList<int> bubbles = bubblesOf(tokens_);
    if (look_.locked || position < 0 || position >= bubbles.size() || !onTap) return;
    onTap(bubbles[position]);
}

QAccessibleInterface* SetRow::bubbleAccessible(int position)
{
    if (position < 0) return nullptr;
    // Interfaces are registered in order up to the one wanted: asking for 2 first also creates 0
    // and 1, so an index in bubbleIds_ equals the position. They are kept when the row shrinks and
    // serve again when it grows.
    while (bubbleIds_.size() <= position)
        bubbleIds_ << QAccessible::registerAccessibleInterface(new BubbleAccessible(this, int(bubbleIds_.size())));
    return QAccessible::accessibleInterface(bubbleIds_[position]);
}

void SetRow::tellTicks(const QList<bool>& before, bool renamed)
{
    for (int i = 0; i < bubbleCount(); ++i) {
        QAccessibleInterface* iface = bubbleAccessible(i);
        if (renamed) {
            QAccessibleEvent ev(iface, QAccessible::NameChanged);
            QAccessible::updateAccessibility(&ev);
        }
        // A bubble added by the change has no earlier tick to compare with, so no tick change is
        // reported for it.
        if (i < before.size() && before[i] != bubbleTicked(i)) {
            QAccessible::State changed;
            changed.checked = true;
            QAccessibleStateChangeEvent ev(iface, changed);
            QAccessible::updateAccessibility(&ev);
        }
    }
}

void SetRow::updateAccessible()
{
    // The row names the exercise and how many of its sets are done; each
    // bubble is an item of its own.
    const QList<int> bubbles = bubblesOf(tokens_);
    // With focus on index 4 and the row cut to three bubbles, it moves to 2. The inner max keeps
    // the upper bound at 0 for an empty row, since std::clamp requires its bounds in order.
    focusIndex_ = std::clamp(focusIndex_, 0, std::max(0, int(bubbles.size()) - 1));
    const qint64 done = exercise_.done();
    setSpokenName(this, exercise_.name);
    setAccessibleDescription(l10n().trainingSetsDone(int(std::min<qint64>(done, INT_MAX)),
                                                     int(std::min<qint64>(exercise_.total(), INT_MAX))));
    if (QAccessible::isActive()) {
        QAccessibleEvent ev(this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&ev);
    }
}

} // namespace kirro
