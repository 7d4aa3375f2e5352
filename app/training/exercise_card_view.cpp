#include "training/exercise_card_view.h"

#include "base/clock.h"
#include "base/guard.h"
#include "kit/field_note_widget.h"
#include "kit/theme.h"
#include "kit/ui.h"
#include "kit/ui_widget.h"
#include "l10n/app_localizations.h"
#include "platform/haptics.h"
#include "store/i18n.h"
#include "training/training.h"
#include "training/training_summary.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include <cmath>
#include <numbers>

using namespace Qt::StringLiterals;

namespace kirro {

namespace {

constexpr qreal kPi = std::numbers::pi;

QColor ink() { return argb(palette::ink); }
QColor orange() { return argb(palette::orange); }

// The painted buttons below are heard as buttons; the factory must stand
// before they are named, or the name would make a plain interface first.
QAccessibleInterface* paintedButtonAccessible(const QString&, QObject* o);
void installPaintedButtons()
{
    static const bool once = [] {
        QAccessible::installFactory(paintedButtonAccessible);
        return true;
    }();
    Q_UNUSED(once);
}

// A circle button: dashed (border 0) or with an ink ring.
class RoundButton : public QWidget {
public:
    RoundButton(std::function<void()> onTap, std::function<void(QPainter&, QRectF)> icon, qreal size, qreal border,
                const QString& tooltip, std::optional<QColor> hoverFill, QWidget* parent = nullptr)
        : QWidget(parent), onTap_(std::move(onTap)), icon_(std::move(icon)), size_(size), border_(border),
          hoverFill_(hoverFill)
    {
        installPaintedButtons();
        setFixedSize(int(std::ceil(size)), int(std::ceil(size)));
        setCursor(Qt::PointingHandCursor);
        setToolTip(tooltipText(tooltip));
        setSpokenName(this, tooltip);
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r(0, 0, size_, size_);
        if (border_ <= 0) {
            if (hovered_) {
                p.setPen(Qt::NoPen);
                p.setBrush(argb(0xFFE9E3FF));
                p.drawEllipse(r);
            }
            paintDashed(p, r, argb(0xFFB7AEDB), size_ / 2, 2, 5, 4);
        } else {
            p.setBrush(hovered_ ? hoverFill_.value_or(Qt::white) : QColor(Qt::white));
            p.setPen(QPen(ink(), border_));
            p.drawEllipse(r.adjusted(border_ / 2, border_ / 2, -border_ / 2, -border_ / 2));
        }
        if (hasFocus()) paintRing(p, r.adjusted(2, 2, -2, -2));
        icon_(p, r);
    }
    void enterEvent(QEnterEvent*) override { hovered_ = true, update(); }
    void leaveEvent(QEvent*) override { hovered_ = false, update(); }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
            guarded("round button", onTap_);
    }
    void keyPressEvent(QKeyEvent* e) override
    {
        if (e->key() == Qt::Key_Space || e->key() == Qt::Key_Return) guarded("round button", onTap_);
        else QWidget::keyPressEvent(e);
    }

private:
    std::function<void()> onTap_;
    std::function<void(QPainter&, QRectF)> icon_;
    qreal size_, border_;
    std::optional<QColor> hoverFill_;
    bool hovered_ = false;
};

// Line icons from the card's 24 x 24 grid, drawn without an SVG round trip.
void strokeLines(QPainter& p, const QRectF& box, qreal iconSize, qreal stroke, QColor color,
                 const QList<QList<QPointF>>& lines)
{
    p.save();
    const qreal s = iconSize / 24.0;
    p.translate(box.center() - QPointF(iconSize / 2, iconSize / 2));
    QPen pen(color, stroke * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    for (const auto& line : lines) {
        QPainterPath path;
        for (int i = 0; i < line.size(); ++i) {
            const QPointF q = line[i] * s;
            if (i == 0) path.moveTo(q);
            else path.lineTo(q);
        }
        p.drawPath(path);
    }
    p.restore();
}

class PencilButton : public QWidget {
public:
    PencilButton(std::function<void()> onTap, qreal size, QWidget* parent = nullptr)
        : QWidget(parent), onTap_(std::move(onTap)), size_(size)
    {
        installPaintedButtons();
        setFixedSize(int(size), int(size));
        setCursor(Qt::PointingHandCursor);
        setToolTip(tooltipText(l10n().trainingEditNumbers()));
        setSpokenName(this, l10n().trainingEditNumbers());
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r(1, 1, size_ - 2, size_ - 2);
        if (hovered_ || hasFocus()) {
            p.setBrush(argb(palette::bg));
            p.setPen(QPen(ink(), 2));
            p.drawRoundedRect(r, 12, 12);
        }
        strokeLines(p, rect(), 18, 2.4, hovered_ ? ink() : argb(palette::muted),
                    {{{4, 20}, {8, 20}, {19, 9}, {15, 5}, {4, 16}, {4, 20}}, {{13, 7}, {17, 11}}});
    }
    void enterEvent(QEnterEvent*) override { hovered_ = true, update(); }
    void leaveEvent(QEvent*) override { hovered_ = false, update(); }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) guarded("pencil", onTap_);
    }
    void keyPressEvent(QKeyEvent* e) override
    {
        if (e->key() == Qt::Key_Space || e->key() == Qt::Key_Return) guarded("pencil", onTap_);
        else QWidget::keyPressEvent(e);
    }

private:
    std::function<void()> onTap_;
    qreal size_;
    bool hovered_ = false;
};

// The reps of one set in a white circle, with its delete button.
class RepsField : public QWidget {
public:
    RepsField(QLineEdit* edit, std::function<void()> onDelete, QWidget* parent = nullptr) : QWidget(parent), edit_(edit)
    {
        setFixedSize(54, 58);
        edit->setParent(this);
        edit->setGeometry(6, 16, 36, 26);
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression(u"[0-9]{0,3}"_s), edit));
        edit->setMaxLength(3);
        noteRefusals(edit, [] { return l10n().fieldWholeNumberUpTo(number(kMaxReps)); });
        edit->setFont(t(18, 800).font());
        auto* x = new RoundButton(
            std::move(onDelete),
            [](QPainter& p, QRectF r) { paintText(p, r, u"×"_s, t(14, 800), Qt::AlignCenter); }, 22, 1,
            l10n().trainingDeleteSet(), orange(), this);
        x->move(32, 0);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        InkBox box;
        box.circle = true;
        box.borderWidth = 2.5;
        box.drop = 4;
        box.radius = 24;
        if (edit_->hasFocus()) box.shadow = BoxShadow{argb(palette::yellow), {}, 0, 3};
        box.paint(p, QRectF(0, 6, 48, 48));
    }

