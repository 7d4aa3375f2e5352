#include "editor/outline_view.h"
#include "editor/outline_grip_view.h"

// The outline's core: construction, the day it edits and the edit sequence
// with undo. The rest of Outline lives in the outline_*_view.cpp files.

namespace kirro {

// ---- the outline -----------------------------------------------------------

Outline::Outline(Store& store, QDate date, QWidget* parent) : QWidget(parent), store_(&store), date_(date)
{
    // One Tab stop: Tab brings the caret into the first row, Shift+Tab into
    // the empty row at the end.
    setFocusPolicy(Qt::StrongFocus);
    // Exactly as tall as its rows at the width it is given.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    installAccessible();
    setObjectName(QStringLiteral("outline rows"));
    installEventFilter(this);
    setAttribute(Qt::WA_AcceptTouchEvents);
    hold_ = new Timer(400, true, [this] { guarded("outline long press", [this] { onLongPress(); }); }, this);
    grow_.setSingleShot(true);
    grow_.setInterval(0);
    connect(&grow_, &QTimer::timeout, this, [this] {
        guarded("outline rows", [this] {
            built_ += 60;
            build();
        });
    });
    connect(&store, &Store::notified, this, [this] { guarded("outline refresh", [this] { refresh(); }); });
    activeOutline() = this;
    setGrip(new OutlineGrip(this));
    build();
}

Outline::~Outline()
{
    // A drag cut short by the outline going: the rows stay where they were
    // dropped and the store hears of it.
    if (store_ && lift_) {
        disconnect(store_, nullptr, this, nullptr);
        drop(false);
    }
    if (store_ && history_) history_->atLeave = rowsOf(items());
    if (activeOutline() == this) activeOutline() = nullptr;
    // The row menu lives on the window, not in the outline.
    delete menu_.data();
    // The rows go while the outline is whole; focus moving among them on
    // the way finds no store and does nothing.
    store_ = nullptr;
    grow_.stop();
    rows_.clear();
    ghost_ = nullptr;
    // Rows have no meta-object of their own, so findChildren<OutlineRow*>
    // would match every child widget (the grip, the carry box) as a row.
    const QObjectList kids = children();
    for (QObject* kid : kids)
        if (auto* row = dynamic_cast<OutlineRow*>(kid)) delete row;
}

Day& Outline::day() const { return store_->day(date_); }
QList<Item>& Outline::items() const { return day().items; }

int Outline::indexOf(int id) const
{
    const QList<Item>& list = items();
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list[i].id == id) return int(i);
    return -1;
}

OutlineHistory& Outline::historyRef()
{
    if (!history_) history_ = &historyOf(*store_, date_);
    return *history_;
}

void Outline::markOwnChange() { historyRef().last = rowsOf(items()); }

void Outline::setPadding(qreal padding)
{
    if (padding == padding_) return;
    padding_ = padding;
    layoutRows();
}

void Outline::setCompact(bool compact)
{
    if (compact == compact_) return;
    compact_ = compact;
    build();
}

void Outline::refresh()
{
    if (!store_) return;
    build();
}

// ---- the edit sequence -----------------------------------------------------

void Outline::edit(const std::function<void()>& change)
{
    remember();
    change();
    historyRef().fresh = true;
    day().normalize();
    changed();
}

void Outline::changed()
{
    for (OutlineRow* row : std::as_const(rows_))
        if (RowEditor* ed = row->editor()) ed->sealUndo();
    markOwnChange();
    store_->changed(WeekId::of(date_));
    build();
}

OutlineSnapshot Outline::snapshot(std::optional<CarryUndo> other) const
{
    return OutlineSnapshot{rowsOf(items()), std::move(other), anchor_, extent_};
}

void Outline::remember(std::optional<OutlineSnapshot> s)
{
    if (lift_ && !s) return;
    historyRef().remember(s ? std::move(*s) : snapshot());
}

void Outline::removeAt(int index)
{
    const int id = items()[index].id;
    if (OutlineRow* row = rows_.take(id)) dispose(row);
    items().removeAt(index);
}

void Outline::dispose(OutlineRow* row)
{
    if (grip_ && grip_->focusProxy() && row->isAncestorOf(grip_->focusProxy())) grip_->setFocusProxy(this);
    // Hiding the focused field would hand the focus to whatever widget Qt
    // picks next; the outline holds it until the edit says where it goes.
    if (row->isAncestorOf(QApplication::focusWidget()) || row->isAncestorOf(window()->focusWidget())) {
        setFocus(Qt::OtherFocusReason);
    }
    row->hide();
    row->deleteLater();
}

bool Outline::fresh() { return store_ && historyRef().fresh; }

bool Outline::undo(bool redo)
{
    Outline* o = activeOutline();
    if (!o || !o->store_ || !o->fresh()) return false;
    return o->undoStep(redo);
}

bool Outline::undoStep(bool redo)
{
    if (lift_) return false;
    OutlineHistory& h = historyRef();
    QList<OutlineSnapshot>& source = redo ? h.redo : h.undo;
    QList<OutlineSnapshot>& target = redo ? h.undo : h.redo;
    if (source.isEmpty()) return false;
    // Rows that sync or the assistant changed since the outline's own last
    // change would be erased by the snapshot: the history is dropped instead.
    const QList<RowSnapshot> now = rowsOf(items());
    if (h.last && !sameRows(*h.last, now)) {
        h.drop();
        h.last = now;
        return false;
    }
    const OutlineSnapshot e = source.takeLast();
    target.append(e.other ? snapshot(counterpartOf(*store_, *e.other)) : snapshot());

    std::optional<int> focused;
    for (auto it = rows_.cbegin(); it != rows_.cend() && !focused; ++it)
        if (it.value()->editor() && it.value()->editor()->hasFocus()) focused = it.key();
    if (!focused && ghost_ && ghost_->editor() && ghost_->editor()->hasFocus()) focused = -1;
    hideMenu();

    restoreRows(items(), e.items);
    anchor_ = e.anchor;
    extent_ = e.extent;
    build();
    if (e.other) redoOther(*store_, *e.other);
    changed();
    h.fresh = true;

    if (selectedRange()) {
        setFocus(Qt::OtherFocusReason);
        return true;
    }
    int to = -1;
    if (focused && *focused != -1) {
        for (const RowSnapshot& r : e.items)
            if (r.id == *focused) to = r.id;
    }
    focusRow(to, std::nullopt);
    return true;
}

} // namespace kirro
