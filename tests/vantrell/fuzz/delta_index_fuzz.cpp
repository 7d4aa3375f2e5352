// Any bytes as a delta file: the magic, the index length, the inflated index
// and its validation must refuse or accept without fault.
#include <cstddef>
#include <cstdint>

#include "update/delta.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vantrell::MemReaderAt file(data, size);
  vantrell::DeltaIndex index;
  int64_t end = 0;
  if (!vantrell::readDeltaIndex(file, static_cast<int64_t>(size), index, end))
    (void)vantrell::validateDelta(index, end, static_cast<int64_t>(size));
  // The JSON reader on its own, for inputs that are not deflated.
  vantrell::DeltaIndex raw;
  (void)vantrell::parseDeltaIndex(std::string_view(reinterpret_cast<const char*>(data), size), raw);
  return 0;
}
