// Any bytes as a patch: two bytes of new size, one byte of old size, the old
// file, then the patch blob.
#include <cstddef>
#include <cstdint>

#include "update/bsdiff.h"
#include "update/delta.h"

namespace {
struct Sink : vantrell::Writer {
  vantrell::Error write(const uint8_t*, size_t) override { return {}; }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int64_t newSize = (int64_t(data[0]) << 8 | data[1]) * 16;
  size_t oldSize = data[2];
  data += 3;
  size -= 3;
  if (oldSize > size) oldSize = size;
  vantrell::MemReaderAt old(data, oldSize);
  vantrell::MemReaderAt patch(data + oldSize, size - oldSize);
  Sink sink;
  vantrell::LimitWriter limited(sink, newSize);
  (void)vantrell::Patch(limited, newSize, old, static_cast<int64_t>(oldSize), patch,
                        static_cast<int64_t>(size - oldSize));
  return 0;
}
