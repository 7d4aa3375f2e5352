/*
 * Handles the keyboard side of the outline: where the caret goes, what typing does to the items,
 * and which keys act on one row or on a range. Structural changes run inside edit(), after which
 * focusRow() places the caret; plain typing takes a shorter path. Focus for a row that has no
 * widget yet waits in pendingFocus_ until build() gets to it. A range is kept as two item ids,
 * anchor_ and extent_, and while it exists the outline itself, not a row's editor, is meant to
 * hold the focus.
 */
#include "editor/outline_row_view.h"

// Outline: focus, typing, keys, edits and the selected range of rows.

namespace kirro {

// ---- focus -----------------------------------------------------------------

void Outline::wake(OutlineRow* row)
{
    if (row->awake()) return;
    const int i = indexOf(row->id());
    // The ghost has no item behind it, so it wakes with empty text.
    row->wake(i >= 0 ? items()[i].text : QString());
    build();
}

void Outline::focusGhost() { focusRow(-1, std::nullopt); }

void Outline::focusRow(int id, std::optional<int> offset)
{
    OutlineRow* row = rowOf(id);
    // A row that isn't built yet can't take the caret. The request is stored under its id, where a
    // later one for the same id replaces it, and build() carries it out.
    if (!row || (id == -1 && !ghostBuilt())) {
        pendingFocus_.insert(id, offset);
        return;
    }
    if (!row->awake()) wake(row);
    applyFocus(row, offset);
}

void Outline::applyFocus(OutlineRow* row, std::optional<int> offset)
{
    // Woken directly rather than through wake(), because build() calls this method and wake()
    // would start another build().
    if (!row->awake()) {
        const int i = indexOf(row->id());
        row->wake(i >= 0 ? items()[i].text : QString());
    }
    RowEditor* ed = row->editor();
    const int len = int(ed->text().size());
    QTextCursor c = ed->textCursor();
    // No offset means the end of the text. An offset carried over from a longer row is cut to fit:
    // 9 in a text of 5 characters lands at 5.
    c.setPosition(std::clamp(offset.value_or(len), 0, len));
    ed->setTextCursor(c);
    ed->setFocus(Qt::OtherFocusReason);
}

void Outline::rowFocused()
{
    if (!store_) return;
    activeOutline() = this;
    // A caret in a row and a range of rows exclude each other, except during a drag, when the
    // range has to survive.
    if (anchor_ && !dragging_) unselect();
    placeGrip();
}

std::optional<int> Outline::caretRow() const
{
    const QList<Item>& list = items();
    // The ghost is not among the items, so a caret there gives no row, and placeGrip() then hides
    // the grip.
    for (qsizetype i = 0; i < list.size(); ++i) {
        const OutlineRow* r = rows_.value(list[i].id);
        if (r && r->editor() && r->editor()->hasFocus()) return int(i);
    }
    return std::nullopt;
}

void Outline::setGrip(QWidget* grip)
{
    if (grip_ == grip) return;
    // The outline owns its grip: a replaced one is deleted once control is back in the event loop.
    // Passing null just removes it.
    if (grip_) grip_->deleteLater();
    grip_ = grip;
    if (grip) {
        grip->setParent(this);
        grip->hide();
    }
    placeGrip();
}

void Outline::placeGrip()
{
    if (!grip_ || !store_) return;
    // The grip stands beside the whole range if there is one, otherwise beside the caret's row.
    std::optional<std::pair<int, int>> span = selectedRange();
    if (!span)
        if (const auto c = caretRow()) span = std::pair{*c, *c};
    const QList<Item>& list = items();
    const OutlineRow* first = span ? rows_.value(list[span->first].id) : nullptr;
    const OutlineRow* last = span ? rows_.value(list[span->second].id) : nullptr;
    // Either end row may still lack a widget while the day is being built in steps. The grip sits
    // in the left padding, so without padding there is no room for it.
    if (!first || !last || !first->isVisible() || !last->isVisible() || dragging_ || swipeId_ || padding_ <= 0) {
        grip_->hide();
        return;
    }
    if (grip_->focusPolicy() & Qt::ClickFocus) {
        QWidget* holder = this;
        // The proxy has to be the widget that holds the keyboard now: the outline for a range, the
        // row's editor for a caret.
        if (!span || !selectedRange())
            if (RowEditor* ed = first->editor()) holder = ed;
        grip_->setFocusProxy(holder);
    }
    const qreal top = first->boxSpan().first;
    const qreal bottom = last->boxSpan().second;
    const QSize size = grip_->sizeHint().expandedTo(grip_->minimumSize());
    // Centred on the span: with top 40, bottom 100 and a height of 42 the grip starts at 49.
    grip_->setGeometry(0, qRound((top + bottom - size.height()) / 2), size.width(), size.height());
    grip_->show();
    grip_->raise();
}

void Outline::tapText(OutlineRow* row, std::optional<int> offset)
{
    // A row that already has the caret is left alone, so its caret and text selection stay as they
    // are.
    if (row->editor() && row->editor()->hasFocus()) return;
    focusRow(row->id(), offset);
}

void Outline::focusInEvent(QFocusEvent* e)
{
    QWidget::focusInEvent(e);
    activeOutline() = this;
    // select() sets the range before it takes the focus, so arriving here with a range must not
    // send the caret into a row.
    if (selectedRange()) return;
    // Tab enters at the start of the first row, Shift+Tab at the ghost below the last one. With
    // other focus reasons the outline keeps the focus itself.
    if (e->reason() == Qt::TabFocusReason) {
        const QList<Item>& list = items();
        if (list.isEmpty()) focusGhost();
        else focusRow(list.first().id, 0);
    } else if (e->reason() == Qt::BacktabFocusReason) {
        focusGhost();
    }
}

void Outline::focusOutEvent(QFocusEvent* e)
{
    QWidget::focusOutEvent(e);
    // Switching windows or opening a popup menu is only a passing loss of focus, so the range
    // stays.
    if (e->reason() == Qt::ActiveWindowFocusReason || e->reason() == Qt::PopupFocusReason) return;
    if (anchor_ && !dragging_) unselect();
}

// ---- typing ----------------------------------------------------------------

void Outline::rowTyped(OutlineRow* row)
{
    RowEditor* ed = row->editor();
    // Text still being composed by an input method is not stored yet.
    if (!ed || ed->composing() || !store_) return;
    // Typing in the ghost turns that same widget into the new item's row, so the editor and its
    // caret carry on undisturbed. It is registered under the new id before newGhost() points
    // ghost_ at a fresh widget.
    if (row->id() == -1) {
        if (row != ghost_ || ed->text().isEmpty()) return;
        Item item(ed->text());
        historyRef().fresh = false;
        const int id = item.id;
        items().append(std::move(item));
        rows_.insert(id, row);
        row->setId(id);
        newGhost();
        changed();
        return;
    }
    const int i = indexOf(row->id());
    if (i < 0) return;
    Item& it = items()[i];
    const QString typed = ed->text();
    // With equal text there is nothing to store, and the history stays as it is.
    if (it.text == typed) return;
    OutlineHistory& h = historyRef();
    h.fresh = false;
    QString text = typed;
    const bool rule = applyTypingRule(it, text);
    it.text = text;
    // Plain typing skips changed(). The text is also written into the last snapshot, provided the
    // same item still stands at that index; otherwise the change is marked through
    // markOwnChange().
    if (!rule) {
        if (h.last && i < h.last->size() && (*h.last)[i].id == it.id)
            (*h.last)[i].text = text;
        else
            markOwnChange();
        store_->typed(WeekId::of(date_));
        return;
    }
    // A typing rule may have altered the text, so the editor is given the result, with the caret
    // at its start.
    ed->setValue(text, 0);
    changed();
}

// ---- keys ------------------------------------------------------------------

bool Outline::rowKey(OutlineRow* row, QKeyEvent* e)
{
    const int i = indexOf(row->id());
    if (i < 0) return false;
    RowEditor* ed = row->editor();
    // This refers to the live list, which edit() can change. Ids needed inside or after an edit
    // are therefore copied first.
    const QList<Item>& list = items();
    const int n = shownRows();
    const Item& it = list[i];
    const int key = e->key();
    const auto mods = e->modifiers();
    const bool cmd = cmdHeld(mods);
    const bool shift = mods & Qt::ShiftModifier;
    const QTextCursor cur = ed->textCursor();
    // Equal to the caret position when no text is selected; with a selection it is the end where
    // the selection began.
    const int base = cur.anchor();
    const int len = int(ed->text().size());

    if (cmd && key == Qt::Key_Z) return fresh() && undoStep(shift);
    // Ctrl+Tab leaves the outline; Escape leaves the row for the outline,
    // from where Tab moves on.
    if (tabExitKey(e, this, this)) return true;
    // Tested before plain Enter, since isEnter() looks at the key alone and would match here too.
    // Notes have no done state to toggle, but the key still counts as handled.
    if (cmd && isEnter(key)) {
        if (!it.note) {
            const int id = it.id;
            edit([this, id] {
                const int k = indexOf(id);
                if (k >= 0) items()[k].done = !items()[k].done;
            });
        }
        return true;
    }
    if (isEnter(key)) {
        enter(i, base);
        return true;
    }
    if (key == Qt::Key_Backtab || (key == Qt::Key_Tab && shift)) {
        edit([this, i] { day().outdent(i); });
        return true;
    }
    if (key == Qt::Key_Tab) {
        edit([this, i] { day().indent(i); });
        return true;
    }
    // Only a caret at the very start, with nothing selected, reaches across to the row above.
    // Elsewhere the key stays with the editor.
    if (key == Qt::Key_Backspace && !cur.hasSelection() && cur.position() == 0) return backspace(i);
    if (cmd && shift && (key == Qt::Key_Up || key == Qt::Key_Down)) {
        const int id = it.id;
        edit([this, i, key] { day().move(i, key == Qt::Key_Up ? -1 : 1); });
        // The row is found again by id after the move, so the caret travels with it.
        focusRow(id, base);
        return true;
    }
    if (cmd && key == Qt::Key_A) {
        // The first press is left to the editor. Once the whole text is selected, the next press
        // selects the rows. In an empty row 0 equals len, so the first press already does.
        if (cur.selectionStart() == 0 && cur.selectionEnd() == len) {
            select(0, n - 1);
            return true;
        }
        return false;
    }
    if (cmd && key == Qt::Key_V) {
        paste(row, i, 0, QGuiApplication::clipboard()->text());
        return true;
    }
    if (shift && key == Qt::Key_Up && cur.position() == 0) {
        // This row becomes the anchor and the one above the moving end. On the first row both ends
        // are the row itself.
        select(i, i == 0 ? 0 : i - 1);
        return true;
    }
    if (shift && key == Qt::Key_Down && cur.position() == len) {
        select(i, i == n - 1 ? i : i + 1);
        return true;
    }
    if (!shift && key == Qt::Key_Up) {
        // The offset is carried over and cut to the target's length in applyFocus(). On the first
        // row the key is swallowed without a move.
        if (i > 0) focusRow(list[i - 1].id, base);
        return true;
    }
    if (!shift && key == Qt::Key_Down) {
        // Below the last shown row comes the ghost, id -1. If it isn't built, the request waits in
        // pendingFocus_.
        focusRow(i == n - 1 ? -1 : list[i + 1].id, base);
        return true;
    }
    return false;
}

bool Outline::ghostKey(OutlineRow* row, QKeyEvent* e)
{
    const int key = e->key();
    const auto mods = e->modifiers();
    const bool cmd = cmdHeld(mods);
    const bool shift = mods & Qt::ShiftModifier;
    // Unlike in a row, an undo that does nothing falls through to the checks below.
    if (cmd && key == Qt::Key_Z && fresh() && undoStep(shift)) return true;
    if (tabExitKey(e, this, this)) return true;
    const QList<Item>& list = items();
    const int n = shownRows();
    if (n == 0) return false;
    const bool empty = row->editor()->text().isEmpty();
    if (cmd && key == Qt::Key_A && empty) {
        select(0, n - 1);
        return true;
    }
    if (shift && key == Qt::Key_Up && empty) {
        select(n - 1, n - 1);
        return true;
    }
    if (cmd && key == Qt::Key_V && empty) {
        // Index n, one past the last shown row, with nothing to replace: the pasted rows go in at
        // the end.
        paste(row, n, 0, QGuiApplication::clipboard()->text());
        return true;
    }
    // Backspace leaves the ghost only when it is empty; Up leaves it either way.
    if (key == Qt::Key_Up || (key == Qt::Key_Backspace && empty)) {
        focusRow(list[n - 1].id, std::nullopt);
        return true;
    }
    return false;
}

bool Outline::rowsKey(QKeyEvent* e)
{
    const auto range = selectedRange();
    if (!range || !hasFocus()) return false;
    const auto [low, high] = *range;
    const QList<Item>& list = items();
    const int n = shownRows();
    const int key = e->key();
    const auto mods = e->modifiers();
    const bool cmd = cmdHeld(mods);
    const bool shift = mods & Qt::ShiftModifier;

    if (cmd && key == Qt::Key_Z) {
        undoStep(shift);
        return true;
    }
    if (cmd && key == Qt::Key_A) {
        select(0, n - 1);
        return true;
    }
    if (cmd && (key == Qt::Key_C || key == Qt::Key_X)) {
        // Copied before the rows are deleted. Both ends count: low 2 and high 4 give 3 rows.
        QGuiApplication::clipboard()->setText(copiedText(list.mid(low, high - low + 1)));
        if (key == Qt::Key_X) deleteRows(low, high);
        return true;
    }
    if (cmd && key == Qt::Key_V) {
        paste(nullptr, low, high - low + 1, QGuiApplication::clipboard()->text());
        return true;
    }
    if (key == Qt::Key_Backspace || key == Qt::Key_Delete) {
        deleteRows(low, high);
        return true;
    }
    if (key == Qt::Key_Backtab || key == Qt::Key_Tab) {
        const bool out = key == Qt::Key_Backtab || shift;
        // The range survives indenting because its ends are ids, not positions.
        edit([this, low, high, out] { shiftRange(items(), low, high, out); });
        return true;
    }
    if (cmd && isEnter(key)) {
        edit([this, low, high] { toggleRange(items(), low, high); });
        return true;
    }
    if (shift && (key == Qt::Key_Up || key == Qt::Key_Down)) {
        // Only the moving end steps, and it may cross the anchor. With the anchor at 2 and the
        // extent at 3, three presses of Up give 2, 1 and 0, so the range ends as 0 to 2.
        const int k = indexOf(*extent_) + (key == Qt::Key_Up ? -1 : 1);
        if (k >= 0 && k < n) {
            extent_ = list[k].id;
            build();
        }
        return true;
    }
    if (key == Qt::Key_Up) {
        const int id = list[low].id;
        unselect();
        focusRow(id, 0);
        return true;
    }
    if (key == Qt::Key_Down) {
        const int id = list[high].id;
        unselect();
        focusRow(id, std::nullopt);
        return true;
    }
    if (key == Qt::Key_Escape || (isEnter(key) && !cmd)) {
        // Copied first, because unselect() resets extent_. The caret returns to the moving end of
        // the range.
        const int id = *extent_;
        unselect();
        focusRow(id, std::nullopt);
        return true;
    }
    return false;
}

bool Outline::event(QEvent* e)
{
    if (e->type() == QEvent::TouchBegin || e->type() == QEvent::TouchUpdate || e->type() == QEvent::TouchEnd ||
        e->type() == QEvent::TouchCancel) {
        bool taken = false;
        guarded("outline touch", [&] { taken = touch(static_cast<QTouchEvent*>(e)); });
        e->setAccepted(taken);
        return taken;
    }
    // Without a range the outline itself holds the keyboard only after
    // Escape: Tab and Shift+Tab move on from there.
    if ((e->type() == QEvent::ShortcutOverride || e->type() == QEvent::KeyPress) && !selectedRange() && hasFocus()) {
        auto* k = static_cast<QKeyEvent*>(e);
        if ((k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) && tabExitKey(k, this, this)) {
            e->accept();
            return true;
        }
    }
    if ((e->type() == QEvent::ShortcutOverride || e->type() == QEvent::KeyPress) && selectedRange() &&
        hasFocus()) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (e->type() == QEvent::ShortcutOverride) {
            const int key = k->key();
            const bool cmd = cmdHeld(k->modifiers());
            // Accepting the override makes Qt deliver the key as a normal press instead of firing
            // a shortcut. This list has to match the keys rowsKey() handles, or a shortcut
            // elsewhere could take one of them.
            const bool takes = (cmd && (key == Qt::Key_Z || key == Qt::Key_A || key == Qt::Key_C ||
                                        key == Qt::Key_X || key == Qt::Key_V)) ||
                               key == Qt::Key_Backspace || key == Qt::Key_Delete || key == Qt::Key_Tab ||
                               key == Qt::Key_Backtab || isEnter(key) || key == Qt::Key_Up ||
                               key == Qt::Key_Down || key == Qt::Key_Escape;
            if (takes) {
                e->accept();
                return true;
            }
        } else {
            bool handled = false;
            guarded("outline rows key", [&] { handled = rowsKey(k); });
            if (handled) {
                e->accept();
                return true;
            }
        }
    }
    return QWidget::event(e);
}

