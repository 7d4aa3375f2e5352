/*
 * Unpacks a gzip-compressed tar stream into a directory, front to back and without seeking.
 * ExtractArchive stacks a TarReader on an Inflater on the caller's input, so data is decompressed
 * as headers and contents are asked for. TarReader::next folds pax and GNU long-name records into
 * the entry they precede, then sets left_ and pad_; read draws left_ down, and the following next
 * skips whatever content and padding remain. Names are checked before anything is created through
 * the Root, and what was written before an error stays on disk.
 */
#include "update/archive.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "update/root.h"

namespace vantrell {

namespace {

constexpr size_t kBlock = 512;
// Bounds pax and long-name records, because readSpecial allocates the whole record from the size
// its header claims.
constexpr int64_t kMaxSpecial = 1 << 20;

Error errHeader() { return fail("archive/tar: invalid tar header"); }

// A text field ends at its first NUL or, when it has none, fills its full width, so the search
// must stop at n.
std::string fieldString(const uint8_t* b, size_t n) {
  const void* nul = std::memchr(b, 0, n);
  size_t len = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - b) : n;
  return std::string(reinterpret_cast<const char*>(b), len);
}

// Spaces and NULs are trimmed from both ends, and a blank field counts as 0. "0000644" followed by
// a NUL gives 420.
bool parseOctal(const uint8_t* b, size_t n, int64_t& out) {
  size_t lo = 0, hi = n;
  while (lo < hi && (b[lo] == ' ' || b[lo] == 0)) ++lo;
  while (hi > lo && (b[hi - 1] == ' ' || b[hi - 1] == 0)) --hi;
  out = 0;
  if (lo == hi) return true;
  std::string s = fieldString(b + lo, hi - lo);
  if (s.empty()) return false;
  uint64_t x = 0;
  for (char c : s) {
    if (c < '0' || c > '7') return false;
    if (x > (UINT64_MAX >> 3)) return false;
    x = (x << 3) | uint64_t(c - '0');
  }
  out = static_cast<int64_t>(x);
  return true;
}

// Octal, or base-256 when the top bit of the first byte is set.
bool parseNumeric(const uint8_t* b, size_t n, int64_t& out) {
  if (n > 0 && (b[0] & 0x80)) {
    // Bit 0x40 marks a negative number in two's complement: its bytes are inverted while they are
    // gathered and the sum is inverted back at the end. A field of all 0xFF gathers x = 0 and
    // yields -1.
    const uint8_t inv = (b[0] & 0x40) ? 0xFF : 0;
    uint64_t x = 0;
    for (size_t i = 0; i < n; ++i) {
      uint8_t c = b[i] ^ inv;
      if (i == 0) c &= 0x7F;
      // The shift by eight would push set bits out of the top byte, so such a number is refused
      // first.
      if ((x >> 56) > 0) return false;
      x = (x << 8) | c;
    }
    if ((x >> 63) > 0) return false;
    out = inv == 0xFF ? ~static_cast<int64_t>(x) : static_cast<int64_t>(x);
    return true;
  }
  return parseOctal(b, n, out);
}

// The eight checksum bytes count as spaces in the sum. Signed and unsigned sums are both accepted,
// since some old tar writers added the bytes as signed chars.
bool checksumOk(const uint8_t* blk) {
  int64_t want = 0;
  if (!parseOctal(blk + 148, 8, want)) return false;
  int64_t u = 0, s = 0;
  for (size_t i = 0; i < kBlock; ++i) {
    uint8_t c = (i >= 148 && i < 156) ? ' ' : blk[i];
    u += c;
    s += static_cast<int8_t>(c);
  }
  return want == u || want == s;
}

bool isHeaderOnly(char t) { return t >= '1' && t <= '6'; }

// "%d key=value\n" records.
bool parsePax(const std::string& data, std::map<std::string, std::string>& out, bool& sparse) {
  size_t pos = 0;
  while (pos < data.size()) {
    size_t sp = data.find(' ', pos);
    // At most 18 digits, so len cannot overflow below.
    if (sp == std::string::npos || sp == pos || sp - pos > 18) return false;
    uint64_t len = 0;
    for (size_t i = pos; i < sp; ++i) {
      if (data[i] < '0' || data[i] > '9') return false;
      len = len * 10 + uint64_t(data[i] - '0');
    }
    // The length counts its own digits, the space and the newline. For "11 path=ab" plus newline,
    // sp is 2 and the record is the 8 bytes from offset 3. A smaller len would make the substr
    // length wrap around.
    if (len < sp - pos + 2 || len > data.size() - pos) return false;
    std::string rec = data.substr(sp + 1, pos + len - sp - 1);
    if (rec.empty() || rec.back() != '\n') return false;
    rec.pop_back();
    size_t eq = rec.find('=');
    if (eq == std::string::npos || eq == 0) return false;
    std::string key = rec.substr(0, eq), value = rec.substr(eq + 1);
    // A NUL would cut the name short once it reaches a C file call.
    if ((key == "path" || key == "linkpath") && value.find('\0') != std::string::npos) return false;
    if (key.rfind("GNU.sparse.", 0) == 0) sparse = true;
    out[key] = value;
    pos += len;
  }
  return true;
}

bool parseDecimal(const std::string& s, int64_t& out) {
  if (s.empty() || s.size() > 18) return false;
  int64_t x = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    x = x * 10 + (c - '0');
  }
  out = x;
  return true;
}

}  // namespace

