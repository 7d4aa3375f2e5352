/*
 * Gives Qt's accessibility layer an interface for the outline's widgets. A factory picks a wrapper
 * by the widget's class, and installAccessible registers it with QAccessible. The wrappers hold no
 * state of their own: names, values and states are read from the widget at each query, so they
 * follow the outline without being told of changes. Requests from assistive tools go back through
 * the same widgets: a toggle runs the check box's own callback, and text changes go through a
 * cursor on the editor's document.
 */
#include "editor/outline_grip_view.h"
#include "editor/outline_row_menu_view.h"

// Accessibility of the outline's parts.

namespace kirro {

// ---- accessibility ---------------------------------------------------------

namespace {

// A to-do's check box: a check box that is checked when the to-do is done.
class CheckAccessible : public QAccessibleWidget {
public:
    explicit CheckAccessible(OutlineCheck* w) : QAccessibleWidget(w, QAccessible::CheckBox) {}
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = static_cast<OutlineCheck*>(widget())->done();
        return s;
    }
    QStringList actionNames() const override { return {toggleAction()}; }
    void doAction(const QString& name) override
    {
        // Other action names are ignored, as is a check box without a callback. The state is not
        // set here; it is read again from done() at the next query.
        auto* c = static_cast<OutlineCheck*>(widget());
        if (name == toggleAction() && c->onToggle) guarded("outline tick", c->onToggle);
    }
};

// A row: a list item with its text as the name, selectable, selected while
// in the selected range of rows, checked when it is a done to-do.
class RowAccessible : public QAccessibleWidget {
public:
    explicit RowAccessible(OutlineRow* w) : QAccessibleWidget(w, QAccessible::ListItem) {}
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) return static_cast<OutlineRow*>(widget())->accessibleText();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        const OutlineRow::Inputs& in = static_cast<OutlineRow*>(widget())->inputs();
        s.selectable = true;
        // A negative corners value means the row is outside the range, so 0 already counts as
        // selected.
        s.selected = in.corners >= 0;
        // Notes and the row with item -1 get no checkable flag, so they are not announced as
        // unticked to-dos.
        if (!in.note && in.item != -1) {
            s.checkable = true;
            s.checked = in.done;
        }
        return s;
    }
};

