/*
 * Decodes in one call and gives nothing at all if any byte sequence is malformed.
 */
#include "base/utf8.h"

#include <QStringDecoder>

namespace kirro {

std::optional<QString> decodeUtf8(QByteArrayView bytes)
{
    QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion to QString does the decoding, so the error check must come after it.
    QString s = dec.decode(bytes);
    if (dec.hasError()) return std::nullopt;
    return s;
}

} // namespace kirro
