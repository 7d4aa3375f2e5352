#pragma once
// dumpJson and parseJson for bodies of hundreds of kilobytes (sync pages):
// the same text and the same values, with fewer copies and allocations.

#include "base/json.h"

namespace kirro {

// dumpJson(j), compact, through a buffer kept between calls.
QByteArray dumpLargeJson(const OJson& j);

// parseJson(bytes), building each object once at its final size. The
// library's parser grows an object one member at a time, and an ordered
// object copies every key at each growth.
OJson parseLargeJson(const QByteArray& bytes);

} // namespace kirro
