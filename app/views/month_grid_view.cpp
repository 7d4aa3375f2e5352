/*
 * Draws a month as rows of seven day cells and animates what changes in them. MonthGridView::set
 * takes a finished model, reuses its DayCells by position, hands each one its GridCell with the
 * layer as the swap key, and places them by hand. A DayCell stores what it is given and works out
 * its look in paintEvent from four Anims, for chip swap, badge swap, hover and selection, whose
 * callbacks ask for a repaint. setLarge turns a cell to the large look, which draws a badge in
 * place of the chip and carries a child widget under the day number.
 */
#include "views/month_grid_view.h"

#include "kit/theme.h"
#include "kit/ui_widget.h"
#include "store/i18n.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QResizeEvent>
#include <QtMath>

namespace kirro {

namespace {

constexpr qreal kCaption = 17;  // the weekday letters' row
constexpr qreal kGap = 4;       // between columns, and above the first row
constexpr qreal kRowGap = 8;
constexpr qreal kCellHeight = 52;
// DayCell takes this off its own height before it draws the frame, so whoever sizes a cell must
// add it: a 52 px cell needs a 56 px widget.
constexpr qreal kDrop = 4;      // room below a cell for the selected shadow
constexpr int kSwapMs = 520;

TextStyle chipStyle(QColor ink)
{
    TextStyle s = microStyle(ink);
    s.height = 1.2;
    return s;
}

qreal clamp01(qreal v) { return qBound<qreal>(0, v, 1); }

} // namespace

// The padding is 4 px at the left and right and 1 px above and below. paintChip takes the same
// amounts off again before it draws the text, so the two must change together.
QSizeF chipSize(const Chip& chip)
{
    const QSizeF text = measureText(chip.text, chipStyle(chip.ink));
    return QSizeF(text.width() + 8, text.height() + 2);
}

// Moves the origin to the centre of box, so that scale makes the chip grow or shrink in place. A
// chip 60 px wide in a 45 px box gets a fit of 0.75, which is multiplied with the caller's scale.
void paintChip(QPainter& p, const QRectF& box, const Chip& chip, qreal scale, qreal opacity)
{
    if (opacity <= 0 || scale <= 0) return;
    const QSizeF size = chipSize(chip);
    const qreal fit = qMin<qreal>(1, box.width() / size.width());
    p.save();
    p.setOpacity(p.opacity() * opacity);
    p.translate(box.center());
    p.scale(fit * scale, fit * scale);
    const QRectF r(-size.width() / 2, -size.height() / 2, size.width(), size.height());
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(argb(palette::ink), 1.5));
    p.setBrush(chip.fill);
    // A pen is centred on its path, so pulling the path in by half of the 1.5 px outline keeps the
    // ink inside r.
    p.drawRoundedRect(r.adjusted(0.75, 0.75, -0.75, -0.75), 6, 6);
    paintText(p, r.adjusted(4, 1, -4, -1), chip.text, chipStyle(chip.ink), Qt::AlignCenter);
    p.restore();
}

// ---- DayCell -----------------------------------------------------------------

DayCell::DayCell(QWidget* parent)
    : Tappable(parent), swap_([this] { update(); }), hover_([this] { update(); }, 150, linearCurve()),
      select_([this] { update(); }, 150, linearCurve()), badgeSwap_([this] { update(); })
{
    swap_.jumpTo(1);
    badgeSwap_.jumpTo(1);
}