private:
    QLineEdit* edit_;
};

// A number on a dark pill with its unit.
class NumberField : public QWidget {
public:
    NumberField(QLineEdit* edit, const QString& unit, bool incline, bool decimals, QWidget* parent = nullptr)
        : QWidget(parent), edit_(edit), unit_(unit), incline_(incline)
    {
        const TextStyle st = t(13, 800, Qt::white);
        const int unitW = int(std::ceil(measureText(unit, st).width()));
        const int iconW = incline ? 15 + 6 : 0;
        setFixedSize(8 + iconW + 42 + 4 + unitW + 8, 30);
        edit->setParent(this);
        edit->setGeometry(8 + iconW + 2, 4, 38, 22);
        edit->setFont(st.font());
        // Five characters at most, as many as the text grammar reads back.
        edit->setValidator(new QRegularExpressionValidator(
            QRegularExpression(decimals ? u"[0-9]{0,5}|[0-9]{0,4}\\.[0-9]{0,3}"_s : u"[0-9]{0,5}"_s), edit));
        edit->setMaxLength(5);
        noteRefusals(edit, [decimals] {
            return decimals ? l10n().fieldNumberUpTo(number(qint64(kMaxKg))) : l10n().fieldWholeNumberUpTo(number(kMaxMinutes));
        });
        edit->setPlaceholderText(u"–"_s);
        QPalette pal = edit->palette();
        pal.setColor(QPalette::Text, Qt::white);
        pal.setColor(QPalette::PlaceholderText, QColor(255, 255, 255, 97));
        edit->setPalette(pal);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(ink());
        p.drawRoundedRect(rect(), 10, 10);
        const qreal iconW = incline_ ? 21 : 0;
        if (incline_) strokeLines(p, QRectF(8, 0, 15, height()), 15, 2.6, Qt::white, {{{3, 19}, {21, 19}, {21, 6}, {3, 19}}});
        const QRectF inner(8 + iconW, 2, 42, height() - 4);
        if (edit_->hasFocus()) {
            p.setBrush(argb(palette::yellow));
            p.drawRoundedRect(inner.adjusted(-2, -2, 2, 2), 8, 8);
        }
        p.setBrush(argb(palette::night));
        p.drawRoundedRect(inner, 6, 6);
        paintText(p, QRectF(inner.right() + 4, 0, width() - inner.right() - 4, height()), unit_, t(13, 800, Qt::white));
    }

private:
    QLineEdit* edit_;
    QString unit_;
    bool incline_;
};

// The shared scale curve of a pop: up to 1.28 quickly, back with a wobble.
qreal slap(qreal p)
{
    if (p <= 0 || p >= 1) return 1;
    if (p < 0.3) return 1 + 0.28 * QEasingCurve(QEasingCurve::OutQuad).valueForProgress(p / 0.3);
    return 1.28 - 0.28 * QEasingCurve(QEasingCurve::OutElastic).valueForProgress((p - 0.3) / 0.7);
}

qreal stampScale(qreal v)
{
    if (v < 0.45) return 2.0 - 1.1 * QEasingCurve(QEasingCurve::InQuad).valueForProgress(v / 0.45);
    return 0.9 + 0.1 * QEasingCurve(QEasingCurve::OutElastic).valueForProgress((v - 0.45) / 0.55);
}

QList<int> bubblesOf(const QList<int>& tokens)
{
    QList<int> out;
    for (int t : tokens)
        if (t >= 0) out << t;
    return out;
}

bool isInteger(const QString& s)
{
    bool ok = false;
    s.toLongLong(&ok);
    return ok;
}

} // namespace

// ---- painters -------------------------------------------------------------

void paintDashed(QPainter& p, const QRectF& area, QColor color, qreal radius, qreal strokeWidth, qreal dash, qreal gap)
{
    const QRectF r = area.adjusted(strokeWidth / 2, strokeWidth / 2, -strokeWidth / 2, -strokeWidth / 2);
    QPainterPath outline;
    const qreal rr = std::max<qreal>(0, std::min({radius - strokeWidth / 2, r.width() / 2, r.height() / 2}));
    outline.addRoundedRect(r, rr, rr);
    const qreal length = outline.length();
    if (length <= 0) return;
    const qreal n = std::clamp<qreal>(std::floor(length / (dash + gap)), 1, 1048576);
    const qreal period = length / n;
    const qreal on = period * dash / (dash + gap);
    p.save();
    p.setPen(QPen(color, strokeWidth, Qt::SolidLine, Qt::FlatCap));
    p.setBrush(Qt::NoBrush);
    for (int k = 0; k < int(n); ++k) {
        QPainterPath seg;
        const qreal a = k * period;
        const int steps = std::max(2, int(std::ceil(on)));
        for (int i = 0; i <= steps; ++i) {
            const QPointF q = outline.pointAtPercent(outline.percentAtLength(a + on * i / steps));
            if (i == 0) seg.moveTo(q);
            else seg.lineTo(q);
        }
        p.drawPath(seg);
    }
    p.restore();
}