// ---- edits -----------------------------------------------------------------

void Outline::toggleDone(int id)
{
    edit([this, id] {
        // Looked up by id at the time of the edit, so an item that is gone changes nothing.
        const int k = indexOf(id);
        if (k >= 0 && !items()[k].note) items()[k].done = !items()[k].done;
    });
}

void Outline::enter(int index, int offset)
{
    const Item& it = items()[index];
    // Enter on an empty indented row is not counted as adding a row, so it still works when the
    // day is full.
    const bool adds = !(it.text.isEmpty() && it.depth >= 1);
    if (adds && items().size() >= kMaxDayRows) {
        if (OutlineRow* row = rows_.value(it.id); row && row->editor())
            showFieldNote(row->editor(), l10n().outlineDayFull(number(kMaxDayRows)), NoteEnds::focusLeaves);
        return;
    }
    int focus = -1;
    edit([&] { focus = enterEdit(day(), index, offset); });
    focusRow(focus, 0);
}

bool Outline::backspace(int index)
{
    const QList<Item>& list = items();
    switch (backspaceAction(list, index)) {
    case BackspaceAction::remove: {
        // Read before the row goes. The caret moves to the end of the row above, or to the ghost
        // when the first row is removed.
        const int focus = index == 0 ? -1 : list[index - 1].id;
        edit([this, index] { removeAt(index); });
        focusRow(focus, std::nullopt);
        return true;
    }
    case BackspaceAction::outdent: {
        const int id = list[index].id;
        edit([this, index] { day().outdent(index); });
        focusRow(id, 0);
        return true;
    }
    case BackspaceAction::none:
        return false;
    case BackspaceAction::merge: {
        const int prev = list[index - 1].id;
        // The seam between the two texts: joining "abc" and "def" puts the caret at 3, between c
        // and d.
        const int join = int(list[index - 1].text.size());
        edit([this, index] {
            QList<Item>& l = items();
            l[index - 1].text += l[index].text;
            removeAt(index);
        });
        focusRow(prev, join);
        return true;
    }
    }
    return false;
}

