#include "editor/outline_row_view.h"

// Outline: the offer to carry over the previous day's open to-dos.

namespace kirro {

// ---- carry-over ------------------------------------------------------------

void Outline::placeOffer()
{
    offer_.reset();
    if (items().isEmpty() && date_ >= today()) offer_ = carryOverFrom(*store_, date_);
    if (!offer_) {
        if (carryBox_) carryBox_->hide();
        return;
    }
    if (!carryBox_) {
        carryBox_ = new CarryBox([this] { askCarry(); }, this);
    }
    carryBox_->set(*offer_);
    carryBox_->show();
}

void Outline::askCarry()
{
    if (!offer_) return;
    QPointer<Outline> self = this;
    QPointer<QWidget> window = this->window();
    const QDate date = date_;
    kirro::askCarry(this, offer_->day, [self, window, date, offer = *offer_](bool move) {
        // A language change while the question is open builds the page, and
        // this outline, again: the answer goes to the outline of the same day
        // shown now.
        QPointer<Outline> to = self;
        if ((!to || !to->isVisible()) && window) {
            for (Outline* o : window->findChildren<Outline*>())
                if (o->date() == date && o->isVisible()) to = o;
        }
        if (to) to->carryOver(offer, move);
    });
}

void Outline::carryOver(const CarryOffer& offer, bool move)
{
    if (!store_ || !items().isEmpty()) return;
    OutlineSnapshot empty = snapshot();
    const QList<RowSnapshot> before = rowsOf(store_->day(offer.day).items);
    edit([this, &offer] {
        for (const Item& it : offer.items) items().append(it);
    });
    focusRow(-1, 0);
    if (!move) return;
    const QList<Item> carried = takeCarried(*store_, offer);
    CarryUndo undo;
    undo.before = before;
    undo.date = offer.day;
    undo.off = false;
    for (const Item& it : carried) undo.taken.insert(it.id);
    empty.other = std::move(undo);
    historyRef().undo.last() = std::move(empty);
}

} // namespace kirro
