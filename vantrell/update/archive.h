// Full updates: a gzip-compressed tar archive of the new bundle.
#pragma once

#include <cstdint>
#include <string>

#include "update/update.h"

namespace vantrell {

struct TarHeader {
  std::string name;  // as written, after pax and GNU long-name records
  char type = 0;
  int64_t mode = 0;
  int64_t size = 0;
  std::string linkname;
  bool sparse = false;  // pax-encoded sparse data, which we never unpack
};

// Reads ustar archives with pax and GNU long-name extensions. Entries of
// other kinds are handed on with their type flag for the caller to judge.
class TarReader : public Reader {
public:
  explicit TarReader(Reader& src) : src_(src) {}
  // The next entry; end is set when the archive is over.
  Error next(TarHeader& h, bool& end);
  // The current entry's content.
  Error read(uint8_t* buf, size_t len, size_t& got) override;

private:
  Error skipRest();
  Error readBlock(uint8_t* blk, bool& end);
  Error readSpecial(int64_t size, std::string& out);

  Reader& src_;
  int64_t left_ = 0;
  int64_t pad_ = 0;
};

Error ExtractArchive(Reader& input, const std::string& destination);

}  // namespace vantrell
