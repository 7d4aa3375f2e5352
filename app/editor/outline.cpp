/*
 * Edits a day's outline, kept as a flat list of rows in which a row's depth alone makes it a child
 * of the row above. Undo works on snapshots of the rows, held per day in an object that belongs to
 * the store. Pasting and dragging are planned first, without touching the rows; applyPaste() then
 * carries out a paste plan on the same list it was made for. Several edits return a row id, which
 * stays valid when indexes shift. Functions that take an index or a range expect it to lie within
 * the list.
 */
#include "editor/outline.h"

#include "store/stats.h"
#include "store/store.h"

#include <QObject>
#include <algorithm>
#include <map>

namespace kirro {

// ---- undo history ----------------------------------------------------------

void OutlineHistory::remember(OutlineSnapshot s)
{
    undo.append(std::move(s));
    while (undo.size() > kCap) undo.removeFirst();
    // After a new edit the undone steps no longer follow from the current rows, so they cannot be
    // redone.
    redo.clear();
}

void OutlineHistory::drop()
{
    undo.clear();
    redo.clear();
    fresh = false;
}

QList<RowSnapshot> rowsOf(const QList<Item>& items)
{
    QList<RowSnapshot> rows;
    rows.reserve(items.size());
    for (const Item& it : items) rows.append(RowSnapshot{it.depth, it.done, it.id, it.note, it.text, it.uid});
    return rows;
}

// The uid is not compared: rows that differ only there count as the same.
bool sameRows(const QList<RowSnapshot>& a, const QList<RowSnapshot>& b)
{
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const RowSnapshot& x = a[i];
        const RowSnapshot& y = b[i];
        if (x.id != y.id || x.text != y.text || x.done != y.done || x.note != y.note || x.depth != y.depth)
            return false;
    }
    return true;
}

void restoreRows(QList<Item>& items, const QList<RowSnapshot>& rows)
{
    items.clear();
    for (const RowSnapshot& r : rows)
        items.append(Item(r.text, Item::Opts{.depth = r.depth, .done = r.done, .id = r.id, .note = r.note, .uid = r.uid}));
}

namespace {

// The histories of one store, owned by the store so they live as long as it.
class Histories : public QObject {
public:
    explicit Histories(QObject* parent) : QObject(parent) { setObjectName(QStringLiteral("kirroOutlineHistories")); }
    // A std::map keeps its entries in place when others are added, so the references historyOf()
    // returns stay valid as more days are opened.
    std::map<QString, OutlineHistory> days;
};

Histories& historiesOf(Store& store)
{
    // Histories has no Q_OBJECT, so its type alone would match other QObject children; the object
    // name is what finds the right one.
    auto* h = store.findChild<Histories*>(QStringLiteral("kirroOutlineHistories"), Qt::FindDirectChildrenOnly);
    if (!h) h = new Histories(&store);
    return *h;
}

} // namespace

OutlineHistory& historyOf(Store& store, QDate date)
{
    OutlineHistory& h = historiesOf(store).days[isoDate(date)];
    const QList<RowSnapshot> rows = rowsOf(store.day(date).items);
    // Undo steps fit only the rows they were recorded on. If the day differs from the rows in
    // atLeave, it was changed in between and the steps are dropped. With no atLeave there is
    // nothing to compare and they are kept.
    if (h.atLeave && !sameRows(*h.atLeave, rows)) h.drop();
    h.atLeave.reset();
    h.last = rows;
    return h;
}

