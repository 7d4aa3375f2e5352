/*
 * Moves rows by the grip and selects ranges of rows with the pointer. A grip drag runs from
 * gripPress through moveStart and moveUpdate to moveEnd: the rows are recorded in lift_, the day's
 * list is reordered live, and drop turns the result into one undo entry. Range selection starts in
 * eventFilter, which notes the pressed row in dragFrom_, lets dragTo extend the range and calls
 * endDrag on release. The flag gripDown_ keeps the two apart, since a press during a grip drag
 * records no row.
 */
#include "editor/outline_grip_view.h"

// Outline: moving rows by the grip and selecting rows by dragging.

namespace kirro {

// ---- dragging rows by the grip ---------------------------------------------

void Outline::gripPress()
{
    gripDown_ = true;
    // A range that is already selected is lifted as it is. Otherwise the caret's row becomes a
    // range of one, and its caret is saved so that backToCaret can restore it.
    if (selectedRange()) return;
    const auto c = caretRow();
    if (!c) return;
    const int id = items()[*c].id;
    savedCaret_ = SavedCaret{rows_.value(id)->editor()->textCursor().position(), id};
    select(*c, *c);
}

// Does nothing when the grip was pressed on an existing range, since no caret was saved then. The
// saved caret is cleared before use, so it is restored once.
void Outline::backToCaret()
{
    if (!savedCaret_) return;
    const SavedCaret s = *savedCaret_;
    savedCaret_.reset();
    unselect();
    focusRow(s.id, s.offset);
}

void Outline::moveStart()
{
    const auto range = selectedRange();
    if (!range || !store_) return;
    const QList<Item>& list = items();
    Lift l;
    l.rows = rowsOf(list);
    for (const Item& it : list) {
        const OutlineRow* row = rows_.value(it.id);
        l.heights << (row && row->isVisible() ? qreal(row->height()) : 0);
    }
    l.from = range->first;
    // The end is exclusive: with depths 0, 1, 1, 0 and only the first row selected it is 3, so
    // both children travel along.
    l.end = liftEnd(list, range->first, range->second);
    // Must be read before hideMenu, or drop would never learn that the menu was open.
    l.menu = menuOpen();
    hideMenu();
    lift_ = std::move(l);
    liftDx_ = liftDy_ = liftShift_ = 0;
    build();
    Haptics::select();
}

void Outline::moveUpdate(QPointF delta)
{
    if (!lift_ || !store_) return;
    QList<Item>& list = items();
    // Changed by someone else during the drag: the rows stop following.
    if (list.size() != lift_->rows.size()) return;
    // The travel is summed and each plan is made from the rows as lifted, not from the last step.
    // Dragging back to the start therefore restores the original order and depths.
    liftDx_ += delta.x();
    liftDy_ += delta.y();
    const LiftPlan plan = planLift(*lift_, liftDx_, liftDy_, compact_ ? 28 : 34);
    bool moved = false;
    for (qsizetype i = 0; i < list.size() && !moved; ++i)
        moved = list[i].id != plan.ids[i] || list[i].depth != plan.depths[i];
    if (moved) {
        // Copies are kept by id because the list is emptied before it is refilled in the planned
        // order.
        QHash<int, Item> byId;
        for (const Item& it : list) byId.insert(it.id, it);
        list.clear();
        for (qsizetype i = 0; i < plan.ids.size(); ++i) {
            Item it = byId.value(plan.ids[i]);
            it.depth = plan.depths[i];
            list.append(std::move(it));
        }
    }
    // What remains between the pointer's place and the chosen slot: a target of 50 with a slot top
    // of 34 leaves a shift of 16.
    liftShift_ = plan.target - plan.slotTop;
    build();
    if (moved) Haptics::select();
}

void Outline::moveEnd()
{
    if (!lift_ || !store_) return;
    drop(true);
}

// With live false the outline is closing: the move is still recorded, but no rows are rebuilt and
// neither menu nor caret comes back.
void Outline::drop(bool live)
{
    const Lift l = std::move(*lift_);
    // Moving the value out leaves the optional engaged, so it is reset before build runs;
    // otherwise the rows would still count as lifted.
    lift_.reset();
    liftShift_ = 0;
    if (live) build();
    const QList<Item>& list = items();
    const bool sameCount = list.size() == l.rows.size();
    bool moved = !sameCount;
    for (qsizetype i = 0; i < std::min(list.size(), l.rows.size()) && !moved; ++i)
        moved = list[i].id != l.rows[i].id || list[i].depth != l.rows[i].depth;
    if (moved) {
        // Changed elsewhere during the drag too: the store hears of it, but
        // no undo entry could restore both changes.
        if (sameCount) {
            OutlineSnapshot before{l.rows, std::nullopt, anchor_, extent_};
            // The undo entry takes order and depth from the lift but everything else from the list
            // as it is now. Undoing the move thus keeps a tick made or a uid assigned during the
            // drag.
            for (RowSnapshot& r : before.items) {
                const int k = indexOf(r.id);
                if (k < 0) continue;
                const Item& it = list[k];
                r = RowSnapshot{r.depth, it.done, it.id, it.note, it.text, it.uid};
            }
            remember(std::move(before));
            historyRef().fresh = true;
        }
        if (live) {
            changed();
        } else {
            // The page around a closing outline may be going too: its
            // listeners hear of the drop on the next turn.
            markOwnChange();
            // The callback holds the store and the week, not the outline, which may be gone by the
            // next turn.
            QPointer<Store> store = store_;
            const WeekId week = WeekId::of(date_);
            QTimer::singleShot(0, store_, [store, week] {
                if (store) guarded("outline drop", [&] { store->changed(week); });
            });
        }
    }
    if (!live) return;
    if (l.menu) {
        // Runs after backToCaret below, so if that dropped the range, showMenu finds none and does
        // nothing.
        QPointer<Outline> self = this;
        QTimer::singleShot(0, this, [self] {
            if (self) guarded("outline menu", [&] { self->showMenu(); });
        });
    }
    backToCaret();
}

void Outline::endDrag()
{
    // Cleared before the early return, because a grip press ends here too without dragging_ having
    // been set.
    gripDown_ = false;
    if (!dragging_) return;
    dragging_ = false;
    build();
    if (anchor_) {
        QPointer<Outline> self = this;
        QTimer::singleShot(0, this, [self] {
            if (self && self->anchor_) self->setFocus(Qt::OtherFocusReason);
        });
    }
}

// ---- selecting rows by dragging --------------------------------------------

std::optional<int> Outline::rowAt(QPointF global) const
{
    // Only lower edges are compared: a point above the first row gives that row, one below the
    // last gives the last shown row. With visible rows 30 high, y 45 gives row 1. Rows not visible
    // are skipped.
    const QList<Item>& list = items();
    if (list.isEmpty()) return std::nullopt;
    for (int i = 0, n = shownRows(); i < n; ++i) {
        const OutlineRow* row = rows_.value(list[i].id);
        if (!row || !row->isVisible()) continue;
        if (row->mapFromGlobal(global).y() < row->height()) return i;
    }
    return shownRows() - 1;
}

void Outline::dragTo(QPointF global)
{
    const std::optional<int> target = rowAt(global);
    const QList<Item>& list = items();
    // The pressed row is kept as an index, so it is checked against a list that may have shrunk
    // since.
    if (!dragFrom_ || !target || *dragFrom_ >= list.size()) return;
    // Inside the pressed row the drag selects text.
    if (*target == *dragFrom_ && !anchor_) return;
    const bool started = !dragging_;
    dragging_ = true;
    // The range is set again only when an end changed, which spares a selection per mouse move. If
    // a drag starts on an unchanged range, build alone runs.
    if (anchor_ != list[*dragFrom_].id || extent_ != list[*target].id)
        select(*dragFrom_, *target);
    else if (started)
        build();
    QPointer<Outline> self = this;
    QTimer::singleShot(0, this, [self] {
        if (!self) return;
        self->dropTextSelection();
        if (self->anchor_ && !self->hasFocus()) self->setFocus(Qt::OtherFocusReason);
    });
}

bool Outline::eventFilter(QObject* watched, QEvent* e)
{
    const QEvent::Type type = e->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease &&
        type != QEvent::MouseButtonDblClick)
        return QWidget::eventFilter(watched, e);
    auto* m = static_cast<QMouseEvent*>(e);
    bool eat = false;
    guarded("outline pointer", [&] {
        switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            // Fingers select rows by a long press, not by dragging.
            const bool touch = m->source() != Qt::MouseEventNotSynthesized;
            if (gripDown_ || touch || m->buttons() != Qt::LeftButton)
                dragFrom_.reset();
            else
                dragFrom_ = rowAt(m->globalPosition());
            break;
        }
        case QEvent::MouseMove:
            if (dragFrom_ && (m->buttons() & Qt::LeftButton)) dragTo(m->globalPosition());
            // While rows are selected the text fields select no text.
            eat = dragging_;
            break;
        default:
            // Read before endDrag clears dragging_, so the release that ends a drag does not reach
            // the text field.
            eat = dragging_;
            if (m->buttons() == Qt::NoButton) endDrag();
            break;
        }
    });
    return eat || QWidget::eventFilter(watched, e);
}

} // namespace kirro
