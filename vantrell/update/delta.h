// Delta updates: a magic, a raw-DEFLATE JSON index of the new bundle and the
// blobs its files are built from.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "update/update.h"

namespace vantrell {

class Root;

inline constexpr std::string_view kDeltaMagic{"zolt delta 1\n"};
inline constexpr size_t kMaxIndex = 16u << 20;

struct DeltaEntry {
  std::string path;
  bool dir = false;
  std::string link;
  uint32_t mode = 0;
  int64_t size = 0;
  std::string sha256;
  std::string from;
  int64_t data = 0;

  bool isFile() const { return !dir && link.empty(); }
};

struct DeltaIndex {
  std::string from;
  std::string version;
  std::vector<DeltaEntry> entries;
};

// Strict JSON: wrong types, numbers out of range, repeated keys (at any
// depth) and invalid UTF-8 are refused. Unknown keys are skipped.
bool parseDeltaIndex(std::string_view json, DeltaIndex& out);

// Reads and inflates the index of a delta file of `size` bytes; indexEnd is
// where the first blob starts.
Error readDeltaIndex(ReaderAt& file, int64_t size, DeltaIndex& index, int64_t& indexEnd);

// Checks every entry before anything is written.
Error validateDelta(const DeltaIndex& index, int64_t indexEnd, int64_t size);

Error ApplyDelta(ReaderAt& file, int64_t size, const std::string& from, const std::string& version,
                 const std::string& oldBundle, const std::string& target);

Error applyFile(const DeltaEntry& entry, ReaderAt& blob, const Root& oldRoot, const Root& newRoot);

// Passes at most n bytes on; a write that would go past them writes nothing.
class LimitWriter : public Writer {
public:
  LimitWriter(Writer& inner, int64_t n) : inner_(inner), n_(n) {}
  Error write(const uint8_t* data, size_t len) override;
  int64_t left() const { return n_; }

private:
  Writer& inner_;
  int64_t n_;
};

}  // namespace vantrell
