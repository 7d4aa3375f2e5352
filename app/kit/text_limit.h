#pragma once
// A text document held to a number of characters as it is edited.

#include <functional>

class QTextDocument;

namespace kirro {

// How an edit of a limited text was cut: nothing of it fitted (typing at
// the limit), or only its first part did (a paste).
enum class LimitCut { refused, partly };

// Holds doc to max() characters as it is edited: the part of an insertion
// that does not fit is taken out again, in the same undo step, so nothing
// already there is lost. A text already longer than max() (from an older
// version) may shrink but does not grow. onCut hears of every cut.
void limitLength(QTextDocument* doc, std::function<int()> max, std::function<void(LimitCut)> onCut);

} // namespace kirro
