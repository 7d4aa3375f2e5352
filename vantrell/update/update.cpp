/*
 * Supplies the error texts, path handling, varint decoding and byte streams that an update is read
 * with. Failures travel as Error values, with a code for callers that must tell kinds apart. The
 * path functions work on text alone and never look at the disk. Streams stack: a SectionReader
 * cuts a window out of a ReaderAt, and an Inflater pulls compressed bytes from any Reader into its
 * own buffer as its caller asks for output. Sequential readers keep their position between calls,
 * so one object serves one consumer at a time.
 */
#include "update/update.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <unistd.h>
#include <zlib.h>

namespace vantrell {

Error damagedPatch() { return {Code::damagedPatch, "damaged patch"}; }
Error damagedDelta() { return {Code::damagedDelta, "damaged delta update"}; }
Error tooLong() { return {Code::tooLong, "too long"}; }
Error unexpectedEof() { return {Code::unexpectedEof, "unexpected EOF"}; }

// Lowers the first letter unless the second is also a capital: "No such file" becomes "no such
// file", while a text starting with an acronym is kept.
std::string errnoText(int err) {
  std::string s = std::strerror(err);
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z' && !(s.size() > 1 && s[1] >= 'A' && s[1] <= 'Z'))
    s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}

Error sysError(std::string_view op, std::string_view path, int err) {
  return fail(std::string(op) + " " + std::string(path) + ": " + errnoText(err));
}

Error linkError(std::string_view op, std::string_view from, std::string_view to, int err) {
  return fail(std::string(op) + " " + std::string(from) + " " + std::string(to) + ": " + errnoText(err));
}

namespace {

// Decodes one UTF-8 sequence; returns its length, or 0 when invalid.
size_t decodeRune(std::string_view s, size_t i, char32_t& r) {
  auto b0 = static_cast<unsigned char>(s[i]);
  // Gives the low six bits of byte i + k, or -1 when the text ends or the byte is not of the form
  // 10xxxxxx.
  auto cont = [&](size_t k) -> int {
    if (i + k >= s.size()) return -1;
    auto b = static_cast<unsigned char>(s[i + k]);
    return (b & 0xC0) == 0x80 ? (b & 0x3F) : -1;
  };
  if (b0 < 0x80) {
    r = b0;
    return 1;
  }
  // C0 and C1 are left out because they could only start overlong forms of ASCII.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    int c1 = cont(1);
    if (c1 < 0) return 0;
    r = (char32_t(b0 & 0x1F) << 6) | char32_t(c1);
    return 2;
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    int c1 = cont(1), c2 = cont(2);
    if (c1 < 0 || c2 < 0) return 0;
    // E2 82 AC gives 0x2000 | 0x80 | 0x2C = 0x20AC.
    r = (char32_t(b0 & 0x0F) << 12) | (char32_t(c1) << 6) | char32_t(c2);
    // Refuses values that fit in two bytes, and the surrogates, which are not valid in UTF-8.
    if (r < 0x800 || (r >= 0xD800 && r <= 0xDFFF)) return 0;
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    int c1 = cont(1), c2 = cont(2), c3 = cont(3);
    if (c1 < 0 || c2 < 0 || c3 < 0) return 0;
    r = (char32_t(b0 & 0x07) << 18) | (char32_t(c1) << 12) | (char32_t(c2) << 6) | char32_t(c3);
    // Refuses overlong forms and values past the end of Unicode, which F4 can still reach.
    if (r < 0x10000 || r > 0x10FFFF) return 0;
    return 4;
  }
  return 0;
}

// Printable as Go's unicode.IsPrint sees it, for the ranges that matter in
// file names: controls, separators other than the ASCII space, format
// characters, private use and non-characters are escaped.
bool isPrint(char32_t r) {
  if (r < 0x20 || r == 0x7F) return false;
  if (r < 0x7F) return true;
  if (r <= 0x9F || r == 0xA0 || r == 0xAD) return false;
  struct Range { char32_t lo, hi; };
  static constexpr Range hidden[] = {
      {0x600, 0x605},     {0x61C, 0x61C},     {0x6DD, 0x6DD},     {0x70F, 0x70F},
      {0x8E2, 0x8E2},     {0x1680, 0x1680},   {0x180E, 0x180E},   {0x2000, 0x200F},
      {0x2028, 0x202F},   {0x205F, 0x206F},   {0x3000, 0x3000},   {0xD800, 0xF8FF},
      {0xFDD0, 0xFDEF},   {0xFEFF, 0xFEFF},   {0xFFF0, 0xFFFB},   {0x110BD, 0x110BD},
      {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
      {0xE0000, 0xE0FFF}, {0xF0000, 0x10FFFF},
  };
  for (const auto& h : hidden)
    if (r >= h.lo && r <= h.hi) return false;
  // Catches the last two code points of each plane, such as 0x1FFFE and 0x1FFFF, which are
  // non-characters.
  if ((r & 0xFFFE) == 0xFFFE) return false;
  return true;
}

}  // namespace

std::string quote(std::string_view s) {
  static const char hex[] = "0123456789abcdef";
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    char32_t r = 0;
    size_t n = decodeRune(s, i, r);
    // Only one byte is escaped and skipped, so decoding picks up again at the next byte and valid
    // text after a bad byte stays readable.
    if (n == 0) {
      auto b = static_cast<unsigned char>(s[i]);
      out += "\\x";
      out += hex[b >> 4];
      out += hex[b & 15];
      ++i;
      continue;
    }
    if (r == '"' || r == '\\') {
      out += '\\';
      out += static_cast<char>(r);
    } else if (isPrint(r)) {
      out.append(s.substr(i, n));
    } else {
      switch (r) {
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        default:
          if (r < 0x20 || r == 0x7F) {
            out += "\\x";
            out += hex[(r >> 4) & 15];
            out += hex[r & 15];
          } else if (r < 0x10000) {
            out += "\\u";
            for (int k = 12; k >= 0; k -= 4) out += hex[(r >> k) & 15];
          } else {
            out += "\\U";
            for (int k = 28; k >= 0; k -= 4) out += hex[(r >> k) & 15];
          }
      }
    }
    i += n;
  }
  out += '"';
  return out;
}

