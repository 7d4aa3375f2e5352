#pragma once
// The training-text grammar.

#include <QString>

namespace kirro {

// True when the trimmed, lower-cased text is exactly one of the rest-day words.
bool isRestLine(const QString& text);

} // namespace kirro