// A row's text field, which holds the keyboard while the row is edited:
// editable text named by the row's kind, done state and level, checkable
// and checked like a to-do, with its text readable and editable.
class RowEditorAccessible : public QAccessibleWidget,
                            public QAccessibleTextInterface,
                            public QAccessibleEditableTextInterface {
public:
    explicit RowEditorAccessible(RowEditor* e) : QAccessibleWidget(e, QAccessible::EditableText) {}
    RowEditor* ed() const { return static_cast<RowEditor*>(widget()); }
    // Null when the editor's parent is not an OutlineRow; callers test for it and fall back to the
    // plain widget answers.
    OutlineRow* row() const { return dynamic_cast<OutlineRow*>(ed()->parentWidget()); }

    // The casts are needed before the pointer becomes void*: with several base classes each
    // interface sits at its own address inside the object, and the caller casts the void* straight
    // back to the interface it asked for.
    void* interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        if (t == QAccessible::EditableTextInterface) return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    QString text(QAccessible::Text t) const override
    {
        const OutlineRow* r = row();
        if (t == QAccessible::Name && r) return r->spokenName();
        if (t == QAccessible::Value) return ed()->toPlainText();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.editable = true;
        s.multiLine = true;
        s.selectableText = true;
        if (const OutlineRow* r = row(); r && !r->ghost() && !r->inputs().note) {
            s.checkable = true;
            s.checked = r->inputs().done;
        }
        return s;
    }

    // Text.
    void selection(int i, int* start, int* end) const override
    {
        // The field has at most one selection, number 0. Another index, or a cursor without a
        // selection, gives the empty range 0 to 0.
        const QTextCursor c = ed()->textCursor();
        *start = i == 0 && c.hasSelection() ? c.selectionStart() : 0;
        *end = i == 0 && c.hasSelection() ? c.selectionEnd() : 0;
    }
    int selectionCount() const override { return ed()->textCursor().hasSelection() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    // The index is ignored since there is one selection at most; the caret stays where it was.
    void removeSelection(int) override
    {
        QTextCursor c = ed()->textCursor();
        c.clearSelection();
        ed()->setTextCursor(c);
    }
    // The anchor goes to start and the caret to end, so a start beyond end makes a backward
    // selection with the caret at its front.
    void setSelection(int, int start, int end) override
    {
        QTextCursor c = ed()->textCursor();
        c.setPosition(clampOffset(start));
        c.setPosition(clampOffset(end), QTextCursor::KeepAnchor);
        ed()->setTextCursor(c);
    }
    int cursorPosition() const override { return ed()->textCursor().position(); }
    void setCursorPosition(int position) override
    {
        QTextCursor c = ed()->textCursor();
        c.setPosition(clampOffset(position));
        ed()->setTextCursor(c);
    }
    // End is clamped to no less than start, so the length is never negative. In a text of 5
    // characters, 3 to 99 becomes 3 to 5 and gives two characters, while 4 to 2 becomes 4 to 4 and
    // gives an empty string.
    QString text(int start, int end) const override
    {
        const QString all = ed()->toPlainText();
        start = std::clamp(start, 0, int(all.size()));
        end = std::clamp(end, start, int(all.size()));
        return all.mid(start, end - start);
    }
    // Counts UTF-16 units, the same unit as QTextCursor positions, so offsets and cursor positions
    // can be exchanged directly.
    int characterCount() const override { return int(ed()->toPlainText().size()); }
    // Starts from the caret's rectangle before the character and replaces its width with the
    // character's advance. At the end of the text there is no character and the advance is 0, so
    // the width becomes 1 rather than an empty rectangle. The result is in screen coordinates.
    QRect characterRect(int offset) const override
    {
        QTextCursor c(ed()->document());
        c.setPosition(clampOffset(offset));
        QRect r = ed()->cursorRect(c);
        r.setWidth(std::max(1, ed()->fontMetrics().horizontalAdvance(ed()->toPlainText().mid(offset, 1))));
        return QRect(ed()->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    // The reverse of characterRect: a screen point is mapped into the viewport first, as
    // cursorForPosition expects viewport coordinates.
    int offsetAtPoint(const QPoint& point) const override
    {
        return ed()->cursorForPosition(ed()->viewport()->mapFromGlobal(point)).position();
    }
    void scrollToSubstring(int, int) override {}
    // Reports the whole text as one run without attributes, whatever offset is asked for.
    QString attributes(int, int* start, int* end) const override
    {
        *start = 0;
        *end = characterCount();
        return {};
    }

    // Editing, as typing does.
    void deleteText(int start, int end) override { replaceText(start, end, QString()); }
    void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
    // Both other edits end here: an insertion has equal ends and removes nothing, a deletion
    // inserts an empty string. The cursor is a separate one on the document, so the user's own
    // selection is not used to make the change.
    void replaceText(int start, int end, const QString& text) override
    {
        QTextCursor c(ed()->document());
        c.setPosition(clampOffset(start));
        c.setPosition(clampOffset(end), QTextCursor::KeepAnchor);
        c.insertText(text);
    }

private:
    // QTextCursor rejects a position outside the document and stays where it is, so offsets from
    // outside are brought into 0 to the text's length first.
    int clampOffset(int o) const { return std::clamp(o, 0, characterCount()); }
};

// The drag grip, named in the current language.
class GripAccessible : public QAccessibleWidget {
public:
    explicit GripAccessible(OutlineGrip* w) : QAccessibleWidget(w, QAccessible::Grip) {}
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) return l10n().outlineGrip();
        return QAccessibleWidget::text(t);
    }
};

// The rows: a list whose items are the rows, holding the keys while a range
// of them is selected.
class RowsAccessible : public QAccessibleWidget {
public:
    explicit RowsAccessible(Outline* w) : QAccessibleWidget(w, QAccessible::List) {}
    QString text(QAccessible::Text t) const override
    {
        // A name set on the widget itself wins; the translated one only fills an empty name.
        QString s = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && s.isEmpty()) s = l10n().outlineRows();
        return s;
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.multiSelectable = true;
        return s;
    }
};

// Qt asks installed factories in turn, so null for an unknown object leaves it to the others. The
// class name goes unused because the casts decide.
QAccessibleInterface* outlineAccessible(const QString&, QObject* o)
{
    if (auto* c = dynamic_cast<OutlineCheck*>(o)) return new CheckAccessible(c);
    if (auto* e = dynamic_cast<RowEditor*>(o)) return new RowEditorAccessible(e);
    if (auto* r = dynamic_cast<OutlineRow*>(o)) return new RowAccessible(r);
    if (auto* g = dynamic_cast<OutlineGrip*>(o)) return new GripAccessible(g);
    if (auto* l = qobject_cast<Outline*>(o)) return new RowsAccessible(l);
    if (auto* m = dynamic_cast<RowMenu*>(o)) return new QAccessibleWidget(m, QAccessible::ToolBar);
    // The offer: a group named by its title, the preview as its description.
    if (auto* b = qobject_cast<CarryBox*>(o)) return new QAccessibleWidget(b, QAccessible::Grouping);
    return nullptr;
}

} // namespace

// The static initialiser runs on the first call only, so calling this again does nothing.
void outline_parts::installAccessible()
{
    static const bool once = [] {
        QAccessible::installFactory(outlineAccessible);
        return true;
    }();
    (void)once;
}

} // namespace kirro
