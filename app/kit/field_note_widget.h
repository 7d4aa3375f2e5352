#pragma once
// A short note under a text field saying why what was typed was refused or
// changed, so no field drops or bounds input without a word.

#include <QString>
#include <functional>

class QLineEdit;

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

void showFieldNote(QLineEdit* field, const QString& text, NoteEnds ends = NoteEnds::edited);
void clearFieldNote(QLineEdit* field);
// The note shown under the field, "" when none.
QString fieldNote(const QLineEdit* field);
// Shows text(), until the focus leaves, whenever the field refuses a key or
// a paste (its validator or its length).
void noteRefusals(QLineEdit* field, std::function<QString()> text);

} // namespace kirro