// A changed badge animates only when the cell was large already, so the call that leaves the small
// look shows its state at once. A change of planned alone repaints without a swap. Passing the
// same content again leaves it untouched, while a different one replaces it and the former is
// deleted later.
void DayCell::setLarge(bool badge, bool planned, QWidget* content)
{
    const bool wasSmall = small_;
    small_ = false;
    if (!wasSmall && badge != badge_ && !reducedMotion()) {
        // The outgoing state must be copied before badge_ and planned_ take the new values,
        // because paintEvent shrinks the old badge in its old colour.
        oldBadge_ = badge_;
        oldPlanned_ = planned_;
        badgeSwap_.jumpTo(0);
        badgeSwap_.animateTo(1, kSwapMs, linearCurve());
    }
    badge_ = badge;
    planned_ = planned;
    if (content != content_) {
        if (content_) content_->deleteLater();
        content_ = content;
        if (content_) {
            // The cell becomes the parent, so deleting the cell deletes its content too.
            content_->setParent(this);
            content_->show();
        }
    }
    if (wasSmall) updateGeometry();
    // New content needs its geometry even when the cell keeps its size and no resize event is due.
    // The handler does not read its event, so null will do.
    resizeEvent(nullptr);
    update();
}

void DayCell::resizeEvent(QResizeEvent*)
{
    if (!content_) return;
    // Under the 26 px header and a 6 px gap, inside the 9 px inset.
    const QRectF frame(0, 0, width(), height() - kDrop);
    // In a widget 118 px high the frame is 114 px, and the content runs from 41 to 105, which
    // leaves it 64 px.
    content_->setGeometry(frame.adjusted(9, 9 + 26 + 6, -9, -9).toRect());
}

