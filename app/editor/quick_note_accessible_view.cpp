/*
 * Gives marked widgets an accessible interface of their own. markAccessible stores the role as a
 * property on the widget, and the factory reads it back when Qt first asks for that widget's
 * interface. The selected state is never stored here but read from the tab on request.
 */
#include "editor/quick_note_accessible_view.h"

#include "editor/quick_note_view.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace kirro {

namespace {

const char* const kRole = "kirroNoteRole";

class NoteAccessible : public QAccessibleWidget {
public:
    NoteAccessible(QWidget* w, QAccessible::Role role) : QAccessibleWidget(w, role) {}
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        if (auto* tab = qobject_cast<ModeLabel*>(widget())) {
            s.selectable = true;
            s.selected = tab->selected();
        }
        return s;
    }
    QStringList actionNames() const override { return {pressAction()}; }
};

QAccessibleInterface* factory(const QString&, QObject* o)
{
    auto* w = qobject_cast<QWidget*>(o);
    if (!w) return nullptr;
    const QVariant role = w->property(kRole);
    // Null for an unmarked widget lets Qt go on to its other factories.
    if (!role.isValid()) return nullptr;
    return new NoteAccessible(w, role.toInt() == int(NoteRole::tab) ? QAccessible::PageTab : QAccessible::Button);
}

} // namespace

void markAccessible(QWidget* w, NoteRole role)
{
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
    w->setProperty(kRole, int(role));
}

void selectionChanged(QWidget* tab)
{
    // Holds which flags changed, not their new values, so it is the same for selecting and
    // deselecting.
    QAccessible::State changed;
    changed.selected = true;
    QAccessibleStateChangeEvent e(tab, changed);
    QAccessible::updateAccessibility(&e);
}

} // namespace kirro
