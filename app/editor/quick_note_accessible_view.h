#pragma once
// Assistive tools hear the quick note's painted controls as buttons and
// tabs, with the tab's selected state.

class QWidget;

namespace kirro {

enum class NoteRole { button, tab };

// Marks w before anything asks for its accessible interface.
void markAccessible(QWidget* w, NoteRole role);
// Tells assistive tools that a tab's selection changed.
void selectionChanged(QWidget* tab);

} // namespace kirro
