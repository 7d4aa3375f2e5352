// Patches: the control loop, the add and copy steps, and every bound.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "update/bsdiff.h"
#include "update/delta.h"

using namespace fixture;
using vantrell::Code;
using vantrell::Error;

namespace {

// Keeps the length of each write beside the joined bytes, so a test can check how the output was
// split up.
struct Recorder : vantrell::Writer {
  Bytes data;
  std::vector<size_t> writes;
  Error write(const uint8_t* d, size_t len) override {
    data.append(reinterpret_cast<const char*>(d), len);
    writes.push_back(len);
    return {};
  }
};

struct Applied {
  Error err;
  Recorder out;
};

// The default empty old file makes all old bytes count as zero, so added bytes come out exactly as
// they stand in diff. newSize is passed separately from the triples, which lets a test make the
// two disagree.
Applied runPatch(const Bytes& patchBlob, int64_t newSize, const Bytes& old = "") {
  Applied a;
  vantrell::MemReaderAt oldReader(reinterpret_cast<const uint8_t*>(old.data()), old.size());
  vantrell::MemReaderAt patchReader(reinterpret_cast<const uint8_t*>(patchBlob.data()), patchBlob.size());
  a.err = vantrell::Patch(a.out, newSize, oldReader, static_cast<int64_t>(old.size()), patchReader,
                          static_cast<int64_t>(patchBlob.size()));
  return a;
}

TEST(VantrellPatch, AddsDiffToOldAndCopiesExtra) {
  const Bytes old = "abcdefgh";
  // New: "bcd" (old[0..3) + 1), "XY" verbatim, then old[6..8) unchanged after a seek of +3.
  Bytes diff("\x01\x01\x01\x00\x00", 5);
  // The add moves the old position to 3 and the copy leaves it there, so the seek of +3 lands on
  // 6, at "gh". The sizes add up to 7.
  auto a = runPatch(patch({{3, 2, 3}, {2, 0, 0}}, diff, "XY"), 7, old);
  ASSERT_FALSE(a.err) << a.err.text;
  EXPECT_EQ(a.out.data, "bcdXYgh");
}

TEST(VantrellPatch, NoTriplesAndNothingToMakeNeverReadsTheStreams) {
  // FF bytes are not valid deflate data, so inflating any of these streams would fail; success
  // shows they were left alone.
  Bytes blob = uvarint(0) + uvarint(3) + uvarint(3) + "\xff\xff\xff\xff\xff\xff" + "garbage";
  auto a = runPatch(blob, 0);
  EXPECT_FALSE(a.err) << a.err.text;
  EXPECT_TRUE(a.out.data.empty());
}

TEST(VantrellPatch, OldBytesOutsideTheOldFileCountAsZero) {
  const Bytes old = "0123456789";
  // Each diff byte is 1, so bytes before the file come out as 1, and "0" to "9" become "1" to ":",
  // the character after "9".
  Bytes diff(20, '\x01');
  // Seek to -10 first, then add 20: 10 bytes before the file, 10 inside.
  auto a = runPatch(patch({{0, 0, -10}, {20, 0, 0}}, diff, ""), 20, old);
  ASSERT_FALSE(a.err) << a.err.text;
  EXPECT_EQ(a.out.data, Bytes(10, '\x01') + "123456789:");
  // And past its end.
  auto b = runPatch(patch({{0, 0, 5}, {10, 0, 0}}, Bytes(10, '\0'), ""), 10, old);
  ASSERT_FALSE(b.err) << b.err.text;
  // Five bytes remain from position 5; the other five lie past the end and count as zero.
  EXPECT_EQ(b.out.data, Bytes("56789") + Bytes(5, '\0'));
}

TEST(VantrellPatch, AddsInChunksOf32768) {
  Bytes diff(70000, '\x02');
  auto a = runPatch(patch({{70000, 0, 0}}, diff, ""), 70000);
  ASSERT_FALSE(a.err) << a.err.text;
  // 70000 less two full chunks of 32768 leaves 4464.
  EXPECT_EQ(a.out.writes, (std::vector<size_t>{32768, 32768, 4464}));
  EXPECT_EQ(a.out.data, diff);
}

// Each case breaks one rule, and all must give the same code and text, so the case name is what
// tells failures apart. The triple limit is the new size plus one: three triples for one byte is
// one too many. An empty patch fails even for an empty result, because the header is still
// required.
TEST(VantrellPatch, DamagedPatches) {
  const int64_t far = int64_t(1) << 40;
  struct Case {
    const char* name;
    Bytes blob;
    int64_t newSize;
  } cases[] = {
      {"empty", "", 0},
      {"header cut", uvarint(1) + uvarint(2), 1},
      {"header overflows", Bytes(11, '\xff'), 1},
      {"more triples than bytes + 1", patch({{0, 0, 0}, {0, 0, 0}, {1, 0, 0}}, "\0", ""), 1},
      {"negative new size", patch({}, "", ""), -1},
      {"control length past the end", uvarint(1) + uvarint(100) + uvarint(0), 1},
      {"diff length past the end", uvarint(1) + uvarint(0) + uvarint(100), 1},
      {"fewer triples than counted",
       [] {
         Bytes p = patch({{1, 0, 0}}, "a", "");
         // A count of 1 takes a single varint byte, so this raises the count to 2 and leaves the
         // rest of the patch intact.
         p[0] = 2;
         return p;
       }(),
       2},
      {"add past the new size", patch({{5, 0, 0}}, "abcde", ""), 4},
      {"copy past the new size", patch({{2, 3, 0}}, "ab", "cde"), 4},
      {"bytes left to make", patch({{2, 0, 0}}, "ab", ""), 3},
      {"diff stream short", patch({{3, 0, 0}}, "ab", ""), 3},
      {"extra stream short", patch({{0, 3, 0}}, "", "ab"), 3},
      {"seek beyond 2^40 after the last byte", patch({{1, 0, far}}, "a", ""), 1},
      {"seek below -2^40", patch({{0, 0, -far - 1}, {1, 0, 0}}, "a", ""), 1},
      {"control varint overflows",
       [] {
         // A 64-bit varint has at most ten bytes. Deflating the eleven puts the overflow inside
         // the control stream, not in the header as in the earlier case.
         Bytes c = deflateRaw(Bytes(11, '\xff'));
         return uvarint(1) + uvarint(c.size()) + uvarint(0) + c;
       }(),
       1},
      {"control not deflate", uvarint(1) + uvarint(2) + uvarint(0) + "\xff\xff", 1},
  };
  for (const Case& c : cases) {
    auto a = runPatch(c.blob, c.newSize);
    EXPECT_EQ(a.err.code, Code::damagedPatch) << c.name << ": " << a.err.text;
    EXPECT_EQ(a.err.text, "damaged patch") << c.name;
  }
}

TEST(VantrellPatch, SeekToExactly2To40IsAllowed) {
  const int64_t far = int64_t(1) << 40;
  // The limit applies to the position reached: adding one byte and seeking 2^40 - 1 lands exactly
  // on 2^40. The second seek then returns to 0. One step further is refused in the damaged cases
  // above.
  auto a = runPatch(patch({{1, 0, far - 1}, {0, 1, -far}}, "a", "b"), 2);
  EXPECT_FALSE(a.err) << a.err.text;
  EXPECT_EQ(a.out.data, "ab");
}

TEST(VantrellPatch, ACorruptExtraStreamComesBackAsItCame) {
  // Built by hand as add 0, copy 2, seek 0. With valid control and diff streams, only the extra
  // stream can fail.
  Bytes c = deflateRaw(uvarint(0) + uvarint(2) + uvarint(0));
  Bytes d = deflateRaw("");
  Bytes blob = uvarint(1) + uvarint(c.size()) + uvarint(d.size()) + c + d + "\xff\xff";
  auto a = runPatch(blob, 2);
  EXPECT_EQ(a.err.code, Code::failure);
  // rfind from position 0 tests for a prefix, so the detail after it may vary. The code differs
  // from the damagedPatch given for an extra stream that is merely short.
  EXPECT_EQ(a.err.text.rfind("flate: corrupt input", 0), 0u) << a.err.text;
}

TEST(VantrellPatch, ALimitedWriterStopsThePatchAtOnce) {
  Recorder inner;
  // The patch is valid for its 8 bytes and only the writer's limit of 5 is exceeded, so the error
  // has to come from the writer and pass through Patch unchanged.
  vantrell::LimitWriter limited(inner, 5);
  Bytes blob = patch({{0, 8, 0}}, "", "12345678");
  vantrell::MemReaderAt oldReader(nullptr, 0);
  vantrell::MemReaderAt patchReader(reinterpret_cast<const uint8_t*>(blob.data()), blob.size());
  Error e = vantrell::Patch(limited, 8, oldReader, 0, patchReader, static_cast<int64_t>(blob.size()));
  EXPECT_EQ(e.code, Code::tooLong);
  EXPECT_TRUE(inner.data.empty());  // nothing of a refused write gets through
}

}  // namespace