// Sets end only when the stream stops exactly between blocks; stopping inside one is an error.
Error TarReader::readBlock(uint8_t* blk, bool& end) {
  end = false;
  size_t done = 0;
  while (done < kBlock) {
    size_t got = 0;
    if (Error e = src_.read(blk + done, kBlock - done, got)) return e;
    if (got == 0) {
      if (done != 0) return unexpectedEof();
      end = true;
      return ok();
    }
    done += got;
  }
  return ok();
}

Error TarReader::skipRest() {
  uint8_t buf[4096];
  int64_t skip = left_ + pad_;
  left_ = pad_ = 0;
  while (skip > 0) {
    size_t n = static_cast<size_t>(std::min<int64_t>(skip, sizeof buf));
    size_t got = 0;
    if (Error e = readFull(src_, buf, n, got)) return e;
    skip -= static_cast<int64_t>(n);
  }
  return ok();
}

Error TarReader::readSpecial(int64_t size, std::string& out) {
  if (size > kMaxSpecial) return fail("archive/tar: header field too long");
  out.assign(static_cast<size_t>(size), '\0');
  size_t got = 0;
  if (size > 0)
    if (Error e = readFull(src_, reinterpret_cast<uint8_t*>(out.data()), out.size(), got)) return e;
  left_ = 0;
  // Content is padded to whole blocks: 700 bytes leave 188 in the last one, so pad_ is 324. The
  // outer modulo turns a full 512 into 0.
  pad_ = (kBlock - static_cast<size_t>(size) % kBlock) % kBlock;
  return skipRest();
}

Error TarReader::next(TarHeader& h, bool& end) {
  end = false;
  if (Error e = skipRest()) return e;
  // These records last for one call, so they touch just the entry that follows them.
  std::map<std::string, std::string> pax;
  bool sparse = false;
  std::string longName, longLink;
  uint8_t blk[kBlock];
  while (true) {
    bool eof = false;
    if (Error e = readBlock(blk, eof)) return e;
    if (eof) {
      end = true;
      return ok();
    }
    // Two zero blocks end the archive, as does one at the very end of the stream. A zero block
    // followed by other data is an error.
    if (std::all_of(blk, blk + kBlock, [](uint8_t c) { return c == 0; })) {
      if (Error e = readBlock(blk, eof)) return e;
      if (eof || std::all_of(blk, blk + kBlock, [](uint8_t c) { return c == 0; })) {
        end = true;
        return ok();
      }
      return errHeader();
    }
    if (!checksumOk(blk)) return errHeader();
    // The literal is split because "\000" would be read as a single NUL.
    const bool ustar = std::memcmp(blk + 257, "ustar\0" "00", 8) == 0;

    h = TarHeader{};
    h.name = fieldString(blk, 100);
    h.type = static_cast<char>(blk[156]);
    h.linkname = fieldString(blk + 157, 100);
    if (!parseNumeric(blk + 100, 8, h.mode) || !parseNumeric(blk + 124, 12, h.size) || h.size < 0)
      return errHeader();
    if (ustar) {
      std::string prefix = fieldString(blk + 345, 155);
      if (!prefix.empty()) h.name = prefix + "/" + h.name;
    }

    if (h.type == 'x' || h.type == 'g') {
      std::string data;
      if (Error e = readSpecial(h.size, data)) return e;
      if (!parsePax(data, pax, sparse)) return errHeader();
      // A global header goes to the caller as an entry of its own. Its size is cleared because
      // readSpecial has already consumed the content.
      if (h.type == 'g') {
        if (auto it = pax.find("path"); it != pax.end()) h.name = it->second;
        h.size = 0;
        return ok();
      }
      continue;
    }
    if (h.type == 'L' || h.type == 'K') {
      std::string data;
      if (Error e = readSpecial(h.size, data)) return e;
      (h.type == 'L' ? longName : longLink) = fieldString(reinterpret_cast<const uint8_t*>(data.data()), data.size());
      continue;
    }

    // Later assignments win: pax values replace the header's, and GNU long names replace both.
    // This must precede the type and left_ below, which depend on the final name and size.
    if (auto it = pax.find("path"); it != pax.end()) h.name = it->second;
    if (auto it = pax.find("linkpath"); it != pax.end()) h.linkname = it->second;
    if (auto it = pax.find("size"); it != pax.end())
      if (!parseDecimal(it->second, h.size)) return errHeader();
    if (!longName.empty()) h.name = longName;
    if (!longLink.empty()) h.linkname = longLink;
    if (h.type == 0) h.type = (!h.name.empty() && h.name.back() == '/') ? '5' : '0';
    h.sparse = sparse;

    // Links, devices, directories and FIFOs have no content blocks, whatever size their header
    // states.
    left_ = isHeaderOnly(h.type) ? 0 : h.size;
    pad_ = static_cast<int64_t>((kBlock - static_cast<uint64_t>(left_) % kBlock) % kBlock);
    return ok();
  }
}

