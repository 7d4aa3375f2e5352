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

#include "editor/outline.h"
#include "store/store.h"

#include <QDate>
#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

class QKeyEvent;

namespace kirro {

class Store;
class OutlineRow;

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

    // What is built and selected, for hosts and tests.
    int builtRows() const;
    bool ghostBuilt() const;
    std::optional<std::pair<int, int>> selectedRange() const;
    // The live text field of a row (-1 the ghost row); null while asleep.
    QWidget* rowEditor(int id) const;
    // The row widget of an item (-1 the ghost row); null before it is built.
    QWidget* rowWidget(int id) const;

signals:
    void heightChanged(int height);

protected:
    bool event(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    friend class OutlineRow;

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
    void hideMenu() {}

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
    OutlineHistory* history_ = nullptr;

    QPointer<QWidget> grip_;
    int built_ = 40;
    QTimer grow_;
    int height_ = 0;
    bool layingOut_ = false;
};

} // namespace kirro
