/*
 * Paints two weeks of day cells as one widget and reports a clicked or keyed cell through onTap.
 * set() takes the cells in reading order, the first seven forming the upper row, and skips the
 * repaint when nothing differs. Painting and hit testing both get their rectangles from
 * cellRect(), so a click lands on the cell that is seen there. The keyboard position focus_
 * indexes the same list and is separate from the selected flag, which changes with the next set().
 */
#include "training/vs_grid_view.h"

#include "training/training_pills_view.h"

#include "base/guard.h"
#include "kit/theme.h"
#include "kit/ui.h"
#include "kit/ui_widget.h"
#include "training/card_effects_view.h"
#include "l10n/app_localizations.h"
#include "store/i18n.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

using namespace Qt::StringLiterals;

namespace kirro {

namespace {

QColor ink() { return argb(palette::ink); }
QColor orange() { return argb(palette::orange); }

} // namespace

VsGrid::VsGrid(QWidget* parent) : QWidget(parent)
{
    installTrainingAccessible();
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void VsGrid::set(const QList<Cell>& cells, bool compact)
{
    // A tick that leaves the week's cells as they were repaints nothing here.
    if (cells == cells_ && compact == compact_) return;
    cells_ = cells;
    compact_ = compact;
    QString selected;
    for (const Cell& c : cells)
        if (c.selected) selected = weekdayDayMonthShort(c.date);
    setSpokenName(this, l10n().trainingWeekVsLast());
    setAccessibleDescription(selected);
    // The height depends on compact_, so the layout has to ask for it again.
    updateGeometry();
    update();
}

int VsGrid::heightForWidth(int) const
{
    const int cell = compact_ ? 26 : 30;
    // Letters 16, a gap of 5, then two rows that each carry 5 below them: 91 in all, or 83 when
    // compact.
    return 16 + 5 + 2 * (cell + 5);
}

QSize VsGrid::sizeHint() const { return QSize(260, heightForWidth(260)); }

QRectF VsGrid::cellRect(int i) const
{
    const qreal cell = compact_ ? 26 : 30;
    // The row labels take 40 px and each of the seven columns has a 5 px gap before it. At a width
    // of 285 that leaves 210, so cells are 30 wide and the last one ends at 285.
    const qreal w = (width() - 40 - 7 * 5) / 7.0;
    const int row = i / 7, col = i % 7;
    return QRectF(40 + 5 + col * (w + 5), 16 + 5 + row * (cell + 5), w, cell);
}

void VsGrid::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 1; i <= 7; ++i) {
        // Weekdays count from 1 and cells from 0; the upper row lends its columns to the letters.
        const QRectF r = cellRect(i - 1);
        paintText(p, QRectF(r.x(), 0, r.width(), 16), weekdayLetter(i), captionStyle(), Qt::AlignCenter);
    }
    const qreal cell = compact_ ? 26 : 30;
    // 21 is the top of the upper row in cellRect(), 16 + 5; the two must change together.
    paintText(p, QRectF(0, 21, 40, cell), l10n().trainingLastWeek(), t(12, 800, argb(palette::muted)), Qt::AlignLeft | Qt::AlignVCenter, Fit::shrink);
    paintText(p, QRectF(0, 21 + cell + 5, 40, cell), l10n().trainingThisWeek(), t(12, 800, ink()), Qt::AlignLeft | Qt::AlignVCenter, Fit::shrink);
    for (int i = 0; i < cells_.size(); ++i) {
        const Cell& c = cells_[i];
        const QRectF r = cellRect(i);
        const QString& st = c.state.state;
        QColor text = ink();
        if (st == u"rest"_s) {
            paintDashed(p, r, argb(0xFFB7AEDB), 9, 1.5, 3, 3);
            text = argb(0xFF9C95B8);
        } else if (st.isEmpty()) {
            p.setPen(Qt::NoPen);
            p.setBrush(argb(palette::bg));
            p.drawRoundedRect(r, 9, 9);
            text = argb(palette::haze);
        } else {
            p.setPen(QPen(ink(), 1.5));
            p.setBrush(st == u"gym"_s ? orange() : st == u"light"_s ? argb(0xFFFFD6B8) : QColor(Qt::white));
            // Inset by half the 1.5 pen, so the outline stays inside the cell.
            p.drawRoundedRect(r.adjusted(0.75, 0.75, -0.75, -0.75), 9, 9);
        }
        paintText(p, r, c.state.letter, t(12, 800, text), Qt::AlignCenter);
        if (c.selected) paintRing(p, r);
        if (hasFocus() && focus_ == i) {
            p.setPen(QPen(argb(palette::deepViolet), 1, Qt::DotLine));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(r.adjusted(-3, -3, 3, 3), 11, 11);
        }
    }
}

int VsGrid::cellAt(QPointF pos) const
{
    for (int i = 0; i < cells_.size(); ++i)
        if (cellRect(i).contains(pos)) return i;
    // The gaps, the labels and the letters belong to no cell.
    return -1;
}

void VsGrid::mouseMoveEvent(QMouseEvent* e)
{
    const int i = cellAt(e->position());
    setToolTip(i >= 0 ? tooltipText(weekdayDayMonthShort(cells_[i].date)) : QString());
}

void VsGrid::mouseReleaseEvent(QMouseEvent* e)
{
    const int i = cellAt(e->position());
    if (e->button() != Qt::LeftButton || i < 0 || !onTap) return;
    // Copied first, because the handler may call set() and replace the list.
    const QDate d = cells_[i].date;
    guarded("week cell", [&] { onTap(d, e->modifiers()); });
}

void VsGrid::keyPressEvent(QKeyEvent* e)
{
    if (cells_.isEmpty()) return QWidget::keyPressEvent(e);
    switch (e->key()) {
    // Left and Right run through both weeks as one list, so Left from 7 lands on 6. Up from 9
    // lands on 2; a step past either end stops at the first or last cell.
    case Qt::Key_Left: focus_ = std::max(0, focus_ - 1); break;
    case Qt::Key_Right: focus_ = std::min(int(cells_.size()) - 1, focus_ + 1); break;
    case Qt::Key_Up: focus_ = std::max(0, focus_ - 7); break;
    case Qt::Key_Down: focus_ = std::min(int(cells_.size()) - 1, focus_ + 7); break;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        const QDate d = cells_.value(focus_).date;
        if (onTap) guarded("week cell", [&] { onTap(d, e->modifiers()); });
        return;
    }
    default: return QWidget::keyPressEvent(e);
    }
    setAccessibleDescription(weekdayDayMonthShort(cells_.value(focus_).date));
    update();
}

} // namespace kirro