// Builds the result left to right, dropping empty and "." elements and letting ".." remove the
// element before it. "a/b/../c" gives "a/c", "a/.." gives "." and "/../a" gives "/a".
std::string cleanPath(std::string_view p) {
  if (p.empty()) return ".";
  const bool rooted = p[0] == '/';
  std::string out;
  size_t dotdot = 0;  // where ".." may no longer be backtracked
  size_t r = 0;
  if (rooted) {
    out += '/';
    r = 1;
    // Keeps the leading slash from being removed by "..".
    dotdot = 1;
  }
  const size_t n = p.size();
  while (r < n) {
    if (p[r] == '/') {
      ++r;
    } else if (p[r] == '.' && (r + 1 == n || p[r + 1] == '/')) {
      ++r;
    } else if (p[r] == '.' && p[r + 1] == '.' && (r + 2 == n || p[r + 2] == '/')) {
      r += 2;
      // There is an element to take back: cut at its slash, or at dotdot if that comes first. For
      // "../a/.." dotdot is 2, so "../a" shrinks to "..".
      if (out.size() > dotdot) {
        size_t w = out.size() - 1;
        while (w > dotdot && out[w] != '/') --w;
        out.resize(w);
      } else if (!rooted) {
        if (!out.empty()) out += '/';
        out += "..";
        // A kept ".." must not be cancelled by the next one, so "../../x" stays as it is.
        dotdot = out.size();
      }
    } else {
      if ((rooted && out.size() != 1) || (!rooted && !out.empty())) out += '/';
      while (r < n && p[r] != '/') out += p[r++];
    }
  }
  if (out.empty()) return ".";
  return out;
}

// Cleaning happens after joining, so ".." in b can climb out of a: "a" and "../b" give "b". A
// leading slash in b does not make the result absolute.
std::string joinPath(std::string_view a, std::string_view b) {
  if (a.empty() && b.empty()) return "";
  if (a.empty()) return cleanPath(b);
  if (b.empty()) return cleanPath(a);
  std::string s(a);
  s += '/';
  s += b;
  return cleanPath(s);
}

// Cuts after the last slash, then cleans: "a/b" gives "a", "/a" gives "/" and "a" gives ".".
std::string dirPart(std::string_view p) {
  size_t slash = p.rfind('/');
  return cleanPath(slash == std::string_view::npos ? std::string_view() : p.substr(0, slash + 1));
}

