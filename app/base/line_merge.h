#pragma once
// A three-way merge of texts line by line: a draft's changes since the text
// it began from, applied to what is stored now.

#include <QString>

#include <optional>

namespace kirro {

// What happens where both sides changed the same lines differently.
enum class LineConflict {
    // Nothing is dropped: the stored lines stay and the draft's follow them.
    keepBoth,
    // No silent choice: the merge gives nothing.
    refuse,
};

// The draft's changes since base applied to stored. Changes on different
// lines are both kept; the same change made on both sides is made once. With
// LineConflict::keepBoth there is always a result.
std::optional<QString> mergeLines(const QString& base, const QString& draft, const QString& stored,
                                  LineConflict onConflict);

} // namespace kirro
