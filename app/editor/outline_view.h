#pragma once
// Outline: the editor of one date's to-dos and notes. It edits the Day that
// Store::day(date) returns in place: structural edits report Store::changed
// at once, typing inside a row Store::typed. Rows are keyed by item id and
// survive every store notification; a row is painted as plain text until it
// is needed as a live text field (focus, a tap, the mouse over it).
//
// Host API: construct with the store and the date, put it in a layout (it
// has a height for its width and emits heightChanged when that changes), and
// call focusGhost() to put the caret into the empty row at the end. It
// follows Store::notified itself.

#include "editor/carry_view.h"
#include "editor/outline.h"
#include "kit/ui_widget.h"
#include "base/clock.h"
#include "store/store.h"

#include <QDate>
#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

class QKeyEvent;
class QTouchEvent;

namespace kirro {

class Store;
class OutlineRow;
class OutlineGrip;

class Outline : public QWidget {
    Q_OBJECT
public:
    Outline(Store& store, QDate date, QWidget* parent = nullptr);
    ~Outline() override;

    Store& store() const { return *store_; }
    QDate date() const { return date_; }

    // Horizontal padding of the rows (16 on compact layouts, 26 otherwise).
    void setPadding(qreal padding);
    qreal padding() const { return padding_; }
    // The narrow layout: smaller text, marks and indents.
    void setCompact(bool compact);
    bool compactLayout() const { return compact_; }

    // Re-reads the day: new items get rows, rows of vanished items go, and
    // rows that are not composing take their item's text. Runs on every
    // store notification.
    void refresh();

    // Puts the caret into the ghost row (the empty row after the last item).
    void focusGhost();
    // Puts the caret into the row of item id (-1 the ghost row) at offset
    // (none: the end of its text), once the row is built.
    void focusRow(int id, std::optional<int> offset = std::nullopt);

    // The widget that stands in the left inset beside the selected rows, or
    // beside the row that holds the caret (the drag grip); centred on them,
    // hidden when there is none or the padding is 0. The outline owns it.
    void setGrip(QWidget* grip);

    // One undo (redo false) or redo step of the outline that was last
    // focused or started, while its day's last change was structural. True
    // when a step was made. What the shell's Ctrl+Z outside text fields runs.
    static bool undo(bool redo);
    // One step of this outline's history, whatever its last change was.
    bool undoStep(bool redo);
    // The day's last change through an outline was structural.
    bool fresh();
    const OutlineHistory& history() { return historyRef(); }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    // The offer to carry over the day before's open to-dos: shown above the
    // rows while the day is empty and dated today or later.
    const std::optional<CarryOffer>& carryOffer() const { return offer_; }
    CarryBox* carryBox() const { return carryBox_; }
    // Asks move or copy, then carries the offer over.
    void askCarry();
    // Appends the offer's copies to the empty day as one undo step; a move
    // also takes the source to-dos off the day before, and its undo entry
    // puts them back.
    void carryOver(const CarryOffer& offer, bool move);

    // Rows lifted by the grip, while a drag of rows runs.
    const std::optional<Lift>& lift() const { return lift_; }
    QWidget* grip() const { return grip_; }

    // The row menu (Copy, Delete) over the selected rows, while it is open;
    // it stands aside (hidden) while its rows are scrolled out of sight.
    QWidget* rowMenu() const;
    // The horizontal distance by which the swiped row at index is drawn.
    qreal swipeShift(int index) const;

    // What is built and selected, for hosts and tests.
    int builtRows() const;
    // Rows the outline shows: the day's first kMaxDayRows.
    int shownRows() const;
    bool ghostBuilt() const;
    // The line under the rows that counts the rows not shown, "" when none.
    QString moreText() const;
    std::optional<std::pair<int, int>> selectedRange() const;
    // The live text field of a row (-1 the ghost row); null while asleep.
    QWidget* rowEditor(int id) const;
    // The row widget of an item (-1 the ghost row); null before it is built.
    QWidget* rowWidget(int id) const;

signals:
    void heightChanged(int height);

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    friend class OutlineRow;
    friend class OutlineGrip;

    Day& day() const;
    QList<Item>& items() const;
    int indexOf(int id) const;
    OutlineHistory& historyRef();
    void markOwnChange();