void Outline::paste(OutlineRow* row, int index, int replace, const QString& text)
{
    if (text.isEmpty() || !store_) return;
    // Text that fits inside one row goes in at the caret and replaces selected text, with no paste
    // plan.
    if (row && pastesInline(text)) {
        RowEditor* ed = row->editor();
        if (!ed) return;
        QTextCursor c = ed->textCursor();
        if (c.isNull()) c.movePosition(QTextCursor::End);
        c.insertText(text);
        ed->setTextCursor(c);
        return;
    }
    std::optional<int> rowIndex;
    // The ghost and a range have no row index to paste into; the plan then works from index and
    // replace alone.
    if (row && !(row->id() == -1 && row == ghost_)) {
        rowIndex = indexOf(row->id());
        if (*rowIndex < 0) return;
    }
    const auto plan = planPaste(items(), text, rowIndex, index, replace);
    if (!plan) return;
    // Taken before unselect(), and put in place of the undo entry that edit() leaves on top, so
    // one undo step leads back to the state before the range was dropped.
    OutlineSnapshot before = snapshot();
    unselect();
    const int last = plan->items.last().id;
    edit([this, &plan] {
        // From the last row back, so the remaining indexes stay right: index 2 with replace 3
        // removes 4, 3, 2.
        for (int k = plan->index + plan->replace - 1; k >= plan->index; --k) removeAt(k);
        PastePlan inserted = *plan;
        // The old rows are already gone; a count left here would make the plan replace further
        // ones.
        inserted.replace = 0;
        applyPaste(items(), inserted);
    });
    historyRef().undo.last() = std::move(before);
    focusRow(last, std::nullopt);
}