// Repeats one side of a carry-over on the day o.date: with off set the taken rows leave that day,
// otherwise they come back. It works row by row instead of restoring the snapshot, so other
// changes made to the day meanwhile survive.
void redoOther(Store& store, const CarryUndo& o)
{
    Day& s = store.day(o.date);
    if (!o.off) {
        int cursor = 0;
        // The cursor stays just behind the last row that was found or put back. With A, B, C
        // before, B taken and the day now A, X, C, the cursor is 1 after A, so B goes in there and
        // gives A, B, X, C. Deeper rows at the cursor are passed first, so that B does not split A
        // from its children. A row that is gone but was not taken stays gone.
        for (const RowSnapshot& r : o.before) {
            const auto at = std::find_if(s.items.begin(), s.items.end(), [&](const Item& it) { return it.id == r.id; });
            if (at != s.items.end()) {
                cursor = int(at - s.items.begin()) + 1;
            } else if (o.taken.contains(r.id)) {
                while (cursor < s.items.size() && s.items[cursor].depth > r.depth) ++cursor;
                s.items.insert(cursor, Item(r.text, Item::Opts{.depth = r.depth, .done = r.done, .id = r.id,
                                                               .note = r.note, .uid = r.uid}));
                ++cursor;
            }
        }
        // The neighbours may have changed since the snapshot, so the depths put back may no longer
        // fit them.
        s.normalize();
    } else {
        QList<Item> same;
        for (const Item& it : s.items) {
            if (!o.taken.contains(it.id)) continue;
            for (const RowSnapshot& r : o.before) {
                // A row is taken off only if it still matches its snapshot; one edited since then
                // stays in the day.
                if (r.id == it.id && r.text == it.text && r.done == it.done && r.note == it.note &&
                    r.depth == it.depth) {
                    same.append(it);
                    break;
                }
            }
        }
        takeOff(s.items, same);
    }
    store.changed(WeekId::of(o.date));
}

// Builds the step that reverses o. It reads the day as it is now, so it must run before the rows
// are taken off: a row found there passes on its current uid, and one already gone keeps the uid
// of the snapshot.
CarryUndo counterpartOf(Store& store, const CarryUndo& o)
{
    CarryUndo c = o;
    c.off = !o.off;
    const QList<Item>& now = store.day(o.date).items;
    for (RowSnapshot& r : c.before) {
        for (const Item& it : now) {
            if (it.id == r.id) {
                if (!it.uid.isEmpty()) r.uid = it.uid;
                break;
            }
        }
    }
    return c;
}

// ---- typing rules ----------------------------------------------------------

bool applyTypingRule(Item& item, QString& text)
{
    // A to-do typed as "- milk" becomes a note with the text "milk"; a note typed as "[ ] milk" or
    // "[] milk" becomes a to-do. The marker is removed from text only, not from item.text, so the
    // caller has to store the result.
    if (!item.note) {
        if (text.startsWith(QLatin1String("- "))) {
            text.remove(0, 2);
            item.note = true;
            return true;
        }
        return false;
    }
    for (const QLatin1String box : {QLatin1String("[ ] "), QLatin1String("[] ")}) {
        if (text.startsWith(box)) {
            text.remove(0, box.size());
            item.note = false;
            return true;
        }
    }
    return false;
}

// ---- structural edits ------------------------------------------------------

int enterEdit(Day& day, int index, int offset)
{
    QList<Item>& items = day.items;
    Item& it = items[index];
    // Enter on an empty indented row moves it out one level instead of adding another empty row,
    // and the same row keeps the focus.
    if (it.text.isEmpty() && it.depth >= 1) {
        day.outdent(index);
        return it.id;
    }
    // At the end of a row with children the new row becomes the first child. For "Shop" at depth 0
    // with a child below, offset 4 adds an empty row at depth 1; offset 2 splits it into "Sh" and
    // "op", both at depth 0, and the children now follow "op".
    const bool deeper = index + 1 < items.size() && items[index + 1].depth > it.depth;
    const int at = std::clamp(offset, 0, int(it.text.size()));
    const int depth = deeper && at == it.text.size() ? it.depth + 1 : it.depth;
    Item created(it.text.mid(at), Item::Opts{.depth = depth, .done = false, .note = it.note});
    // The text is cut before the insert, because inserting may move the rows in memory and leave
    // the reference it invalid.
    it.text.truncate(at);
    const int id = created.id;
    items.insert(index + 1, std::move(created));
    return id;
}

BackspaceAction backspaceAction(const QList<Item>& items, int index)
{
    const Item& it = items[index];
    if (it.text.isEmpty()) return BackspaceAction::remove;
    // Only a row directly below a shallower one, or the first row, moves out. Of two children at
    // depth 1, the first moves out and the second merges with the one above.
    if (it.depth >= 1 && (index == 0 || items[index - 1].depth < it.depth)) return BackspaceAction::outdent;
    if (index == 0) return BackspaceAction::none;
    return BackspaceAction::merge;
}