void paintRing(QPainter& p, const QRectF& area)
{
    p.save();
    p.setPen(QPen(argb(palette::violet), 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(area.adjusted(-1, -1, 1, 1), 10, 10);
    p.restore();
}

void paintBurst(QPainter& p, const QRectF& box, qreal t)
{
    if (t <= 0 || t >= 1) return;
    const qreal e = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(std::min<qreal>(1, 1.6 * t));
    const qreal fade = QEasingCurve(QEasingCurve::InQuad).valueForProgress(t);
    const QPointF c = box.center();
    const qreal w = box.width(), h = box.height();
    p.save();
    for (int k = 0; k < 8; ++k) {
        const qreal a = (k * 45 + 22.5) * kPi / 180;
        const QPointF dir(std::cos(a), std::sin(a));
        const QPointF start = c + QPointF(dir.x() * (w / 2 + 4 + 16 * e), dir.y() * (h / 2 + 4 + 16 * e));
        const qreal len = 3 + 12 * (1 - e);
        QColor col = k % 2 == 0 ? orange() : ink();
        col.setAlphaF(float(1 - fade));
        p.setPen(QPen(col, 3.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(start, start + dir * len);
    }
    p.restore();
}

// ---- the set row ----------------------------------------------------------

struct SetRow::Item {
    Anim turn;
    Anim press;
    Anim popper;
    Anim hopper;
    Anim x, y;
    bool pressed = false;
    bool placed = false;
};

namespace {
constexpr int kMarginX = 6;
constexpr int kMarginTop = 16;
constexpr int kMarginBottom = 6;

// The swell of a held item: nothing for the first 30 % of the press, then
// easing in.
qreal holdSwell(qreal c)
{
    static const Curve easeIn = cubic(0.42, 0, 1, 1);
    return easeIn(std::clamp<qreal>((c - 0.3) / 0.7, 0, 1));
}

// One bubble as assistive tools see it: a check box named by its reps (and
// weight), checked when the set is done; pressing it ticks as a tap does.
class BubbleAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    BubbleAccessible(SetRow* row, int position) : row_(row), position_(position) {}
    bool isValid() const override { return row_ && position_ < row_->bubbleCount(); }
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
    SetRow* row() const { return static_cast<SetRow*>(widget()); }
    int childCount() const override { return row()->bubbleCount(); }
    QAccessibleInterface* child(int i) const override
    {
        return i >= 0 && i < childCount() ? row()->bubbleAccessible(i) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* c) const override
    {
        for (int i = 0; i < childCount(); ++i)
            if (row()->bubbleAccessible(i) == c) return i;
        return -1;
    }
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

QAccessibleInterface* paintedButtonAccessible(const QString&, QObject* o)
{
    if (auto* b = dynamic_cast<RoundButton*>(o)) return new QAccessibleWidget(b, QAccessible::Button);
    if (auto* b = dynamic_cast<PencilButton*>(o)) return new QAccessibleWidget(b, QAccessible::Button);
    return nullptr;
}

QAccessibleInterface* setRowAccessible(const QString&, QObject* o)
{
    if (auto* r = qobject_cast<SetRow*>(o)) return new SetRowAccessible(r);
    return nullptr;
}

} // namespace

SetRow::SetRow(QWidget* parent) : QWidget(parent)
{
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
        if (holdAnim_.value() <= 0) holdToken_.reset();
    });
    lifted_.setOnFrame([this] { update(); });
    pulse_.setOnFrame([this] { update(); });
    hold_ = new Timer(500, true, [this] {
        if (pressedToken_ && !look_.locked && !exercise_.sets.isEmpty()) startDrag(*pressedToken_);
    }, this);
}

SetRow::~SetRow()
{
    for (QAccessible::Id id : bubbleIds_) QAccessible::deleteAccessibleInterface(id);
}

SetRow::Item& SetRow::item(int token)
{
    auto& slot = items_[token];
    if (!slot) {
        slot = std::make_shared<Item>();
        auto repaint = [this] { update(); };
        for (Anim* a : {&slot->turn, &slot->press, &slot->popper, &slot->hopper, &slot->x, &slot->y})
            a->setOnFrame(repaint);
        slot->turn.setDuration(180);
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
    const bool geometry = exercise.sets != exercise_.sets || look.compact != look_.compact ||
                          exercise.timed() != exercise_.timed() || timedBubbleLabel(exercise) != timedBubbleLabel(exercise_);
    QList<bool> before;
    if (QAccessible::isActive())
        for (int i = 0; i < bubbleCount(); ++i) before << bubbleTicked(i);
    exercise_ = exercise;
    look_ = look;
    if (geometry) sizes_.clear();
    tokens_ = exercise.timed() ? QList<int>{0} : setTokens(exercise.sets);
    if (look.locked && dragged_) {
        dragged_.reset();
        letGo();
    }
    for (auto it = items_.begin(); it != items_.end();) {
        if (!tokens_.contains(it.key())) it = items_.erase(it);
        else ++it;
    }
    if (holdToken_ && !tokens_.contains(*holdToken_)) holdToken_.reset();
    setCursor(look.locked ? Qt::ArrowCursor : Qt::PointingHandCursor);
    if (geometry) updateGeometry();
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

qreal SetRow::naturalWidth(const QList<QSizeF>& trailing) const
{
    const qreal gap = look_.compact ? 6 : 8;
    qreal w = 0;
    int n = 0;
    for (int tok : tokens_) w += itemSize(tok).width() + (n++ ? gap : 0);
    for (const QSizeF& s : trailing) w += s.width() + (n++ ? gap : 0);
    return w + 2 * kMarginX;
}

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
            later(this, int(std::clamp<qint64>(token - from, 0, 99) * 50), [self, token] {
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
        const QString label = fmtNum(*exercise_.sets[~token].kg) + u" kg"_s;
        const QSizeF m = measureText(label, t(13, 800, Qt::white));
        return {std::ceil(m.width()) + 18, 24};
    }
    const QString label = exercise_.timed() ? timedBubbleLabel(exercise_) : QString::number(exercise_.sets[token].reps);
    const bool integer = isInteger(label);
    const qreal fs = (label.size() < 3 || !integer ? 18 : 15) * (s < 40 ? 0.78 : 1);
    const qreal w = std::ceil(measureText(label, t(fs, 800)).width()) + (integer ? 8 : 2 * s / 3);
    return {std::max(s, w), s};
}

QList<int> SetRow::order() const
{
    return dragged_ ? tokensWithDrag(tokens_, *dragged_, dropSlot_) : tokens_;
}

QList<int> SetRow::shownTokens() const { return order(); }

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
        qreal cx = kMarginX + std::max<qreal>(0, (avail - lw) / 2);
        for (const auto& [tok, s] : line) {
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

QSize SetRow::minimumSizeHint() const { return QSize(60, heightForWidth(60)); }

QRectF SetRow::itemRect(int token) const
{
    for (const auto& [tok, r] : place(width())) {
        if (tok == token) return r;
    }
    return {};
}

void SetRow::settle(int token, const QRectF& slot)
{
    Item& it = item(token);
    if (glide_ && glide_->token == token && !dragged_) {
        // Shows up centred where the pointer let go and glides into its slot.
        const QPointF from = glide_->at - QPointF(slot.width() / 2, slot.height() / 2);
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
        if (it.x.target() != slot.x()) it.x.animateTo(slot.x(), 220, easing(QEasingCurve::OutCubic));
        if (it.y.target() != slot.y()) it.y.animateTo(slot.y(), 220, easing(QEasingCurve::OutCubic));
    } else if (it.x.target() != slot.x() || it.y.target() != slot.y()) {
        // A glide under way whose slot moved (a relayout): go there at once.
        stand(slot);
    }
    it.placed = true;
}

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
    const int index = int(bubblesOf(order()).indexOf(token));
    const bool ticked = exercise_.timed() ? exercise_.done() >= 1 : index < exercise_.done();
    const qreal tilt = exercise_.timed() ? -6 : (showKg(exercise_.sets, token) ? 6 : -6);
    const QString label = exercise_.timed() ? timedBubbleLabel(exercise_) : QString::number(exercise_.sets[token].reps);
    const qreal turn = it.turn.value(ticked ? tilt : 0);
    const qreal press = it.press.value(it.pressed ? 0.85 : 1);
    const qreal pop = it.popper.running() ? it.popper.value() : 1;
    const qreal hop = it.hopper.running() ? it.hopper.value() : 0;
    const qreal lift = 14 * std::sin(kPi * hop);
    const qreal scale = press * slap(it.popper.running() ? pop : 1) * (1 + 0.08 * std::sin(kPi * hop));
    if (it.popper.running()) paintBurst(p, r.translated(0, -lift), pop);
    const QRectF box(-r.width() / 2, -r.height() / 2, r.width(), r.height());
    const bool ring = hasFocus() && keyboardFocus_ && focusIndex_ == index;
    if (lift == 0 && scale == 1 && !ring && opacity == 1 &&
        p.transform().type() <= QTransform::TxTranslate) {
        // At rest the bubble is a picture drawn once per look (most taps
        // change one bubble; the rest of the row repaints unchanged).
        const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
        const QString key = u"kirro-bubble|%1|%2|%3|%4|%5|%6x%7"_s.arg(label)
                                .arg(ticked)
                                .arg(small)
                                .arg(turn, 0, 'f', 3)
                                .arg(dpr)
                                .arg(r.width())
                                .arg(r.height());
        QPixmap pm;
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
    b.radius = box.height() / 2;
    b.borderWidth = small ? 2 : 2.5;
    b.drop = ticked ? (small ? 1.5 : 2) : (small ? 3 : 4);
    b.paint(p, box);
    const bool integer = isInteger(label);
    const qreal fs = (label.size() < 3 || !integer ? 18 : 15) * (small ? 0.78 : 1);
    // Long counts shrink to stay inside the circle.
    const qreal inset = box.width() * 0.12;
    paintText(p, box.adjusted(inset, 0, -inset, 0), label, t(fs, 800), Qt::AlignCenter, Fit::shrink);
}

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
    dragged_.reset();
    letGo();
    update();
    // Let go over the row: the move is tried. Anywhere else, or refused,
    // the item glides back to where it stood.
    std::optional<int> landed;
    if (rect().contains(at.toPoint()) && onMove) landed = onMove(token, slot);
    glide_ = Glide{at, landed.value_or(token)};
    update();
}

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
    if (tok >= 0) item(tok).pressed = true;
    if (!exercise_.sets.isEmpty()) {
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
        if (!look_.locked && onTap) guarded("set key", [&] { onTap(bubbles.value(focusIndex_)); });
        return;
    default:
        QWidget::keyPressEvent(e);
    }
}

void SetRow::focusInEvent(QFocusEvent* e)
{
    QWidget::focusInEvent(e);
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
    QString what = l10n().trainingCompareRepsChange(int(std::min<qint64>(set.reps, INT_MAX)), QString::number(set.reps));
    if (set.kg) what += u" · "_s + fmtNum(*set.kg) + u" kg"_s;
    return l10n().trainingSetName(position + 1, int(bubbles.size()), what);
}

bool SetRow::bubbleTicked(int position) const
{
    if (position < 0 || position >= bubbleCount()) return false;
    return exercise_.timed() ? exercise_.done() >= 1 : position < exercise_.done();
}

QRect SetRow::bubbleScreenRect(int position) const
{
    const QList<int> bubbles = bubblesOf(tokens_);
    if (position < 0 || position >= bubbles.size()) return {};
    const QRect r = itemRect(bubbles[position]).toAlignedRect();
    return QRect(mapToGlobal(r.topLeft()), r.size());
}

void SetRow::pressBubble(int position)
{
    const QList<int> bubbles = bubblesOf(tokens_);
    if (look_.locked || position < 0 || position >= bubbles.size() || !onTap) return;
    onTap(bubbles[position]);
}

QAccessibleInterface* SetRow::bubbleAccessible(int position)
{
    if (position < 0) return nullptr;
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

// ---- the card ---------------------------------------------------------------

std::function<qint64()> ExerciseCard::tapClock = [] { return monotonicMs(); };

QString timedBubbleLabel(const Exercise& e)
{
    if (e.minutes) return l10n().trainingMinutes(QString::number(*e.minutes));
    if (e.km) return fmtKm(*e.km);
    if (e.kmh) return fmtKmh(*e.kmh);
    if (e.slope) return fmtSlope(*e.slope);
    return {};
}

QString exerciseSubtitle(const Exercise& e)
{
    if (e.timed()) {
        const QString bubble = timedBubbleLabel(e);
        QStringList parts = extentSummary(e).split(u" · "_s, Qt::SkipEmptyParts);
        parts.removeAll(bubble);
        return parts.join(u" · "_s);
    }
    QStringList parts;
    for (const QString& s : {weightSummary(e), extentSummary(e)})
        if (!s.isEmpty()) parts << s;
    return parts.isEmpty() ? l10n().trainingNoSetsYet() : parts.join(u" · "_s);
}

namespace {

// Places the card's parts by hand (the card says how); it holds no items of
// its own, so children keep their parent and focus.
class CardLayout : public QLayout {
public:
    CardLayout(QWidget* parent, std::function<int(const QRect&, bool)> run) : QLayout(parent), run_(std::move(run))
    {
        setContentsMargins(0, 0, 0, 0);
    }
    void addItem(QLayoutItem* item) override { delete item; }
    int count() const override { return 0; }
    QLayoutItem* itemAt(int) const override { return nullptr; }
    QLayoutItem* takeAt(int) override { return nullptr; }
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override
    {
        if (w != cachedWidth_) {
            cachedWidth_ = w;
            cachedHeight_ = run_(QRect(0, 0, w, 0), false);
        }
        return cachedHeight_;
    }
    QSize sizeHint() const override { return QSize(400, heightForWidth(400)); }
    QSize minimumSize() const override { return QSize(120, 0); }
    void setGeometry(const QRect& r) override
    {
        QLayout::setGeometry(r);
        run_(r, true);
    }
    void invalidate() override
    {
        cachedWidth_ = -1;
        QLayout::invalidate();
    }

private:
    std::function<int(const QRect&, bool)> run_;
    mutable int cachedWidth_ = -1;
    mutable int cachedHeight_ = 0;
};

// Items on lines of at most width, each line centred in box and its items
// centred across it.
struct Flow {
    QList<QRectF> rects;
    qreal width = 0;
    qreal height = 0;
};

Flow flow(const QList<QSizeF>& sizes, qreal width, qreal box, qreal gap, qreal lineGap)
{
    QList<QList<int>> lines(1);
    qreal x = 0;
    for (int i = 0; i < sizes.size(); ++i) {
        if (x > 0 && x + gap + sizes[i].width() > width) {
            lines.append(QList<int>());
            x = 0;
        }
        x += (x > 0 ? gap : 0) + sizes[i].width();
        lines.last().append(i);
    }
    Flow out;
    out.rects.resize(sizes.size());
    qreal y = 0;
    for (const QList<int>& line : lines) {
        if (line.isEmpty()) continue;
        qreal lw = 0, lh = 0;
        for (int i : line) {
            lw += sizes[i].width() + (lw > 0 ? gap : 0);
            lh = std::max(lh, sizes[i].height());
        }
        out.width = std::max(out.width, lw);
        qreal cx = std::max<qreal>(0, (box - lw) / 2);
        if (y > 0) y += lineGap;
        for (int i : line) {
            out.rects[i] = QRectF(QPointF(cx, y + (lh - sizes[i].height()) / 2), sizes[i]);
            cx += sizes[i].width() + gap;
        }
        y += lh;
    }
    out.height = y;
    return out;
}

// A button's size: its hint, or its fixed size when it gives none.
QSizeF hinted(const QWidget* w)
{
    QSize s = w->sizeHint();
    if (!s.isValid()) s = w->minimumSize();
    return QSizeF(s.expandedTo(w->minimumSize()).boundedTo(w->maximumSize()));
}

} // namespace

ExerciseCard::ExerciseCard(const Exercise& exercise, Callbacks callbacks, bool locked, bool compact, QWidget* parent)
    : QWidget(parent), exercise_(exercise), cb_(std::move(callbacks)), locked_(locked), compact_(compact)
{
    setAttribute(Qt::WA_TranslucentBackground);
    fade_.setOnFrame([this] { applyFade(); });
    fade_.setDuration(160);
    fade_.setCurve(linearCurve());
    stamp_.setOnFrame([this] { update(); });
    stamp_.jumpTo(1);
    deleteTimer_ = new Timer(4000, true, [this] {
        confirming_ = false;
        rebuild();
    }, this);

    titles_ = new QWidget(this);
    auto* titles = new QVBoxLayout(titles_);
    titles->setContentsMargins(0, 0, 0, 0);
    titles->setSpacing(2);
    name_ = new TextLabel(exercise.name, t(22, 800), titles_);
    name_->setFit(Fit::elide);
    name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    subtitle_ = new TextLabel({}, t(14, 600, argb(palette::muted)), titles_);
    subtitle_->setFit(Fit::elide);
    subtitle_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    titles->addWidget(name_);
    titles->addWidget(subtitle_);
    setFocusPolicy(Qt::ClickFocus);

    row_ = new SetRow(this);
    row_->onTap = [this](int i) { tap(i); };
    row_->onMove = [this](int token, int slot) -> std::optional<int> {
        if (locked_ || editing_) return std::nullopt;
        const std::optional<SetMove> m = moveSet(exercise_, token, slot);
        if (!m) return std::nullopt;
        emitSets(m->sets, std::nullopt);
        return m->token;
    };
    editor_ = new QWidget(this);
    layout_ = new CardLayout(this, [this](const QRect& r, bool apply) { return arrange(r, apply); });
    qApp->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        guarded("card focus", [&] { focusLeft(now); });
    });
    rebuild();
}

QList<QWidget*> ExerciseCard::shownActions() const
{
    QList<QWidget*> out;
    for (QWidget* w : {add_, static_cast<QWidget*>(delete_), static_cast<QWidget*>(confirm_),
                       static_cast<QWidget*>(done_), pencil_})
        if (w && !w->isHidden()) out << w;
    return out;
}

void ExerciseCard::applyFade()
{
    const qreal o = fade_.value();
    for (QWidget* w : {add_, static_cast<QWidget*>(delete_), static_cast<QWidget*>(confirm_),
                       static_cast<QWidget*>(done_), pencil_}) {
        if (!w) continue;
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
        if (!effect && o >= 1) continue;
        if (!effect) {
            effect = new QGraphicsOpacityEffect(w);
            w->setGraphicsEffect(effect);
        }
        effect->setOpacity(o);
        // At full opacity the effect only costs.
        effect->setEnabled(o < 1);
    }
}

int ExerciseCard::arrange(const QRect& r, bool apply)
{
    const bool full = !compact_;
    const QMargins m = full ? QMargins(16, 14 + 18, 16, 14 + 5) : QMargins(0, 10, 0, 12);
    const qreal left = r.x() + m.left(), top = r.y() + m.top();
    const qreal w = std::max(1, r.width() - m.left() - m.right());
    const QList<QWidget*> acts = shownActions();
    QList<QSizeF> actSizes;
    for (QWidget* a : acts) actSizes << hinted(a);
    const bool rowShown = !editing_ && (exercise_.timed() || !exercise_.sets.isEmpty());
    QList<QWidget*> holders;
    if (editing_)
        for (const QPointer<QWidget>& h : holders_)
            if (h) holders << h;
    QList<QSizeF> holderSizes;
    for (QWidget* h : holders) holderSizes << hinted(h);
    const qreal titleH = titles_->sizeHint().height();
    const qreal gap = compact_ ? 6 : 8;
    const bool one = full && w >= 480;
    if (apply) oneRow_ = one;

    if (one) {
        // The title takes what the one wrap of items and buttons leaves.
        const qreal most = w - 154;
        qreal wrapW = 0, wrapH = 0;
        QList<QRectF> actRects;
        Flow fields;
        if (rowShown) {
            wrapW = std::min(most, std::ceil(row_->naturalWidth(actSizes)));
            wrapH = row_->heightWith(wrapW, actSizes);
            actRects = row_->trailingRectsAt(wrapW, actSizes);
        } else {
            const Flow natural = flow(holderSizes + actSizes, 1e9, 0, 8, 8);
            wrapW = std::min(most, natural.width);
            fields = flow(holderSizes + actSizes, wrapW, wrapW, 8, 8);
            wrapH = fields.height;
            actRects = fields.rects.mid(holderSizes.size());
        }
        const qreal rowH = std::max(titleH, wrapH);
        if (apply) {
            const QRectF wrap(left + w - wrapW, top + (rowH - wrapH) / 2, wrapW, wrapH);
            titles_->setGeometry(QRectF(left, top + (rowH - titleH) / 2, std::max<qreal>(0, w - 14 - wrapW), titleH).toRect());
            if (rowShown) {
                row_->setTrailing(actSizes);
                row_->setGeometry(wrap.toRect());
            } else if (editing_) {
                editor_->setGeometry(wrap.toRect());
                for (int i = 0; i < holders.size(); ++i) holders[i]->setGeometry(fields.rects[i].toRect());
            }
            for (int i = 0; i < acts.size() && i < actRects.size(); ++i) {
                acts[i]->setGeometry(actRects[i].translated(wrap.topLeft()).toRect());
                acts[i]->raise();
            }
        }
        return int(std::ceil(top + rowH + m.bottom() - r.y()));
    }

    // The title and the buttons on one line, the items under them.
    qreal actW = 0, actH = 0;
    for (const QSizeF& s : actSizes) {
        actW += 8 + s.width();
        actH = std::max(actH, s.height());
    }
    const qreal rowH = std::max(titleH, actH);
    qreal y = top + rowH;
    qreal itemsH = 0;
    Flow fields;
    if (rowShown) {
        itemsH = row_->heightWith(w, {});
    } else if (editing_ && !holders.isEmpty()) {
        fields = flow(holderSizes, w, w, gap, 8);
        itemsH = fields.height;
    }
    const bool items = rowShown || (editing_ && !holders.isEmpty());
    if (items) y += compact_ && editing_ ? 18 : (full ? 12 : 8);
    if (apply) {
        titles_->setGeometry(QRectF(left, top + (rowH - titleH) / 2, std::max<qreal>(0, w - actW), titleH).toRect());
        qreal x = left + w - actW;
        for (int i = 0; i < acts.size(); ++i) {
            x += 8;
            acts[i]->setGeometry(QRectF(QPointF(x, top + (rowH - actSizes[i].height()) / 2), actSizes[i]).toRect());
            x += actSizes[i].width();
        }
        if (rowShown) {
            row_->setTrailing({});
            row_->setGeometry(QRectF(left, y, w, itemsH).toRect());
        } else if (editing_) {
            editor_->setGeometry(QRectF(left, y, w, itemsH).toRect());
            for (int i = 0; i < holders.size(); ++i) holders[i]->setGeometry(fields.rects[i].toRect());
        }
    }
    if (items) y += itemsH;
    return int(std::ceil(y + m.bottom() - r.y()));
}

ExerciseCard::~ExerciseCard()
{
    // Focus moves while the children go; by then this is no card any more.
    if (qApp) {
        qApp->removeEventFilter(this);
        disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    }
    if (toldEditing_ && cb_.onEditing) {
        // The page hears that this card no longer edits.
        auto f = cb_.onEditing;
        QTimer::singleShot(0, qApp, [f] { guarded("card gone", [&] { f(false); }); });
    }
}

namespace {

bool sameLook(const Exercise& a, const Exercise& b)
{
    return a.name == b.name && a.sets == b.sets && a.minutes == b.minutes && a.km == b.km && a.kmh == b.kmh &&
           a.slope == b.slope && a.done() == b.done() && a.total() == b.total();
}

} // namespace

void ExerciseCard::setExercise(const Exercise& exercise, bool locked, bool compact)
{
    if (!editing_ && locked == locked_ && compact == compact_ && exercise.sets == exercise_.sets &&
        exercise.name == exercise_.name && exercise.extent() == exercise_.extent()) {
        // Only the done count may differ: the row repaints, nothing moves.
        const bool same = sameLook(exercise, exercise_);
        const bool stamp = stampShown();
        exercise_ = exercise;
        emitted_ = false;
        if (!same) {
            row_->setExercise(exercise_, {compact_, locked_});
            // The card itself only repaints when its stamp comes or goes.
            if (stamp != stampShown()) update();
        }
        return;
    }
    exercise_ = exercise;
    emitted_ = false;
    compact_ = compact;
    if (locked && !locked_ && editing_) editing_ = false;
    locked_ = locked;
    if (editing_) sync();
    rebuild();
}

bool ExerciseCard::stampShown() const
{
    return !compact_ && !editing_ && exercise_.total() >= 1 && exercise_.done() >= exercise_.total();
}

int ExerciseCard::stampDelay() const
{
    return int(exercise_.total() * 70 + 260 + 120);
}

qreal ExerciseCard::actionsOpacity() const { return fade_.value(); }

void ExerciseCard::rebuild()
{
    const bool full = !compact_;
    name_->setText(exercise_.name);
    name_->setStyle(t(full ? 22 : 18, 800, editing_ && !full ? argb(palette::deepViolet) : ink()));
    QString sub = exerciseSubtitle(exercise_);
    if (!full && !exercise_.timed())
        sub = exercise_.sets.isEmpty() ? l10n().trainingNoSetsYet() : extentSummary(exercise_);
    subtitle_->setText(sub);
    subtitle_->setStyle(t(full ? 14 : 13, 600, argb(palette::muted)));
    subtitle_->setVisible(!sub.isEmpty());

    row_->setExercise(exercise_, {compact_, locked_});
    row_->setVisible(!editing_ && (exercise_.timed() || !exercise_.sets.isEmpty()));
    editor_->setVisible(editing_);
    if (editing_) placeFields();

    // Actions: rebuilt only when the set of buttons changes.
    const bool wantAdd = editing_ || (exercise_.sets.isEmpty() && !exercise_.timed());
    const bool wantPencil = !editing_ && (!exercise_.sets.isEmpty() || exercise_.timed());
    const qreal addSize = compact_ ? 36 : 48;
    if (wantAdd && !add_) {
        const qreal icon = compact_ ? 16 : 20;
        add_ = new RoundButton(
            [this] {
                if (locked_) return;
                if (!editing_) startEdit();
                add();
            },
            [icon](QPainter& p, QRectF r) {
                strokeLines(p, r, icon, 2.4, argb(palette::muted), {{{12, 5}, {12, 19}}, {{5, 12}, {19, 12}}});
            },
            addSize, 0, l10n().trainingAddSet(), std::nullopt, this);
        add_->show();
    } else if (!wantAdd && add_) {
        delete add_;
        add_ = nullptr;
    }
    const qreal h = compact_ ? 34 : 38;
    if (editing_ && !delete_) {
        PressStyle del;
        del.radius = 12, del.drop = 3, del.lift = 1, del.height = h, del.padding = QMarginsF(8, 0, 8, 0);
        del.tooltip = l10n().trainingDeleteExercise();
        auto* trash = new StrokeIcon(u"<path d=\"M4 7h16M10 11v6M14 11v6M6 7l1 13h10l1-13M9 7V4h6v3\"/>"_s, 18, 2.4, ink());
        delete_ = new Press(trash, [this] { askDelete(); }, del, this);
        setSpokenName(delete_, l10n().trainingDeleteExercise());
        PressStyle conf = del;
        conf.fill = argb(0xFFFF6B4A);
        conf.tooltip = l10n().trainingConfirmDelete();
        auto* check = new StrokeIcon(u"<path d=\"m5 12 5 5 9-10\"/>"_s, 18, 3, Qt::white);
        confirm_ = new Press(check, [this] { confirmDelete(); }, conf, this);
        setSpokenName(confirm_, l10n().trainingConfirmDelete());
        PressStyle doneStyle;
        doneStyle.fill = argb(palette::yellow);
        doneStyle.radius = 12, doneStyle.drop = 3, doneStyle.lift = 1, doneStyle.height = h;
        doneStyle.padding = QMarginsF(14, 0, 14, 0);
        done_ = new Press(new TextLabel(l10n().trainingDone(), t(14, 800)), [this] { stopEdit(); }, doneStyle, this);
        setSpokenName(done_, l10n().trainingDone());
        for (Press* b : {delete_, confirm_, done_}) b->setFocusPolicy(Qt::TabFocus);
        for (Press* b : {delete_, confirm_, done_}) b->show();
    } else if (!editing_ && delete_) {
        delete delete_;
        delete confirm_;
        delete done_;
        delete_ = confirm_ = done_ = nullptr;
    }
    if (delete_) {
        delete_->setVisible(!confirming_);
        confirm_->setVisible(confirming_);
    }
    if (wantPencil && !pencil_) {
        pencil_ = new PencilButton([this] { startEdit(0); }, compact_ ? 28 : 40, this);
        pencil_->show();
    } else if (!wantPencil && pencil_) {
        delete pencil_;
        pencil_ = nullptr;
    }
    // A locked card's actions fade and ignore the pointer.
    for (QWidget* w : {add_, static_cast<QWidget*>(delete_), static_cast<QWidget*>(confirm_),
                       static_cast<QWidget*>(done_), pencil_}) {
        if (!w) continue;
        w->setAttribute(Qt::WA_TransparentForMouseEvents, locked_);
        w->setEnabled(!locked_);
    }
    fade_.value(locked_ ? 0.35 : 1);
    applyFade();
    layout_->invalidate();
    updateGeometry();
    update();
    tell();
}

void ExerciseCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!compact_) {
        InkBox box;
        box.radius = 24;
        box.borderWidth = 2;
        box.drop = 5;
        const QColor edge = editing_ ? argb(palette::violet) : ink();
        box.borderColor = edge;
        box.shadowColor = edge;
        box.paint(p, QRectF(rect()).adjusted(1, 18, -1, -5));
    }
    if (stampShown()) {
        const qreal v = stamp_.value();
        const qreal op = std::clamp<qreal>(v / 0.25, 0, 1);
        const qreal sc = stampScale(v);
        qreal turn = -8 - 14 * (1 - std::min<qreal>(v / 0.45, 1));
        if (v > 0.45) turn += std::sin(3 * kPi * (v - 0.45) / 0.55) * (1 - v) * 0.12 * 180 / kPi;
        const QRectF r(width() - 20 - 32, 18 - 14, 32, 32);
        p.save();
        p.setOpacity(op);
        p.translate(r.center());
        p.scale(sc, sc);
        p.rotate(turn);
        InkBox b;
        b.color = argb(palette::yellow);
        b.circle = true;
        b.radius = 16;
        b.borderWidth = 2.5;
        b.drop = 3;
        const QRectF box(-16, -16, 32, 32);
        b.paint(p, box);
        strokeLines(p, box, 16, 3.5, ink(), {{{5, 12}, {10, 17}, {19, 7}}});
        p.restore();
    }
}

