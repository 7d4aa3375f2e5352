/*
 * Rebuilds a new file from an old one and a patch, writing the output front to back. Patch reads
 * the triple count and two section lengths from the head, then inflates the three sections side by
 * side, the last taking whatever remains of the patch. Each control triple says how many bytes to
 * make by adding differences to old bytes, how many to copy verbatim, and how far to move in the
 * old file afterwards.
 */
#include "update/bsdiff.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace vantrell {

namespace {

constexpr int64_t kMaxOldPos = int64_t(1) << 40;
constexpr size_t kChunk = 32768;

// Buffers the control stream and reads varints from it.
class ControlReader {
public:
  explicit ControlReader(Reader& src) : src_(src) {}

  bool uvarint(uint64_t& x) {
    x = 0;
    unsigned shift = 0;
    for (int i = 0; i < 10; ++i) {
      uint8_t b;
      if (!byte(b)) return false;
      if (b < 0x80) {
        // The tenth byte has room for bit 63 alone. Seven bits come per byte, lowest first: 0xAC
        // 0x02 is 44 + 256 = 300.
        if (i == 9 && b > 1) return false;
        x |= uint64_t(b) << shift;
        return true;
      }
      x |= uint64_t(b & 0x7F) << shift;
      shift += 7;
    }
    return false;
  }

  bool varint(int64_t& v) {
    uint64_t u;
    if (!uvarint(u)) return false;
    // Zigzag: 0, 1, 2, 3 become 0, -1, 1, -2. Negating before subtracting 1 lets the smallest
    // int64_t through without overflow.
    v = (u & 1) ? -static_cast<int64_t>(u >> 1) - 1 : static_cast<int64_t>(u >> 1);
    return true;
  }

private:
  bool byte(uint8_t& b) {
    if (pos_ == len_) {
      size_t got = 0;
      if (src_.read(buf_.data(), buf_.size(), got) || got == 0) return false;
      pos_ = 0;
      len_ = got;
    }
    b = buf_[pos_++];
    return true;
  }

  Reader& src_;
  std::array<uint8_t, 4096> buf_{};
  size_t pos_ = 0;
  size_t len_ = 0;
};

// Adds as unsigned, since signed overflow is undefined and seek comes straight from the patch.
int64_t wrapAdd(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

}  // namespace

Error Patch(Writer& w, int64_t newSize, ReaderAt& old, int64_t oldSize, ReaderAt& patch, int64_t patchLen) {
  if (patchLen < 0) return damagedPatch();
  uint8_t head[30];
  const size_t headLen = static_cast<size_t>(std::min<int64_t>(patchLen, 30));
  if (patch.readAt(head, headLen, 0)) return damagedPatch();
  uint64_t v[3];
  size_t h = 0;
  if (!uvarints(head, headLen, v, 3, h)) return damagedPatch();
  const uint64_t count = v[0], ctrlLen = v[1], diffLen = v[2];
  const uint64_t body = static_cast<uint64_t>(patchLen) - h;
  // ctrlLen is tested before it is subtracted, so body - ctrlLen cannot wrap.
  if (newSize < 0 || count > static_cast<uint64_t>(newSize) + 1 || ctrlLen > body || diffLen > body - ctrlLen)
    return damagedPatch();

  const int64_t ctrlOff = static_cast<int64_t>(h);
  const int64_t diffOff = ctrlOff + static_cast<int64_t>(ctrlLen);
  const int64_t extraOff = diffOff + static_cast<int64_t>(diffLen);
  SectionReader ctrlSrc(patch, ctrlOff, static_cast<int64_t>(ctrlLen));
  SectionReader diffSrc(patch, diffOff, static_cast<int64_t>(diffLen));
  SectionReader extraSrc(patch, extraOff, patchLen - extraOff);
  Inflater ctrlZ(ctrlSrc, -15, 4096), diffZ(diffSrc, -15, 4096), extraZ(extraSrc, -15, 4096);
  ControlReader ctrl(ctrlZ);
  std::array<uint8_t, kChunk> diffBuf, oldBuf;

  int64_t remaining = newSize;
  int64_t oldPos = 0;
  for (uint64_t i = 0;; ++i) {
    // Runs before the exit test, so the last triple's seek is checked too.
    if (oldPos < -kMaxOldPos || oldPos > kMaxOldPos) return damagedPatch();
    if (i == count) return remaining == 0 ? ok() : damagedPatch();
    uint64_t add, copy;
    int64_t seek;
    if (!ctrl.uvarint(add) || !ctrl.uvarint(copy) || !ctrl.varint(seek)) return damagedPatch();
    if (add > static_cast<uint64_t>(remaining) || copy > static_cast<uint64_t>(remaining) - add)
      return damagedPatch();

    for (uint64_t left = add; left > 0;) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(left, kChunk));
      size_t got = 0;
      if (readFull(diffZ, diffBuf.data(), n, got)) return damagedPatch();
      // Old bytes outside the old file count as zero.
      std::memset(oldBuf.data(), 0, n);
      // Only the overlap with the old file is read. With oldPos -10, n 100 and oldSize 50, bytes 0
      // to 50 land at oldBuf[10] and the rest stays zero.
      const int64_t lo = std::max<int64_t>(oldPos, 0);
      const int64_t hi = std::min<int64_t>(wrapAdd(oldPos, static_cast<int64_t>(n)), oldSize);
      if (lo < hi)
        if (Error e = old.readAt(oldBuf.data() + (lo - oldPos), static_cast<size_t>(hi - lo), lo)) return e;
      for (size_t k = 0; k < n; ++k) diffBuf[k] = static_cast<uint8_t>(diffBuf[k] + oldBuf[k]);
      if (Error e = w.write(diffBuf.data(), n)) return e;
      oldPos = wrapAdd(oldPos, static_cast<int64_t>(n));
      left -= n;
    }

    for (uint64_t left = copy; left > 0;) {
      size_t got = 0;
      const size_t n = static_cast<size_t>(std::min<uint64_t>(left, kChunk));
      if (Error e = extraZ.read(diffBuf.data(), n, got)) return e;
      if (got == 0) return damagedPatch();
      if (Error e = w.write(diffBuf.data(), got)) return e;
      left -= got;
    }

    remaining -= static_cast<int64_t>(add + copy);
    // Verbatim bytes do not move oldPos; only added bytes and the seek do.
    oldPos = wrapAdd(oldPos, seek);
  }
}

}  // namespace vantrell