    // The edit sequence: record, change, fresh, normalize, notify.
    void edit(const std::function<void()>& change);
    void changed();
    void remember(std::optional<OutlineSnapshot> snapshot = std::nullopt);
    OutlineSnapshot snapshot(std::optional<CarryUndo> other = std::nullopt) const;
    void removeAt(int index);
    void dispose(OutlineRow* row);

    void build();
    void layoutRows();
    int measure(int width) const;
    OutlineRow* rowFor(const Item& item);
    OutlineRow* newGhost();
    void wake(OutlineRow* row);
    OutlineRow* rowOf(int id) const;
    void applyFocus(OutlineRow* row, std::optional<int> offset);

    // Row events.
    void rowTyped(OutlineRow* row);
    bool rowKey(OutlineRow* row, QKeyEvent* e);
    bool ghostKey(OutlineRow* row, QKeyEvent* e);
    bool rowsKey(QKeyEvent* e);
    void rowFocused();
    std::optional<int> caretRow() const;
    void placeGrip();
    void toggleDone(int id);
    void tapText(OutlineRow* row, std::optional<int> offset);

    void enter(int index, int offset);
    bool backspace(int index);
    void paste(OutlineRow* row, int index, int replace, const QString& text);

    void select(int a, int b);
    void unselect();
    void dropTextSelection();
    void deleteRows(int from, int to, bool focus = true);
    void hideMenu();
    void placeOffer();
    void placeMore(int hidden);

    // The grip: a press selects the caret's row, a release without a drag
    // gives the caret back; a drag lifts, moves and drops the range.
    void gripPress();
    void backToCaret();
    void moveStart();
    void moveUpdate(QPointF delta);
    void moveEnd();
    // Ends a lift: one undo entry and a store notification when the rows
    // moved; live false while the outline goes (nothing is rebuilt).
    void drop(bool live);
    void endDrag();
    // Selecting rows by dragging with the primary mouse button.
    std::optional<int> rowAt(QPointF global) const;
    void dragTo(QPointF global);
    bool menuOpen() const;
    void showMenu();
    // The menu's anchors in window coordinates: the top of the range's first
    // row and the bottom of its last, as far as they are in sight.
    std::optional<std::pair<QPoint, QPoint>> menuAnchors() const;
    void menuCopy();
    void menuDelete();

    // Touch: a long press selects rows and opens the row menu on release;
    // a horizontal swipe indents or outdents a row with its subtree.
    bool touch(QTouchEvent* e);
    void onLongPress();
    void onSwipeStart(QPointF global);
    void onSwipeUpdate(qreal dx);
    void onSwipeEnd();
    bool swipeCan(int index, qreal dx) const;
    void tapAt(QPointF global);

    QPointer<Store> store_;
    QDate date_;
    qreal padding_ = 26;
    bool compact_ = false;

    QHash<int, OutlineRow*> rows_;
    OutlineRow* ghost_ = nullptr;
    QHash<int, std::optional<int>> pendingFocus_;
    std::optional<int> anchor_;
    std::optional<int> extent_;
    bool dragging_ = false;
    std::optional<int> dragFrom_;
    QPointer<QWidget> menu_;
    std::optional<int> swipeId_;
    qreal swipeDx_ = 0;
    // The finger on the rows: where it went down and is now, whether it
    // moved past the slop, and the 400 ms hold.
    struct Finger {
        int id = -1;
        QPointF start;
        QPointF last;
        bool moved = false;
        bool held = false;
        bool vertical = false;
    };
    std::optional<Finger> finger_;
    Timer* hold_ = nullptr;
    OutlineHistory* history_ = nullptr;

    std::optional<CarryOffer> offer_;
    QPointer<CarryBox> carryBox_;
    QPointer<TextLabel> more_;
    QPointer<QWidget> grip_;
    std::optional<Lift> lift_;
    qreal liftDx_ = 0;
    qreal liftDy_ = 0;
    qreal liftShift_ = 0;
    bool gripDown_ = false;
    struct SavedCaret {
        int offset = 0;
        int id = 0;
    };
    std::optional<SavedCaret> savedCaret_;
    int built_ = 40;
    QTimer grow_;
    int height_ = 0;
    bool layingOut_ = false;
};

} // namespace kirro