void ExerciseCard::tap(int index)
{
    if (locked_) return;
    const qint64 before = exercise_.done();
    const TapOutcome out = tapBubble(taps_, index, before, tapClock());
    if (out.edit) {
        if (out.done && cb_.onDone) cb_.onDone(*out.done);
        startEdit(exercise_.timed() ? std::nullopt : std::optional<int>(index));
        return;
    }
    if (out.celebrate) celebrate(out.celebrate->first, out.celebrate->second);
    if (out.done && *out.done < exercise_.total()) stampFresh_ = false;
    if (out.done && cb_.onDone) cb_.onDone(*out.done);
}

void ExerciseCard::celebrate(qint64 from, qint64 to)
{
    const bool complete = to >= exercise_.total();
    row_->celebrate(from, to, complete);
    if (complete) {
        stampFresh_ = true;
        if (Haptics::enabled) Haptics::tap();
        // The stamp drops in after the wave has passed the last bubble.
        stamp_.jumpTo(0);
        QPointer<ExerciseCard> self(this);
        later(this, stampDelay(), [self] {
            if (!self) return;
            if (reducedMotion()) self->stamp_.jumpTo(1);
            else self->stamp_.animateTo(1, 460, linearCurve());
        });
    }
}

void ExerciseCard::startEdit(std::optional<int> focusIndex)
{
    if (locked_) return;
    editing_ = true;
    sync();
    rebuild();
    if (focusIndex) {
        const QString key = u"r"_s + QString::number(*focusIndex);
        QPointer<ExerciseCard> self(this);
        QTimer::singleShot(0, this, [self, key] {
            if (self) self->focusField(key);
        });
    }
}