Error TarReader::read(uint8_t* buf, size_t len, size_t& got) {
  got = 0;
  if (left_ <= 0 || len == 0) return ok();
  size_t n = static_cast<size_t>(std::min<int64_t>(left_, static_cast<int64_t>(len)));
  if (Error e = src_.read(buf, n, got)) return e;
  // The source ended while the entry still owed bytes, so this is a cut-off archive and not the
  // end of the entry.
  if (got == 0) return unexpectedEof();
  left_ -= static_cast<int64_t>(got);
  return ok();
}

Error ExtractArchive(Reader& input, const std::string& destination) {
  Inflater gz(input, 31, 65536);
  gz.setMultistream(true);
  TarReader tar(gz);
  Root root;
  if (Error e = root.open(destination)) return e;
  std::vector<uint8_t> buf(65536);

  while (true) {
    TarHeader h;
    bool end = false;
    if (Error e = tar.next(h, end)) return e;
    if (end) return ok();
    const std::string name = cleanPath(h.name);
    if (name == "." || !validPath(name)) return fail("invalid path in update archive: " + quote(h.name));
    if (h.sparse) return fail("unsupported entry in update archive: " + quote(h.name));
    switch (h.type) {
      case '0': {
        if (Error e = root.mkdirAll(dirPart(name), 0755)) return e;
        int fd = -1;
        // Keeps the nine permission bits, dropping setuid, setgid and sticky, and adds owner
        // write: 0555 becomes 0755.
        const mode_t mode = static_cast<mode_t>((h.mode & 0777) | 0200);
        if (Error e = root.openFile(name, O_WRONLY | O_CREAT | O_TRUNC, mode, fd)) return e;
        Error result;
        // Errors are collected in result instead of returned, so that fd is closed on each way
        // out.
        while (!result) {
          size_t got = 0;
          if ((result = tar.read(buf.data(), buf.size(), got)) || got == 0) break;
          for (size_t done = 0; done < got && !result;) {
            ssize_t n = ::write(fd, buf.data() + done, got - done);
            if (n < 0 && errno != EINTR) result = sysError("write", joinPath(destination, name), errno);
            if (n > 0) done += static_cast<size_t>(n);
          }
        }
        if (::close(fd) != 0 && !result) result = sysError("close", joinPath(destination, name), errno);
        if (result) return result;
        break;
      }
      case '2':
        // A relative target is judged from the directory that holds the link, not from the
        // destination.
        if ((!h.linkname.empty() && h.linkname[0] == '/') || !validPath(joinPath(dirPart(name), h.linkname)))
          return fail("update archive link " + quote(h.name) + " points outside the app");
        if (Error e = root.mkdirAll(dirPart(name), 0755)) return e;
        if (Error e = root.symlink(h.linkname, name)) return e;
        break;
      case '5':
        if (Error e = root.mkdirAll(name, 0755)) return e;
        break;
      default:
        return fail("unsupported entry in update archive: " + quote(h.name));
    }
  }
}

}  // namespace vantrell
