// Applies one bsdiff-style patch: a varint header and three raw DEFLATE
// streams (control triples, difference bytes, verbatim bytes).
#pragma once

#include <cstdint>

#include "update/update.h"

namespace vantrell {

// Writes the new file's bytes to w; every count is held against newSize.
// Malformed input is damagedPatch; errors of w, old and the extra stream
// come back as they are.
Error Patch(Writer& w, int64_t newSize, ReaderAt& old, int64_t oldSize, ReaderAt& patch, int64_t patchLen);

}  // namespace vantrell