void ExerciseCard::stopEdit()
{
    commit();
    editing_ = false;
    confirming_ = false;
    deleteTimer_->stop();
    rebuild();
}

void ExerciseCard::askDelete()
{
    confirming_ = true;
    deleteTimer_->start(4000);
    rebuild();
}

void ExerciseCard::confirmDelete()
{
    if (!confirming_) return;
    emitSets(std::nullopt, std::nullopt);
}

void ExerciseCard::add()
{
    if (locked_) return;
    const std::optional<TSet> last = exercise_.sets.isEmpty() ? std::nullopt : std::optional(exercise_.sets.last());
    QList<TSet> list = editing_ ? collectSets(exercise_.sets, fieldValues()) : exercise_.sets;
    list << TSet(last ? last->reps : 10, last ? last->kg : std::nullopt);
    const std::optional<Extent> ext = editing_ ? collectExtent(exercise_, fieldValues()) : std::nullopt;
    const bool wasEditing = editing_;
    emitSets(list, ext);
    if (wasEditing) {
        QPointer<ExerciseCard> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self && !self->exercise_.sets.isEmpty())
                self->focusField(u"r"_s + QString::number(self->exercise_.sets.size() - 1));
        });
    }
}

void ExerciseCard::commit(std::optional<qsizetype> drop)
{
    const QHash<QString, QString> values = fieldValues();
    const QList<TSet> sets = collectSets(exercise_.sets, values, drop);
    const std::optional<Extent> ext = collectExtent(exercise_, values);
    const bool extChanged = ext && *ext != exercise_.extent();
    if (sets != exercise_.sets || extChanged) emitSets(sets, extChanged ? ext : std::nullopt);
}