bool pastesInline(const QString& text)
{
    qsizetype end = text.size();
    while (end > 0 && text[end - 1].isSpace()) --end;
    const QStringView trimmed = QStringView(text).left(end);
    const bool breaks = trimmed.contains(QLatin1Char('\n')) || trimmed.contains(QLatin1Char('\r'));
    // "milk" and "milk " go into the row being edited; "milk\neggs" and "milk\n" are pasted as
    // rows.
    return !breaks && !text.endsWith(QLatin1Char('\n')) && !text.endsWith(QLatin1Char('\r'));
}

std::optional<PastePlan> planPaste(const QList<Item>& items, const QString& text, std::optional<int> rowIndex,
                                   int index, int replace)
{
    PastePlan plan;
    plan.items = parseItems(text);
    if (plan.items.isEmpty()) return std::nullopt;
    const int n = int(items.size());
    index = std::clamp(index, 0, n);
    // Needs the clamped index: with 5 rows, index 4 and replace 3, only 1 row is left to replace.
    replace = std::clamp(replace, 0, n - index);
    int base = 0;
    if (rowIndex && *rowIndex >= 0 && *rowIndex < n) {
        index = *rowIndex;
        // Pasted rows take the depth of the row they land on as their base. An empty row is
        // replaced, and after a row with text they go in below it.
        base = items[index].depth;
        if (items[index].text.isEmpty())
            replace = 1;
        else
            ++index;
    } else if (replace >= 1) {
        base = items[index].depth;
    }
    // A day holds what typing lets it hold; the rest of a paste is left out.
    const qsizetype room = kMaxDayRows - (n - replace);
    // Replaced rows free their places: were the limit 10, a day of 9 rows with 1 replaced would
    // have room for 2. What exceeds the room is cut from the end of the paste.
    if (room <= 0) return std::nullopt;
    if (plan.items.size() > room) plan.items.resize(room);
    for (Item& it : plan.items) it.depth += base;
    plan.index = index;
    plan.replace = replace;
    return plan;
}

void applyPaste(QList<Item>& items, const PastePlan& plan)
{
    // Removes from the back, so the indexes still to be removed do not shift.
    for (int k = plan.index + plan.replace - 1; k >= plan.index; --k) items.removeAt(k);
    for (qsizetype k = 0; k < plan.items.size(); ++k) items.insert(plan.index + k, plan.items[k]);
}

void shiftRange(QList<Item>& items, int low, int high, bool outdent)
{
    int d = 0;
    if (outdent) {
        int least = items[low].depth;
        // The range moves as a block or not at all: depths 1, 2 become 0, 1, but 0, 1 stay, since
        // the shallowest row cannot go lower.
        for (int k = low; k <= high; ++k) least = std::min(least, items[k].depth);
        d = least > 0 ? -1 : 0;
    } else {
        // Indenting needs a row above that can become the parent, so that row must be at least as
        // deep as the first one of the range.
        d = low > 0 && items[low - 1].depth >= items[low].depth ? 1 : 0;
    }
    for (int k = low; k <= high; ++k) items[k].depth += d;
}

void toggleRange(QList<Item>& items, int low, int high)
{
    // A mixed range becomes all done, and only a fully done one is opened again. Notes neither
    // count nor change.
    bool allDone = true;
    for (int k = low; k <= high; ++k)
        if (!items[k].note && !items[k].done) allDone = false;
    for (int k = low; k <= high; ++k)
        if (!items[k].note) items[k].done = !allDone;
}

FocusTarget focusAfterDelete(const QList<Item>& items, int from, int to)
{
    // Call this before the rows are removed, since it reads the neighbours of the range by their
    // old indexes. Without a row above, the row after the range is used, and -1 means that no row
    // is left.
    if (from == 0) {
        if (to + 1 < items.size()) return {items[to + 1].id, 0};
        return {-1, 0};
    }
    return {items[from - 1].id, std::nullopt};
}

