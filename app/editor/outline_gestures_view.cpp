/*
 * Shows the menu for a selected range and turns one finger's touches into taps, range selection
 * and swipes that indent or outdent. The touch method follows a single finger in finger_: a long
 * press marks it held and hands its movement to dragTo, a mostly sideways move starts a swipe, and
 * a short touch becomes a tap. A swipe keeps its row's id and travel until the finger lifts, then
 * makes one edit. The menu depends on the selected range and is placed by anchors worked out from
 * the rows now visible.
 */
#include "editor/outline_row_menu_view.h"

// Outline: the row menu and touch gestures (tap, long press, swipe).

namespace kirro {

// ---- the row menu ----------------------------------------------------------

QWidget* Outline::rowMenu() const { return menu_.data(); }
bool Outline::menuOpen() const { return rowMenu() != nullptr; }

void Outline::hideMenu()
{
    if (!menu_) return;
    menu_->hide();
    // Deletion waits for the event loop, so a call that comes from one of the menu's own callbacks
    // does not destroy the menu under it.
    menu_->deleteLater();
    menu_ = nullptr;
}

// Does nothing without a range or when its first or last row is not visible. Delayed calls rely on
// this, as the range may be gone by then.
void Outline::showMenu()
{
    const auto range = selectedRange();
    if (!store_ || !range || !isVisible()) return;
    const QList<Item>& list = items();
    const OutlineRow* first = rows_.value(list[range->first].id);
    const OutlineRow* last = rows_.value(list[range->second].id);
    if (!first || !last || !first->isVisible() || !last->isVisible()) return;
    hideMenu();
    // The callbacks hold a guarded pointer, so a menu that outlives the outline gets no anchors
    // and its actions do nothing.
    QPointer<Outline> self = this;
    auto* menu = new RowMenu(
        window(), this, [self] { return self ? self->menuAnchors() : std::nullopt; },
        [self] { if (self) self->menuCopy(); }, [self] { if (self) self->menuDelete(); },
        [self](QPointF global) {
            if (!self) return;
            // The grip belongs with the rows: pressing it keeps the range.
            if (self->grip_ && self->grip_->isVisible() &&
                self->grip_->rect().contains(self->grip_->mapFromGlobal(global).toPoint()))
                return;
            self->unselect();
        });
    menu_ = menu;
    menu->place();
}

std::optional<std::pair<QPoint, QPoint>> Outline::menuAnchors() const
{
    const auto range = selectedRange();
    if (!store_ || !range || !isVisible()) return std::nullopt;
    const QList<Item>& list = items();
    const OutlineRow* first = rows_.value(list[range->first].id);
    const OutlineRow* last = rows_.value(list[range->second].id);
    if (!first || !last || !first->isVisible() || !last->isVisible()) return std::nullopt;
    // The part of the outline that its scroll area and the window show.
    QRect shown = rect();
    // Cuts the rectangle down by each ancestor up to and including the window, each mapped into
    // the outline's coordinates, so a scrolled-away part does not count.
    for (const QWidget* w = this; !w->isWindow() && w->parentWidget(); w = w->parentWidget()) {
        const QWidget* up = w->parentWidget();
        shown &= QRect(mapFrom(up, QPoint(0, 0)), up->size());
    }
    const int top = qRound(first->boxSpan().first);
    const int bottom = qRound(last->boxSpan().second);
    // QRect::bottom() is the last pixel inside, so the lower edge is one more: a top of 0 and a
    // height of 100 give 99 and an edge of 100. A range wholly out of sight has no anchors.
    if (shown.isEmpty() || bottom <= shown.top() || top >= shown.bottom() + 1) return std::nullopt;
    const int cx = first->x() + first->width() / 2;
    QWidget* win = window();
    // The ends are held within the visible part: rows from -50 to 300 in a view from 0 to 200 give
    // anchors at 0 and 200.
    return std::pair{mapTo(win, QPoint(cx, std::max(top, shown.top()))),
                     mapTo(win, QPoint(cx, std::min(bottom, shown.bottom() + 1)))};
}

void Outline::menuCopy()
{
    if (const auto range = selectedRange()) {
        const QList<Item>& list = items();
        // The range includes both ends, hence the one added: rows 2 to 4 are mid(2, 3).
        QGuiApplication::clipboard()->setText(formatItems(list.mid(range->first, range->second - range->first + 1)));
    }
    unselect();
}

void Outline::menuDelete()
{
    if (const auto range = selectedRange()) deleteRows(range->first, range->second, false);
}

// ---- touch -----------------------------------------------------------------

bool Outline::touch(QTouchEvent* e)
{
    const QList<QEventPoint>& points = e->points();
    if (e->type() == QEvent::TouchBegin) {
        finger_.reset();
        if (points.isEmpty() || gripDown_) return false;
        const QEventPoint& p = points.first();
        // The grip, the check boxes and the offer take a finger as a mouse.
        QWidget* under = childAt(mapFromGlobal(p.globalPosition()).toPoint());
        for (QWidget* w = under; w && w != this; w = w->parentWidget()) {
            if (w == grip_ || dynamic_cast<OutlineCheck*>(w) || w == carryBox_) return false;
        }
        // Returning false leaves the touch untaken, here when it hits no child widget or the day
        // has no rows.
        if (!under || items().isEmpty()) return false;
        finger_ = Finger{p.id(), p.globalPosition(), p.globalPosition()};
        hold_->start();
        return true;
    }
    if (!finger_) return false;
    // Other fingers are ignored. An event without the followed finger uses its last known
    // position.
    const QEventPoint* p = nullptr;
    for (const QEventPoint& q : points)
        if (q.id() == finger_->id) p = &q;
    const QPointF at = p ? p->globalPosition() : finger_->last;

    if (e->type() == QEvent::TouchUpdate) {
        const QPointF delta = at - finger_->last;
        finger_->last = at;
        if (finger_->held) {
            dragTo(at);
        } else if (swipeId_) {
            onSwipeUpdate(delta.x());
        } else if (!finger_->moved) {
            const QPointF d = at - finger_->start;
            // Up to 18 pixels the touch can still become a tap or a long press. A move of (12, 12)
            // is about 17 long and decides nothing; (15, 12) is about 19 and starts a swipe, being
            // wider than high. Equal distances count as vertical.
            if (std::hypot(d.x(), d.y()) > 18) {
                finger_->moved = true;
                hold_->stop();
                // onSwipeStart may decline, for instance below the last row. The finger then stays
                // marked as moved, so it neither swipes nor taps.
                if (std::abs(d.x()) > std::abs(d.y()))
                    onSwipeStart(finger_->start);
                else
                    finger_->vertical = true;
            }
        }
        return true;
    }

    hold_->stop();
    // Copied and cleared first, so nothing called below finds a finger still down.
    const Finger f = *finger_;
    finger_.reset();
    const bool cancel = e->type() == QEvent::TouchCancel;
    if (f.held) {
        endDrag();
        // A cancelled hold keeps its range but opens no menu.
        if (!cancel) {
            QPointer<Outline> self = this;
            QTimer::singleShot(0, this, [self] {
                if (self) guarded("outline menu", [&] { self->showMenu(); });
            });
        }
    } else if (swipeId_) {
        onSwipeEnd();
    } else if (!f.moved && !cancel) {
        tapAt(at);
    }
    // After a held finger this second call finds dragging_ false and only clears gripDown_.
    endDrag();
    return true;
}

// Climbs from the widget hit to its row; a tap outside the rows does nothing. The caret offset
// comes from the editor if the row has one, else from the row's own text layout.
void Outline::tapAt(QPointF global)
{
    QWidget* under = childAt(mapFromGlobal(global).toPoint());
    for (QWidget* w = under; w && w != this; w = w->parentWidget()) {
        auto* row = dynamic_cast<OutlineRow*>(w);
        if (!row) continue;
        std::optional<int> offset;
        if (RowEditor* ed = row->editor())
            offset = ed->cursorForPosition(ed->viewport()->mapFromGlobal(global).toPoint()).position();
        else
            offset = row->offsetAt(row->mapFromGlobal(global));
        if (anchor_) unselect();
        focusRow(row->id(), offset);
        return;
    }
}

// A finger that has moved is already a swipe or a vertical move. Setting dragging_ here makes
// later movement extend the range from this row.
void Outline::onLongPress()
{
    if (!finger_ || finger_->moved) return;
    const std::optional<int> i = rowAt(finger_->start);
    if (!i || *i >= items().size()) return;
    hideMenu();
    Haptics::select();
    finger_->held = true;
    dragFrom_ = *i;
    dragging_ = true;
    select(*i, *i);
}

void Outline::onSwipeStart(QPointF global)
{
    const std::optional<int> i = rowAt(global);
    if (!i) return;
    const OutlineRow* row = rows_.value(items()[*i].id);
    if (!row || !row->isVisible()) return;
    // Below the last row.
    if (row->mapFromGlobal(global).y() >= row->height()) return;
    // The check above is needed because rowAt gives the last row for points beneath it.
    hideMenu();
    // The id is kept rather than the index, so the row is found again if the list changes during
    // the swipe.
    swipeId_ = items()[*i].id;
    swipeDx_ = 0;
    build();
}

void Outline::onSwipeUpdate(qreal dx)
{
    if (!swipeId_) return;
    const int i = indexOf(*swipeId_);
    if (i < 0) return;
    const qreal before = swipeDx_;
    swipeDx_ += dx;
    build();
    // Felt when the travel crosses 40 pixels in either direction, and only if the row can move
    // that way: 35 to 43 ticks, and 43 back to 38 ticks again.
    if ((std::abs(before) < 40) != (std::abs(swipeDx_) < 40) && swipeCan(i, swipeDx_)) Haptics::select();
}

void Outline::onSwipeEnd()
{
    const int i = swipeId_ ? indexOf(*swipeId_) : -1;
    const qreal x = swipeDx_;
    // The swipe is cleared and drawn at rest before the edit, so the row does not keep its
    // sideways shift.
    swipeId_.reset();
    swipeDx_ = 0;
    build();
    if (i >= 0 && x != 0 && std::abs(x) >= 40) {
        edit([this, i, x] {
            if (x > 0)
                day().indent(i);
            else
                day().outdent(i);
        });
    }
}

bool Outline::swipeCan(int index, qreal dx) const
{
    const QList<Item>& list = items();
    if (index < 0 || index >= list.size()) return false;
    // A row may end at most one level below the one above: under depth 1, a row at 1 can go to 2,
    // but one at 2 cannot go to 3. The first row cannot be indented.
    if (dx > 0) return index >= 1 && list[index].depth <= list[index - 1].depth;
    return list[index].depth >= 1;
}

// A possible move follows the finger up to 60 pixels. A refused one follows at a quarter, up to
// 12: a travel of 40 shows as 10, and 80 as 12.
qreal Outline::swipeShift(int index) const
{
    if (swipeDx_ == 0) return 0;
    if (swipeCan(index, swipeDx_)) return std::clamp(swipeDx_, qreal(-60), qreal(60));
    return std::clamp(swipeDx_ / 4, qreal(-12), qreal(12));
}

} // namespace kirro