void ExerciseCard::emitSets(const std::optional<QList<TSet>>& sets, const std::optional<Extent>& extent)
{
    if (emitted_) return;
    emitted_ = true;
    if (cb_.onSets) cb_.onSets(sets, extent);
}

QHash<QString, QString> ExerciseCard::fieldValues() const
{
    QHash<QString, QString> out;
    for (auto it = fields_.begin(); it != fields_.end(); ++it)
        if (it.value()) out.insert(it.key(), it.value()->text());
    return out;
}

QLineEdit* ExerciseCard::field(const QString& key) const { return fields_.value(key).data(); }

QLineEdit* ExerciseCard::makeField(const QString& key, const QString& text)
{
    auto* e = new QLineEdit(text);
    e->setObjectName(key);
    e->setFrame(false);
    e->setAlignment(Qt::AlignCenter);
    e->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette pal = e->palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    e->setPalette(pal);
    e->installEventFilter(this);
    return e;
}

void ExerciseCard::sync()
{
    const QHash<QString, QString> wanted = fieldTexts(exercise_);
    for (auto it = wanted.begin(); it != wanted.end(); ++it) {
        QLineEdit* f = fields_.value(it.key());
        if (!f) {
            fields_.insert(it.key(), makeField(it.key(), it.value()));
            loaded_.insert(it.key(), it.value());
            continue;
        }
        if (loaded_.value(it.key()) == it.value()) continue;
        loaded_.insert(it.key(), it.value());
        f->setText(it.value());
        if (f->hasFocus()) f->selectAll();
        else f->deselect();
    }
    for (auto it = fields_.begin(); it != fields_.end();) {
        if (wanted.contains(it.key())) {
            ++it;
            continue;
        }
        if (QLineEdit* f = it.value()) {
            f->hide();
            f->removeEventFilter(this);
            QWidget* holder = f->parentWidget();
            if (holder && holder != editor_) holder->hide();
            (holder && holder != editor_ ? holder : static_cast<QWidget*>(f))->deleteLater();
        }
        loaded_.remove(it.key());
        it = fields_.erase(it);
    }
}