// ---- range of rows ---------------------------------------------------------

void Outline::select(int a, int b)
{
    const QList<Item>& list = items();
    if (list.isEmpty()) return;
    // Only rows in sight can be selected.
    const int last = shownRows() - 1;
    // The order of a and b matters: a stays fixed and b is the end that Shift+Up and Shift+Down
    // move. Both are stored as ids, so they follow their items.
    anchor_ = list[std::min(a, last)].id;
    extent_ = list[std::min(b, last)].id;
    build();
    // The range is already set here, which makes focusInEvent() return early.
    setFocus(Qt::OtherFocusReason);
    dropTextSelection();
}

void Outline::unselect()
{
    hideMenu();
    // The menu is hidden even when there is no range; the rebuild is only needed when there was
    // one.
    if (!anchor_ && !extent_) return;
    anchor_.reset();
    extent_.reset();
    build();
}

void Outline::dropTextSelection()
{
    auto drop = [](OutlineRow* r) {
        // A row in the middle of input method composition is left alone, since setting its cursor
        // could disturb the composition.
        if (!r || !r->editor() || r->composing()) return;
        QTextCursor c = r->editor()->textCursor();
        if (!c.hasSelection()) return;
        // Moving the cursor to its own position drops the selection and keeps the caret.
        c.setPosition(c.position());
        r->editor()->setTextCursor(c);
    };
    for (OutlineRow* r : std::as_const(rows_)) drop(r);
    drop(ghost_);
}

void Outline::deleteRows(int from, int to, bool focus)
{
    OutlineSnapshot before = snapshot();
    unselect();
    // Worked out while the rows still exist, because the target depends on their neighbours.
    const FocusTarget target = focusAfterDelete(items(), from, to);
    edit([this, from, to] {
        for (int k = to; k >= from; --k) removeAt(k);
    });
    // As in paste(): the undo entry made by edit() gives way to the state from before unselect().
    historyRef().undo.last() = std::move(before);
    if (focus) focusRow(target.id, target.offset);
}

} // namespace kirro
