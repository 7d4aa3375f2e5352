#pragma once
// A short note under a text field saying why what was typed was refused or
// changed, so no field drops or bounds input without a word.

#include "kit/text_limit.h"

#include <QString>
#include <functional>

class QLineEdit;
class QWidget;

namespace kirro {

// When a note goes again (it always goes with its field).
enum class NoteEnds {
    // With the field's next edit: for text refused when it is taken, which
    // stays in the field to be mended.
    edited,
    // When the focus leaves the field: for keys refused or bounded as they are
    // typed, a rule that holds while the user types on.
    focusLeaves,
};

// Any text field; NoteEnds::edited needs a QLineEdit (it follows its
// textEdited), other fields keep the note until the focus leaves.
void showFieldNote(QWidget* field, const QString& text, NoteEnds ends = NoteEnds::edited);
void clearFieldNote(QWidget* field);
// The note shown under the field, "" when none.
QString fieldNote(const QWidget* field);
// Shows text(), until the focus leaves, whenever the field refuses a key or
// a paste (its validator or its length).
void noteRefusals(QLineEdit* field, std::function<QString()> text);

// The note a field shows for a cut at max characters.
void noteLimit(QWidget* field, LimitCut cut, int max);

} // namespace kirro