// Unlike dirPart this does not clean, so "a/.." gives "..", which lets Root::openParent refuse it.
std::string basePart(std::string_view p) {
  if (p.empty()) return ".";
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  size_t slash = p.rfind('/');
  // The size test keeps a path of slashes only as "/" instead of an empty name.
  if (slash != std::string_view::npos && p.size() > 1) p = p.substr(slash + 1);
  return std::string(p);
}

bool validPath(std::string_view p) {
  if (p.empty()) return false;
  size_t start = 0;
  while (true) {
    size_t slash = p.find('/', start);
    std::string_view el = p.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    // A leading, trailing or doubled slash yields an empty element, so absolute paths and "a/" are
    // refused here too.
    if (el.empty() || el == "." || el == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

// The bytes AC 02 give 0x2C | 2 << 7 = 300. On failure used is left unset, and out may already
// hold the numbers decoded before the bad one.
bool uvarints(const uint8_t* buf, size_t len, uint64_t* out, size_t count, size_t& used) {
  size_t pos = 0;
  for (size_t k = 0; k < count; ++k) {
    uint64_t x = 0;
    unsigned shift = 0;
    for (size_t i = 0;; ++i) {
      if (i == 10 || pos >= len) return false;
      uint8_t b = buf[pos++];
      if (b < 0x80) {
        // The tenth byte is shifted by 63, so only its lowest bit fits in 64 bits.
        if (i == 9 && b > 1) return false;
        x |= uint64_t(b) << shift;
        break;
      }
      x |= uint64_t(b & 0x7F) << shift;
      shift += 7;
    }
    out[k] = x;
  }
  used = pos;
  return true;
}

Error FdReader::read(uint8_t* buf, size_t len, size_t& got) {
  got = 0;
  while (true) {
    ssize_t n = ::read(fd_, buf, len);
    if (n >= 0) {
      got = static_cast<size_t>(n);
      return ok();
    }
    if (errno != EINTR) return sysError("read", name_, errno);
  }
}

// Loops because pread may return less than asked. pread leaves the descriptor's own position
// alone, so reads at different offsets do not disturb each other. After an error buf may be partly
// filled.
Error FdReaderAt::readAt(uint8_t* buf, size_t len, int64_t off) {
  size_t done = 0;
  while (done < len) {
    ssize_t n = ::pread(fd_, buf + done, len - done, static_cast<off_t>(off + static_cast<int64_t>(done)));
    if (n < 0) {
      if (errno == EINTR) continue;
      return sysError("read", name_, errno);
    }
    if (n == 0) return {Code::unexpectedEof, "EOF"};
    done += static_cast<size_t>(n);
  }
  return ok();
}

Error MemReader::read(uint8_t* buf, size_t len, size_t& got) {
  // At the end this is 0, which is how a Reader reports it.
  got = std::min(len, len_ - pos_);
  if (got) std::memcpy(buf, data_ + pos_, got);
  pos_ += got;
  return ok();
}

Error MemReaderAt::readAt(uint8_t* buf, size_t len, int64_t off) {
  // The offset is checked first, so the subtraction cannot wrap. With 10 bytes, offset 8 and
  // length 4 fail as 4 > 2, while offset 10 and length 0 succeed.
  if (off < 0 || static_cast<uint64_t>(off) > len_ || len > len_ - static_cast<size_t>(off))
    return {Code::unexpectedEof, "EOF"};
  if (len) std::memcpy(buf, data_ + off, len);
  return ok();
}

Error SectionReader::read(uint8_t* buf, size_t len, size_t& got) {
  got = 0;
  if (left_ <= 0) return ok();
  size_t n = static_cast<size_t>(std::min<int64_t>(left_, static_cast<int64_t>(len)));
  // readAt delivers all n bytes or fails, so the position moves by n in full. A source shorter
  // than the window is an error, not an early end.
  if (Error e = src_.readAt(buf, n, off_)) return e;
  off_ += static_cast<int64_t>(n);
  left_ -= static_cast<int64_t>(n);
  got = n;
  return ok();
}

// After a failure got tells how many bytes had arrived, so a caller can tell an empty stream from
// a cut one. A len of 0 succeeds without reading.
Error readFull(Reader& r, uint8_t* buf, size_t len, size_t& got) {
  got = 0;
  while (got < len) {
    size_t n = 0;
    if (Error e = r.read(buf + got, len - got, n)) return e;
    if (n == 0) return unexpectedEof();
    got += n;
  }
  return ok();
}

// Lives on the heap at a fixed address, which zlib needs because its internal state points back to
// the z_stream.
struct Inflater::State {
  z_stream zs{};
  // zs.next_in points into this buffer, so it must not be resized while input is pending.
  std::vector<uint8_t> in;
  bool inited = false;
  bool srcEof = false;
};

Inflater::Inflater(Reader& src, int windowBits, size_t inputSize)
    : src_(src), windowBits_(windowBits), st_(std::make_unique<State>()), inputSize_(inputSize) {}

Inflater::~Inflater() {
  // Without a successful inflateInit2 there is nothing for zlib to free.
  if (st_->inited) inflateEnd(&st_->zs);
}

// Call only when avail_in is 0, as the buffer is overwritten. Once the source has ended it is not
// read again.
Error Inflater::fill(bool& eof) {
  eof = false;
  if (st_->srcEof) {
    eof = true;
    return ok();
  }
  size_t got = 0;
  if (Error e = src_.read(st_->in.data(), st_->in.size(), got)) return e;
  if (got == 0) {
    st_->srcEof = true;
    eof = true;
  }
  st_->zs.next_in = st_->in.data();
  st_->zs.avail_in = static_cast<uInt>(got);
  return ok();
}

Error Inflater::zlibError(int rc) const {
  if (rc == Z_MEM_ERROR) return fail("out of memory");
  const char* msg = st_->zs.msg ? st_->zs.msg : "";
  // More than 15 window bits means a gzip wrapper, whose header and checksum faults are recognised
  // by zlib's message texts. Other faults are reported with the count of input bytes consumed.
  if (windowBits_ > 15) {
    std::string m = msg;
    if (m == "incorrect header check" || m == "unknown compression method" || m == "invalid window size" ||
        m == "unknown header flags set" || m == "header crc mismatch")
      return fail("gzip: invalid header");
    if (m == "incorrect data check" || m == "incorrect length check") return fail("gzip: invalid checksum");
  }
  return fail("flate: corrupt input before offset " + std::to_string(st_->zs.total_in));
}

Error Inflater::read(uint8_t* buf, size_t len, size_t& got) {
  got = 0;
  // A zero len returns before zlib is set up; got is then 0 although the stream has not ended.
  if (ended_ || len == 0) return ok();
  z_stream& zs = st_->zs;
  if (!st_->inited) {
    st_->in.resize(inputSize_);
    if (inflateInit2(&zs, windowBits_) != Z_OK) return fail("out of memory");
    st_->inited = true;
  }
  while (true) {
    if (zs.avail_in == 0) {
      bool eof = false;
      // The end of input is not acted on yet, because zlib may still hold output to hand over.
      if (Error e = fill(eof)) return e;
    }
    zs.next_out = buf;
    // avail_out is a uInt and may be narrower than size_t, so a large request is served in part.
    zs.avail_out = static_cast<uInt>(std::min<size_t>(len, 1u << 30));
    const uInt before = zs.avail_out;
    int rc = inflate(&zs, Z_NO_FLUSH);
    got = before - zs.avail_out;
    if (rc == Z_STREAM_END) {
      if (multistream_) {
        // Whether another member follows shows only once there is input, so an empty buffer is
        // refilled first.
        if (zs.avail_in == 0) {
          bool eof = false;
          if (Error e = fill(eof)) return e;
        }
        if (zs.avail_in > 0) {
          inflateReset(&zs);
          // Returns this member's last bytes first. With none, the loop goes on, since returning 0
          // would signal the end.
          if (got > 0) return ok();
          continue;
        }
      }
      ended_ = true;
      return ok();
    }
    if (rc == Z_OK || rc == Z_BUF_ERROR) {
      if (got > 0) return ok();
      // No output, no input left and no end marker: the stream was cut short.
      if (zs.avail_in == 0 && st_->srcEof) return unexpectedEof();
      // zlib made no progress although it had both input and room, so looping again would never
      // finish.
      if (rc == Z_BUF_ERROR && zs.avail_in != 0) return zlibError(Z_DATA_ERROR);
      continue;
    }
    return zlibError(rc);
  }
}

}  // namespace vantrell
