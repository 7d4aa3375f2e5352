/*
 * Turns the day's items into row widgets and stacks them in a column. build() matches widgets to
 * items by id, hands each shown row its inputs, settles waiting focus requests and ends in
 * layoutRows(), which sets the geometry and announces a changed height. Long days are built in
 * steps: built_ says how far, and the ghost and the note about hidden rows wait for it. measure()
 * repeats the sums of layoutRows() for other widths, so the two have to change together.
 */
#include "editor/outline_row_view.h"

// Outline: building the rows from the day's items and laying them out.

namespace kirro {

// ---- building --------------------------------------------------------------

OutlineRow* Outline::rowOf(int id) const { return id == -1 ? ghost_ : rows_.value(id); }

OutlineRow* Outline::rowFor(const Item& item)
{
    if (OutlineRow* r = rows_.value(item.id)) return r;
    auto* row = new OutlineRow(this, item.id);
    row->installEventFilter(this);
    rows_.insert(item.id, row);
    const auto pending = pendingFocus_.find(item.id);
    // A row that is due to get the caret needs its editor from the start.
    if (pending != pendingFocus_.end()) row->wake(item.text);
    row->show();
    return row;
}

OutlineRow* Outline::newGhost()
{
    auto* row = new OutlineRow(this, -1);
    row->installEventFilter(this);
    // The previous ghost is not deleted: in rowTyped() it has just become an ordinary row. The new
    // one stays hidden until build() shows it.
    ghost_ = row;
    row->wake(QString());
    return row;
}

void Outline::build()
{
    if (!store_) return;
    QList<Item>& list = items();
    const int n = int(list.size());
    // Rows past the day's limit (pulled from an older device or imported
    // before it) are kept as they are but get no row here, so a day costs
    // what it shows.
    const int rowsShown = std::min(n, kMaxDayRows);

    // Rows of vanished items go after this turn of the loop.
    QSet<int> ids;
    ids.reserve(rowsShown);
    for (int l = 0; l < rowsShown; ++l) ids.insert(list[l].id);
    for (auto it = rows_.begin(); it != rows_.end();) {
        if (!ids.contains(it.key())) {
            dispose(it.value());
            it = rows_.erase(it);
        } else {
            ++it;
        }
    }

    if (built_ < rowsShown) {
        grow_.start();
    } else {
        // Marks the day as fully built, so rows added later appear at once instead of in steps.
        built_ = 1 << 30;
    }

    const auto range = selectedRange();
    // The swiped row and its deeper rows move together.
    int swipeFrom = -1;
    int swipeEnd = -1;
    // With depths 1, 2, 2, 1 and the first row swiped, rows 0 to 2 move and swipeEnd is 3. Without
    // a swiped row both ends stay -1 and no row matches.
    if (swipeId_ && (swipeFrom = indexOf(*swipeId_)) >= 0) {
        swipeEnd = swipeFrom + 1;
        while (swipeEnd < n && list[swipeEnd].depth > list[swipeFrom].depth) ++swipeEnd;
    }
    const int shown = std::min(built_, rowsShown);
    for (int l = 0; l < shown; ++l) {
        const Item& item = list[l];
        OutlineRow* row = rowFor(item);
        // An editor is only overwritten when its text differs, and not during composition. The
        // caret keeps its place as far as the new text allows.
        if (RowEditor* ed = row->editor(); ed && !ed->composing() && ed->text() != item.text) {
            const int base = ed->textCursor().anchor();
            ed->setValue(item.text, std::clamp(base, 0, int(item.text.size())));
        }
        OutlineRow::Inputs in;
        in.item = item.id;
        in.depth = item.depth;
        in.note = item.note;
        in.done = item.done;
        // Bit 1 marks the first row of the range and bit 2 the last: a single row gets 3, a middle
        // row 0.
        if (range && l >= range->first && l <= range->second)
            in.corners = (l == range->first ? 1 : 0) | (l == range->second ? 2 : 0);
        in.compact = compact_;
        in.dragging = dragging_;
        in.shift = l >= swipeFrom && l < swipeEnd ? swipeShift(swipeFrom) : 0;
        in.dayEmpty = false;
        in.awake = row->awake();
        if (!row->awake()) in.text = item.text;
        row->setInputs(in);
        const auto pending = pendingFocus_.find(item.id);
        if (pending != pendingFocus_.end()) {
            const std::optional<int> offset = *pending;
            // Removed before the focus moves: the outline losing focus can end a range and run
            // build() again, which would find the same request.
            pendingFocus_.erase(pending);
            applyFocus(row, offset);
        }
    }
    placeOffer();
    placeMore(n - rowsShown);
    // The ghost appears once the items are all built and there is still room for another row.
    if (built_ >= n && n < kMaxDayRows) {
        if (!ghost_) newGhost();
        OutlineRow::Inputs in;
        in.compact = compact_;
        in.dragging = dragging_;
        in.dayEmpty = n == 0;
        in.awake = true;
        ghost_->setInputs(in);
        ghost_->show();
        const auto pending = pendingFocus_.find(-1);
        if (pending != pendingFocus_.end()) {
            const std::optional<int> offset = *pending;
            pendingFocus_.erase(pending);
            applyFocus(ghost_, offset);
        }
    } else if (ghost_) {
        ghost_->hide();
    }
    layoutRows();
}

void Outline::layoutRows()
{
    // Setting geometry can lead back here; the flag stops a nested run.
    if (layingOut_ || !store_) return;
    layingOut_ = true;
    const int colW = std::max(1, int(width() - 2 * padding_));
    const int x = int(std::round(padding_));
    int y = 0;
    if (carryBox_ && offer_) {
        const int h = carryBox_->heightForWidth(colW);
        carryBox_->setGeometry(x, 0, colW, h);
        y = h + 10;
    }
    const QList<Item>& list = items();
    QSet<int> lifted;
    // Lifted rows are drawn shifted and on top, but y advances as usual, so the others keep their
    // places.
    if (lift_)
        for (int k = lift_->from; k < lift_->end; ++k) lifted.insert(lift_->rows[k].id);
    const int shown = std::min(built_, shownRows());
    for (int l = 0; l < shown; ++l) {
        OutlineRow* row = rows_.value(list[l].id);
        if (!row) continue;
        const int h = row->heightFor(colW);
        if (lifted.contains(list[l].id)) {
            row->setGeometry(x, y + qRound(liftShift_), colW, h);
            row->raise();
        } else {
            row->setGeometry(x, y, colW, h);
        }
        y += h;
    }
    if (ghostBuilt()) {
        const int h = ghost_->heightFor(colW);
        ghost_->setGeometry(x, y, colW, h);
        y += h;
    }
    if (more_ && !more_->isHidden()) {
        const int h = more_->heightForWidth(colW);
        more_->setGeometry(x, y + 6, colW, h);
        y += h + 12;
    }
    // Cleared before the grip and the signal, so a handler of heightChanged can lay out again.
    layingOut_ = false;
    placeGrip();
    // Announced only on a real change, which keeps the parent's layout from going round in
    // circles.
    if (y != height_) {
        height_ = y;
        updateGeometry();
        emit heightChanged(y);
    }
}

int Outline::measure(int width) const
{
    // At the current width the last layout's height is the answer, with no need to measure the
    // rows.
    if (width == this->width()) return height_;
    const int colW = std::max(1, int(width - 2 * padding_));
    int y = carryBox_ && offer_ ? carryBox_->heightForWidth(colW) + 10 : 0;
    const QList<Item>& list = items();
    const int shown = std::min(built_, shownRows());
    for (int l = 0; l < shown; ++l)
        if (OutlineRow* row = rows_.value(list[l].id)) y += row->heightFor(colW);
    if (ghostBuilt()) y += ghost_->heightFor(colW);
    if (more_ && !more_->isHidden()) y += more_->heightForWidth(colW) + 12;
    return y;
}

QSize Outline::sizeHint() const { return QSize(400, height_); }
int Outline::heightForWidth(int width) const { return measure(width); }

void Outline::resizeEvent(QResizeEvent*) { layoutRows(); }

void Outline::paintEvent(QPaintEvent*) {}

int Outline::builtRows() const { return std::min(built_, shownRows()); }

int Outline::shownRows() const { return std::min(int(items().size()), kMaxDayRows); }

bool Outline::ghostBuilt() const
{
    const qsizetype n = items().size();
    // The same condition under which build() shows the ghost.
    return ghost_ && built_ >= n && n < kMaxDayRows;
}

QString Outline::moreText() const { return more_ && !more_->isHidden() ? more_->text() : QString(); }

void Outline::placeMore(int hidden)
{
    // The note waits until the steps have reached the day's limit, so it doesn't appear under a
    // half-built list.
    if (hidden <= 0 || built_ < kMaxDayRows) {
        if (more_) more_->hide();
        return;
    }
    if (!more_) {
        more_ = new TextLabel({}, t(compact_ ? 14 : 15, 600, argb(palette::muted)), this);
        more_->setFit(Fit::wrap);
    }
    more_->setText(l10n().outlineRowsNotShown(number(hidden)));
    more_->setAccessibleName(more_->text());
    more_->show();
}

std::optional<std::pair<int, int>> Outline::selectedRange() const
{
    if (!anchor_ || !extent_) return std::nullopt;
    const int a = indexOf(*anchor_);
    const int b = indexOf(*extent_);
    // An end whose item has vanished means no range, even though anchor_ and extent_ are still
    // set.
    if (a < 0 || b < 0) return std::nullopt;
    // Put in list order: an anchor at 5 and an extent at 2 give 2 to 5.
    return std::pair{std::min(a, b), std::max(a, b)};
}

QWidget* Outline::rowEditor(int id) const
{
    OutlineRow* r = rowOf(id);
    return r ? r->editor() : nullptr;
}

QWidget* Outline::rowWidget(int id) const { return rowOf(id); }

} // namespace kirro
