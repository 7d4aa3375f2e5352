// Shared pieces of the update installer: errors, Go-style quoting, slash
// paths, byte sources and sinks, and raw DEFLATE readers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vantrell {

enum class Code {
  none,
  failure,
  damagedPatch,  // "damaged patch"
  tooLong,       // a limited writer refused bytes
  damagedDelta,  // "damaged delta update"
  unexpectedEof, // a stream ended inside its data
};

// An operation's outcome: no error, or one line of English text.
struct Error {
  Code code = Code::none;
  std::string text;
  explicit operator bool() const { return code != Code::none; }
};

inline Error ok() { return {}; }
inline Error fail(std::string text) { return {Code::failure, std::move(text)}; }
Error damagedPatch();
Error damagedDelta();
Error tooLong();
Error unexpectedEof();

// The system's error text, lower case as the errors read elsewhere.
std::string errnoText(int err);
// "op path: reason"
Error sysError(std::string_view op, std::string_view path, int err);
// "op from to: reason"
Error linkError(std::string_view op, std::string_view from, std::string_view to, int err);

// A text in double quotes with special characters escaped, as Go's %q does.
std::string quote(std::string_view s);

// Slash paths, cleaned lexically.
std::string cleanPath(std::string_view p);
std::string joinPath(std::string_view a, std::string_view b);
std::string dirPart(std::string_view p);
std::string basePart(std::string_view p);
// Non-empty, relative, every element non-empty and neither "." nor "..".
bool validPath(std::string_view p);

// Unsigned varints: 7 bits a byte, low group first, at most 10 bytes.
// Decodes `count` numbers from the start of buf; false when the buffer ends
// inside a number or a number overflows.
bool uvarints(const uint8_t* buf, size_t len, uint64_t* out, size_t count, size_t& used);

class Writer {
public:
  virtual ~Writer() = default;
  virtual Error write(const uint8_t* data, size_t len) = 0;
};

// Sequential bytes; got == 0 without an error means the end.
class Reader {
public:
  virtual ~Reader() = default;
  virtual Error read(uint8_t* buf, size_t len, size_t& got) = 0;
};

// Reads at any offset; a short read is an unexpectedEof error.
class ReaderAt {
public:
  virtual ~ReaderAt() = default;
  virtual Error readAt(uint8_t* buf, size_t len, int64_t off) = 0;
};

class FdReader : public Reader {
public:
  FdReader(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  Error read(uint8_t* buf, size_t len, size_t& got) override;

private:
  int fd_;
  std::string name_;
};

class FdReaderAt : public ReaderAt {
public:
  FdReaderAt(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  Error readAt(uint8_t* buf, size_t len, int64_t off) override;

private:
  int fd_;
  std::string name_;
};

class MemReader : public Reader {
public:
  MemReader(const uint8_t* data, size_t len) : data_(data), len_(len) {}
  Error read(uint8_t* buf, size_t len, size_t& got) override;

private:
  const uint8_t* data_;
  size_t len_;
  size_t pos_ = 0;
};

class MemReaderAt : public ReaderAt {
public:
  MemReaderAt(const uint8_t* data, size_t len) : data_(data), len_(len) {}
  Error readAt(uint8_t* buf, size_t len, int64_t off) override;

private:
  const uint8_t* data_;
  size_t len_;
};

// A ReaderAt whose offsets start at base of another one.
class OffsetReaderAt : public ReaderAt {
public:
  OffsetReaderAt(ReaderAt& src, int64_t base) : src_(src), base_(base) {}
  Error readAt(uint8_t* buf, size_t len, int64_t off) override { return src_.readAt(buf, len, base_ + off); }

private:
  ReaderAt& src_;
  int64_t base_;
};

// A window [off, off + len) of a ReaderAt, read in order.
class SectionReader : public Reader {
public:
  SectionReader(ReaderAt& src, int64_t off, int64_t len) : src_(src), off_(off), left_(len) {}
  Error read(uint8_t* buf, size_t len, size_t& got) override;

private:
  ReaderAt& src_;
  int64_t off_;
  int64_t left_;
};

// Decompresses a DEFLATE stream (raw with windowBits -15, gzip with 31)
// from a Reader. The zlib state is made on the first read, so an inflater
// that is never read costs nothing. Bytes after the stream's end are left.
class Inflater : public Reader {
public:
  explicit Inflater(Reader& src, int windowBits = -15, size_t inputSize = 16384);
  ~Inflater() override;
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  Error read(uint8_t* buf, size_t len, size_t& got) override;
  // Gzip only: after a member ends, go on with the next one if more input follows.
  void setMultistream(bool on) { multistream_ = on; }

private:
  Error fill(bool& eof);
  Error zlibError(int rc) const;

  struct State;
  Reader& src_;
  int windowBits_;
  std::unique_ptr<State> st_;
  size_t inputSize_;
  bool multistream_ = false;
  bool ended_ = false;
};

// Reads exactly len bytes; fewer is unexpectedEof (or a clean end when
// nothing was read and cleanEnd is given).
Error readFull(Reader& r, uint8_t* buf, size_t len, size_t& got);

}  // namespace vantrell
