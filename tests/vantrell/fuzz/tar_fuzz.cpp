// Any bytes as a tar archive (or, with a first byte of 1, a gzip one): every
// entry is read whole and its name judged as the extractor judges it.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "update/archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool gz = data[0] == 1;
  vantrell::MemReader raw(data + 1, size - 1);
  vantrell::Inflater inflater(raw, 31, 4096);
  inflater.setMultistream(true);
  vantrell::Reader& src = gz ? static_cast<vantrell::Reader&>(inflater) : raw;
  vantrell::TarReader tar(src);
  uint8_t buf[4096];
  for (int i = 0; i < 1000; ++i) {
    vantrell::TarHeader h;
    bool end = false;
    if (tar.next(h, end) || end) break;
    const std::string name = vantrell::cleanPath(h.name);
    (void)vantrell::validPath(name);
    (void)vantrell::quote(h.name);
    (void)vantrell::validPath(vantrell::joinPath(vantrell::dirPart(name), h.linkname));
    while (true) {
      size_t got = 0;
      if (tar.read(buf, sizeof buf, got) || got == 0) break;
    }
  }
  return 0;
}