QString copiedText(const QList<Item>& rows)
{
    if (rows.isEmpty()) return {};
    // The closing line break makes pastesInline() answer false, so copied rows are pasted as rows
    // again, even a single one.
    return formatItems(rows) + QLatin1Char('\n');
}

// ---- rows lifted by the grip ----------------------------------------------

int liftEnd(const QList<Item>& items, int low, int high)
{
    int least = items[low].depth;
    for (int k = low; k <= high; ++k) least = std::min(least, items[k].depth);
    // The end is exclusive and takes in the children. With depths 0, 1, 2, 1, 0 and only row 1
    // lifted, row 2 is deeper and comes along, and row 3 stops the loop, so the result is 3.
    int end = high + 1;
    while (end < items.size() && items[end].depth > least) ++end;
    return end;
}

LiftPlan planLift(const Lift& lift, qreal dx, qreal dy, qreal step)
{
    const int n = int(lift.rows.size());
    QList<int> moving, rest;
    QList<qreal> restHeights;
    // Becomes the top edge of the lifted block: its drag distance plus the heights of the rows
    // above its old place.
    qreal target = dy;
    for (int i = 0; i < n; ++i) {
        if (i < lift.from) target += lift.heights[i];
        if (i >= lift.from && i < lift.end) {
            moving << i;
        } else {
            rest << i;
            restHeights << lift.heights[i];
        }
    }
    int slot = 0;
    qreal slotTop = 0;
    qreal sum = 0;
    for (int i = 0; i < rest.size(); ++i) {
        sum += restHeights[i];
        // Picks the gap between the remaining rows whose top is nearest to target. With four rows
        // of 40, row 1 lifted and dy 50, target is 90; the gaps lie at 0, 40, 80 and 120, so slot
        // is 2 and slotTop 80. On a tie the upper gap wins.
        if (std::abs(sum - target) < std::abs(slotTop - target)) {
            slot = i + 1;
            slotTop = sum;
        }
    }
    const int top = lift.rows[lift.from].depth;
    int minDepth = top;
    for (int i : moving) minDepth = std::min(minDepth, lift.rows[i].depth);
    // The block can go at most one level below the row it lands under, and at the top of the list
    // it has depth 0.
    const int maxTop = slot == 0 ? 0 : lift.rows[rest[slot - 1]].depth + 1;
    const int steps = int(std::round(dx / step));
    const int newTop = std::clamp(top + steps, 0, maxTop);
    // The rows keep their depths relative to each other, so the shallowest limits the shift: with
    // top 2, newTop 0 and minDepth 1 the block moves by -1, not -2.
    const int shift = std::max(newTop - top, -minDepth);

    QList<int> order = rest.mid(0, slot);
    order += moving;
    order += rest.mid(slot);
    LiftPlan plan;
    plan.target = target;
    plan.slotTop = slotTop;
    int previous = -1;
    for (int i : order) {
        const bool lifted = i >= lift.from && i < lift.end;
        // Starting from -1, this puts the first row at depth 0 and lets each later row be at most
        // one deeper than the one before it. That also covers rows left behind when the block
        // above them moved away.
        const int depth = std::clamp(lift.rows[i].depth + (lifted ? shift : 0), 0, previous + 1);
        plan.ids << lift.rows[i].id;
        plan.depths << depth;
        previous = depth;
    }
    return plan;
}

// ---- carry-over ------------------------------------------------------------

int carryCount(const CarryOffer& offer)
{
    return int(std::count_if(offer.items.begin(), offer.items.end(), [](const Item& it) { return !it.note; }));
}

QString carryPreview(const CarryOffer& offer)
{
    QStringList texts;
    // Notes are listed here too, although carryCount() leaves them out. Three rows are joined by
    // dots, and a fourth adds only the ellipsis.
    for (qsizetype i = 0; i < offer.items.size() && i < 3; ++i) texts << offer.items[i].text;
    QString out = texts.join(QStringLiteral(" \u00B7 "));
    if (offer.items.size() >= 4) out += QStringLiteral(" \u2026");
    return out;
}

} // namespace kirro
