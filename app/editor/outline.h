#pragma once
// The outline's logic without widgets: the undo history of a day, the typing
// rules that turn a to-do into a note and back, and the structural edits
// (Enter, Backspace at the start of a row, paste, range edits) as changes of
// a day's item list. The widget in outline_view runs them through its edit
// sequence and keeps its rows in step.

#include "store/journal.h"
#include "store/stats.h"

#include <QDate>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

namespace kirro {

class Store;

// ---- undo history ----------------------------------------------------------

// A copy of one Item.
struct RowSnapshot {
    int depth = 0;
    bool done = false;
    int id = 0;
    bool note = false;
    QString text;
    QString uid;
    bool operator==(const RowSnapshot&) const = default;
};

// The bookkeeping of a carry-over that took to-dos off the day before.
struct CarryUndo {
    QList<RowSnapshot> before; // the source day's rows before they were taken off
    QDate date;                // the source day
    bool off = false;          // replaying takes the to-dos off (true) or puts them back
    QSet<int> taken;           // ids of the source day's items that were taken off
};

// One undo or redo entry: the day's rows and the selected range of rows.
struct OutlineSnapshot {
    QList<RowSnapshot> items;
    std::optional<CarryUndo> other;
    std::optional<int> anchor;
    std::optional<int> extent;
};

// The history of one day, kept for the whole run.
struct OutlineHistory {
    static constexpr int kCap = 100;

    QList<OutlineSnapshot> undo; // oldest first
    QList<OutlineSnapshot> redo; // oldest first
    // The last change made through the outline was structural (an edit, an
    // undo or redo step, a drag); typing clears it.
    bool fresh = false;
    // The day's rows when an outline last left the day.
    std::optional<QList<RowSnapshot>> atLeave;
    // The day's rows after the outline's own last change; a step finds the
    // day changed elsewhere when they differ, and drops the history rather
    // than replace rows it never saw.
    std::optional<QList<RowSnapshot>> last;

    // Pushes an entry: caps the undo list and empties the redo list.
    void remember(OutlineSnapshot s);
    void drop();
};

QList<RowSnapshot> rowsOf(const QList<Item>& items);
// Same length and, row by row, the same id, text, done, note and depth (the
// uid is left out, so a save that assigned row ids changes nothing).
bool sameRows(const QList<RowSnapshot>& a, const QList<RowSnapshot>& b);
// Refills items (the same list) from rows, without normalising depths.
void restoreRows(QList<Item>& items, const QList<RowSnapshot>& rows);

// The history of date in store's histories (made on first use; they live as
// long as the store). Drops the entries when the day changed since an
// outline last left it.
OutlineHistory& historyOf(Store& store, QDate date);

// Replays a carry-over entry on its source day and notifies its week.
void redoOther(Store& store, const CarryUndo& o);
// The counterpart of a carry-over entry for the opposite list: uids taken
// from the source day as it is now, off flipped.
CarryUndo counterpartOf(Store& store, const CarryUndo& o);

// ---- typing rules ----------------------------------------------------------

// The prefix rules on a row's new text: "- " at the start of a to-do makes a
// note, "[ ] " or "[] " at the start of a note makes a to-do; the prefix is
// dropped from text. True when a rule applied (and item.note flipped).
bool applyTypingRule(Item& item, QString& text);

// ---- structural edits ------------------------------------------------------

// Enter at offset in the row at index: outdents an empty row below the left
// margin, else splits the row there. Returns the id to focus (caret at 0).
int enterEdit(Day& day, int index, int offset);

enum class BackspaceAction { remove, outdent, none, merge };
// What Backspace with the caret at 0 does in the row at index.
BackspaceAction backspaceAction(const QList<Item>& items, int index);

// Text that goes into a row as typed text: no line break once trailing
// whitespace is trimmed, and not ending with one.
bool pastesInline(const QString& text);

struct PastePlan {
    QList<Item> items; // the parsed rows, depths raised by the base depth
    int index = 0;     // where they go
    int replace = 0;   // how many rows from index they replace
};
// Where pasted rows go: rowIndex is the index of the row pasted into (none
// for the ghost row or a range of rows), index the insertion point (the item
// count for the ghost row), replace the rows of a range. None when the text
// gives no rows. A stale index beyond the list is clamped to its end.
std::optional<PastePlan> planPaste(const QList<Item>& items, const QString& text, std::optional<int> rowIndex,
                                   int index, int replace);
// Removes the replaced rows and inserts the pasted ones.
void applyPaste(QList<Item>& items, const PastePlan& plan);

// Range edits over the rows low..high.
// Shift-Tab (outdent true) or Tab: every row one level left or right, or
// none when the range cannot move as a whole.
void shiftRange(QList<Item>& items, int low, int high, bool outdent);
// Ticks every to-do of the range, or unticks them all when all are done.
void toggleRange(QList<Item>& items, int low, int high);

// Where the caret goes after rows from..to are deleted: the next row's start
// when from is 0 (the ghost row when nothing follows), else the end of the
// row before.
struct FocusTarget {
    int id = -1;
    std::optional<int> offset;
};
FocusTarget focusAfterDelete(const QList<Item>& items, int from, int to);

// The clipboard text of copied rows: formatItems with a final line break, so
// that pasting it back always makes rows.
QString copiedText(const QList<Item>& rows);

// ---- rows lifted by the grip ----------------------------------------------

// The day's rows when rows were lifted by the grip, and the lifted block.
struct Lift {
    QList<RowSnapshot> rows; // every row of the day then, in order
    QList<qreal> heights;    // each row's drawn height then (0 when not laid out)
    int from = 0;            // the first lifted row
    int end = 0;             // after the last lifted row
    bool menu = false;       // the row menu was open
};

// The end of the block lifted with the range low..high: the deeper rows
// that follow the range go with it.
int liftEnd(const QList<Item>& items, int low, int high);

// Where the lifted block goes after the pointer travelled (dx, dy) since
// the lift: the slot whose top is nearest the block's top (the upper one on
// a tie), re-indented by dx in steps of step pixels, never deeper than one
// level below the row above and never below depth 0.
struct LiftPlan {
    QList<int> ids;    // the new order
    QList<int> depths; // the new depths
    qreal target = 0;  // the block's top, from the first row's top
    qreal slotTop = 0; // the chosen slot's top
};
LiftPlan planLift(const Lift& lift, qreal dx, qreal dy, qreal step);

// ---- carry-over ------------------------------------------------------------

// The to-dos an offer names: its rows that are not notes.
int carryCount(const CarryOffer& offer);
// The first three texts joined by " · ", with " …" when more follow.
QString carryPreview(const CarryOffer& offer);

} // namespace kirro