void DayCell::paintBadge(QPainter& p, const QRectF& head, qreal scale, qreal opacity, bool planned)
{
    if (scale <= 0 || opacity <= 0) return;
    p.save();
    p.setOpacity(p.opacity() * opacity);
    // The circle is 24 px across with a 2 px outline, 26 px in all, so a centre 13 px from the
    // right edge ends it flush with the header.
    p.translate(head.right() - 13, head.center().y());
    p.scale(scale, scale);
    p.rotate(12);
    p.setPen(QPen(argb(palette::ink), 2));
    p.setBrush(planned ? QColor(Qt::white) : argb(palette::orange));
    p.drawEllipse(QRectF(-12, -12, 24, 24));
    // The dumbbell: M6 7v10M18 7v10M3 10v4M21 10v4M6 12h12 on 24, drawn 14 px.
    p.scale(14 / 24.0, 14 / 24.0);
    p.translate(-12, -12);
    p.setPen(QPen(argb(palette::ink), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(QPointF(6, 7), QPointF(6, 17));
    p.drawLine(QPointF(18, 7), QPointF(18, 17));
    p.drawLine(QPointF(3, 10), QPointF(3, 14));
    p.drawLine(QPointF(21, 10), QPointF(21, 14));
    p.drawLine(QPointF(6, 12), QPointF(18, 12));
    p.restore();
}

// The first call cannot animate the chip, because swapKey_ starts at -1. After that a swap needs a
// new key, a different chip and motion that is not reduced.
void DayCell::set(const GridCell& cell, int swapKey)
{
    const bool swapKeyChanged = swapKey_ >= 0 && swapKey != swapKey_;
    if (swapKeyChanged && cell.chip != cell_.chip && !reducedMotion()) {
        // When a swap is interrupted, the chip on screen is between two values, so the new swap
        // starts without an outgoing chip.
        old_ = swap_.running() ? std::nullopt : cell_.chip;
        swap_.jumpTo(0);
        swap_.animateTo(1, kSwapMs, linearCurve());
    } else if (!swap_.running()) {
        // Skipped while a swap runs, so an update under the same key does not cut off the chip
        // that is still leaving.
        old_.reset();
    }
    swapKey_ = swapKey;
    cell_ = cell;
    // A day of another month fades as one layer, with what it holds: per
    // shape, the shadow would show through the fill and read as grey.
    if (cell.outside && !graphicsEffect()) {
        auto* fade = new QGraphicsOpacityEffect(this);
        fade->setOpacity(0.4);
        setGraphicsEffect(fade);
    } else if (!cell.outside && graphicsEffect()) {
        setGraphicsEffect(nullptr);
    }
    setSelected(cell.selected);
    QString name = dayMonthShort(cell.date);
    if (cell.chip) name += QStringLiteral(", ") + cell.chip->text;
    setName(name);
    update();
}

void DayCell::stateChanged() { update(); }

// Raises the cell by up to 3 px and turns it by up to 0.6 degrees about the frame's centre. The
// hover target goes in with each read of hover_, and nothing else in the class starts that
// animation.
QTransform DayCell::hoverTransform() const
{
    const qreal v = const_cast<Anim&>(hover_).value(hovered() ? 1 : 0);
    const QPointF c = QRectF(0, 0, width(), height() - kDrop).center();
    QTransform t;
    t.translate(c.x(), c.y() - 3 * v);
    t.rotate(-0.6 * v);
    t.translate(-c.x(), -c.y());
    return t;
}

// Maps the point back through the hover transform, so the tap area is the frame as it is drawn,
// raised and turned. It reaches 1 px below the frame.
bool DayCell::hit(QPointF p) const
{
    bool ok = false;
    const QPointF local = hoverTransform().inverted(&ok).map(p);
    return ok && QRectF(0, 0, width(), height() - kDrop + 1).contains(local);
}

void DayCell::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setTransform(hoverTransform());

    const qreal s = select_.value(cell_.selected ? 1 : 0);
    const qreal radius = small_ ? 12 : 18;
    const InkBox plain = inkBox(Qt::white, radius, 2, 3);
    const InkBox chosen = inkBox(argb(palette::lilac), radius, 2.5, 4, argb(palette::violet), argb(palette::violet));
    const QRectF frame(0, 0, width(), height() - kDrop);
    InkBox::lerp(plain, chosen, s).paint(p, frame);

    // A selected cell's thicker border keeps the content in place.
    const qreal inset = (small_ ? 5 : 9) - 0.5 * s;
    const QRectF inner = frame.adjusted(inset, inset, -inset, -inset);
    // Day number: centred in a 22 px row (small), from the left in 26 px.
    const QRectF head(inner.left(), inner.top(), inner.width(), small_ ? 22 : 26);
    TextStyle num = t(small_ ? 15 : 20, 800);
    num.height = 1.2;
    const QString day = QString::number(cell_.date.day());
    const QSizeF m = measureText(day, num);
    const qreal pad = small_ ? 3 : 6;
    // In the small look the number is centred and today's pill grows around it. In the large look
    // today's number moves 6 px to the right, so that the pill, not the digits, starts at the left
    // edge.
    const qreal left = small_ ? head.center().x() - m.width() / 2 : head.left() + (cell_.today ? pad : 0);
    if (cell_.today) {
        const QRectF pill(left - pad, head.top(), m.width() + 2 * pad, head.height());
        inkBox(argb(palette::yellow), 10, 2, 0).paint(p, pill);
    }
    paintText(p, QRectF(left, head.top(), m.width() + 1, head.height()), day, num, Qt::AlignLeft | Qt::AlignVCenter);
    if (!small_) {
        static const Curve out = easing(QEasingCurve::OutCubic);
        static const Curve in = easing(QEasingCurve::OutBack);
        if (badgeSwap_.running()) {
            const qreal at = badgeSwap_.value();
            // Delays the cell by its place in the wave. With a stagger of 0.5, x is 0.175: the old
            // badge shrinks from 0.175 to 0.475 and the new one grows from there to 0.825. A
            // stagger of 1 ends exactly at 1, so larger values would be cut short.
            const qreal x = 0.35 * cell_.stagger;
            if (oldBadge_) {
                const qreal v = out(clamp01(((1 - at) - (0.7 - x)) / 0.3));
                paintBadge(p, head, v, clamp01(v), oldPlanned_);
            }
            if (badge_) {
                // OutBack runs past 1 before it settles, so the scale may overshoot while the
                // opacity is clamped.
                const qreal v = in(clamp01((at - (0.3 + x)) / 0.35));
                paintBadge(p, head, v, clamp01(v), planned_);
            }
        } else if (badge_) {
            paintBadge(p, head, 1, 1, planned_);
        }
    }

    // The chip stands in an 18 px box at the bottom (small look only).
    const QRectF chipBox(inner.left(), inner.bottom() - 18, inner.width(), 18);
    // The chip keeps the badge's timetable. At stagger 0 the old chip is gone after 156 ms and the
    // new one has settled after 338 of the 520 ms.
    if (small_ && swap_.running()) {
        const qreal at = swap_.value();
        const qreal x = 0.35 * cell_.stagger;
        static const Curve out = easing(QEasingCurve::OutCubic);
        static const Curve in = easing(QEasingCurve::OutBack);
        if (old_) {
            const qreal v = out(clamp01(((1 - at) - (0.7 - x)) / 0.3));
            paintChip(p, chipBox, *old_, v, clamp01(v));
        }
        if (cell_.chip) {
            const qreal v = in(clamp01((at - (0.3 + x)) / 0.35));
            paintChip(p, chipBox, *cell_.chip, v, clamp01(v));
        }
    } else if (small_ && cell_.chip) {
        paintChip(p, chipBox, *cell_.chip);
    }
    if (showsFocus()) paintFocusRing(p, RRect{frame, radius}.path());
}

// ---- MonthGridView -----------------------------------------------------------

MonthGridView::MonthGridView(QWidget* parent) : QWidget(parent)
{
    QSizePolicy sp(QSizePolicy::Expanding, QSizePolicy::Preferred);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
}

void MonthGridView::set(const MonthGridModel& model, Layer layer, std::function<void(QDate)> onPick)
{
    onPick_ = std::move(onPick);
    const bool rowsChanged = rows_ != model.rows;
    rows_ = model.rows;
    // Cells are reused by place; the grid of another month keeps them.
    while (cells_.size() < model.cells.size()) {
        auto* c = new DayCell(this);
        c->show();
        cells_.append(c);
    }
    while (cells_.size() > model.cells.size()) delete cells_.takeLast();
    for (qsizetype i = 0; i < cells_.size(); ++i) {
        DayCell* c = cells_[i];
        const QDate date = model.cells[i].date;
        c->set(model.cells[i], int(layer));
        // The handler holds its own copy of the date but reads onPick_ at the moment of the tap,
        // so it follows the latest callback.
        c->setOnTap([this, date] {
            if (onPick_) onPick_(date);
        });
    }
    if (rowsChanged) updateGeometry();
    place();
    update();
}

DayCell* MonthGridView::cellOf(QDate date) const
{
    for (DayCell* c : cells_)
        if (c->cell().date == date) return c;
    return nullptr;
}

int MonthGridView::heightForWidth(int) const
{
    // The width plays no part. Five rows take 17 + 4 + 5 × 56 + 4 × 8 = 333 px. place() uses the
    // same sums, so a change to one must be made in the other.
    return int(std::ceil(kCaption + kGap + rows_ * (kCellHeight + kDrop) + qMax(0, rows_ - 1) * kRowGap));
}

QSize MonthGridView::sizeHint() const { return QSize(7 * 44 + 6 * int(kGap), heightForWidth(0)); }
QSize MonthGridView::minimumSizeHint() const { return QSize(7 * 24 + 6 * int(kGap), heightForWidth(0)); }

void MonthGridView::resizeEvent(QResizeEvent*) { place(); }

void MonthGridView::place()
{
    // Six gaps part seven columns: a width of 332 gives (332 - 24) / 7 = 44 px each.
    const qreal colW = (width() - 6 * kGap) / 7.0;
    for (qsizetype i = 0; i < cells_.size(); ++i) {
        const int j = int(i / 7), k = int(i % 7);
        const qreal x = k * (colW + kGap);
        const qreal y = kCaption + kGap + j * (kCellHeight + kDrop + kRowGap);
        cells_[i]->setGeometry(QRectF(x, y, colW, kCellHeight + kDrop).toRect());
    }
}

void MonthGridView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const qreal colW = (width() - 6 * kGap) / 7.0;
    for (int k = 0; k < 7; ++k)
        paintText(p, QRectF(k * (colW + kGap), 0, colW, kCaption), weekdayLetter(k + 1), t(13, 600, argb(palette::muted)),
                  Qt::AlignCenter);
}

} // namespace kirro