void ExerciseCard::placeFields()
{
    // Holders in Enter order; a holder is kept while its field lives, so a
    // focused field survives.
    QList<QPointer<QWidget>> order;
    for (const QString& key : fieldOrder(exercise_)) {
        QLineEdit* f = fields_.value(key);
        if (!f) continue;
        QWidget* holder = f->parentWidget();
        if (!holder || holder == editor_ || holder == this) {
            if (key.startsWith(u'r')) {
                const int i = key.mid(1).toInt();
                holder = new RepsField(f, [this, i] { commit(qsizetype(i)); }, editor_);
            } else if (key.startsWith(u'k') && key != u"km"_s && key != u"kmh"_s) {
                holder = new NumberField(f, u"kg"_s, false, true, editor_);
            } else if (key == u"km"_s) {
                holder = new NumberField(f, u"km"_s, false, true, editor_);
            } else if (key == u"kmh"_s) {
                holder = new NumberField(f, u"km/h"_s, false, true, editor_);
            } else if (key == u"slope"_s) {
                holder = new NumberField(f, u"%"_s, true, true, editor_);
            } else {
                holder = new NumberField(f, l10n().trainingMinutesUnit(), false, false, editor_);
            }
        }
        order << holder;
        holder->show();
    }
    for (const QPointer<QWidget>& h : holders_)
        if (h && !order.contains(h)) h->hide();
    holders_ = order;
    layout_->invalidate();
}

