#pragma once
// Strict UTF-8: QString::fromUtf8 silently substitutes U+FFFD for bad bytes,
// which would turn a corrupt file or answer into plausible text.

#include <QByteArray>
#include <QString>
#include <optional>

namespace kirro {

// The decoded text, or nothing when the bytes are not well-formed UTF-8.
// A leading byte-order mark is dropped.
std::optional<QString> decodeUtf8(QByteArrayView bytes);

} // namespace kirro