void ExerciseCard::focusField(const QString& key)
{
    if (QLineEdit* f = fields_.value(key)) {
        f->setFocus(Qt::OtherFocusReason);
        f->selectAll();
    }
}

void ExerciseCard::focusLeft(QWidget* now)
{
    if (!editing_) return;
    if (now && (now == this || isAncestorOf(now))) return;
    if (!now) return; // the window lost focus; the fields keep their text
    commit();
    editing_ = false;
    rebuild();
}

bool ExerciseCard::eventFilter(QObject* o, QEvent* e)
{
    auto* f = qobject_cast<QLineEdit*>(o);
    if (!f || fields_.value(f->objectName()) != f) return QWidget::eventFilter(o, e);
    const QString key = f->objectName();
    if (e->type() == QEvent::FocusIn) {
        QTimer::singleShot(0, f, [f] { f->selectAll(); });
        if (f->parentWidget()) f->parentWidget()->update();
    } else if (e->type() == QEvent::FocusOut) {
        if (f->parentWidget()) f->parentWidget()->update();
        guarded("field commit", [&] { commit(); });
    } else if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            const QStringList order = fieldOrder(exercise_);
            const qsizetype at = order.indexOf(key);
            if (at >= 0 && at + 1 < order.size()) {
                if (QLineEdit* next = fields_.value(order[at + 1])) next->setFocus(Qt::TabFocusReason);
            } else {
                f->clearFocus();
                setFocus(Qt::OtherFocusReason);
            }
            return true;
        }
        if (k->key() == Qt::Key_Escape) {
            f->setText(loaded_.value(key));
            f->clearFocus();
            setFocus(Qt::OtherFocusReason);
            return true;
        }
    }
    return QWidget::eventFilter(o, e);
}

void ExerciseCard::tell()
{
    QPointer<ExerciseCard> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self) return;
        if (self->editing_ != self->toldEditing_) {
            self->toldEditing_ = self->editing_;
            if (self->cb_.onEditing) guarded("card editing", [&] { self->cb_.onEditing(self->toldEditing_); });
        }
    });
}

} // namespace kirro
