/*
 * Builds a new bundle in a fresh directory from an old bundle and a delta file: a magic, the
 * length of a compressed JSON index, the index, then the files' data back to back. ApplyDelta
 * reads the index, compares its versions with the caller's and validates all entries before it
 * creates anything. It then walks the entries in order with a running offset into the data, which
 * relies on the sums validateDelta has checked. applyFile patches, copies or inflates each file
 * through a LimitWriter into a HashFileWriter, whose count and digest decide whether the result
 * stands.
 */
#include "update/delta.h"

#include <cerrno>
#include <cstring>
#include <limits>
#include <unordered_set>

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "update/bsdiff.h"
#include "update/root.h"

namespace vantrell {

namespace {

// Builds the index from SAX events, refusing anything Go's strict decoding
// into the index types would refuse.
class IndexSax {
public:
  using json = nlohmann::json;
  explicit IndexSax(DeltaIndex& out) : out_(out) {}

  bool null() { return scalar(Kind::null); }
  bool boolean(bool v) {
    bool_ = v;
    return scalar(Kind::boolean);
  }
  bool number_integer(json::number_integer_t v) {
    // Non-negative values take the unsigned path, so the field checks see Kind::negative only for
    // numbers below zero.
    if (v >= 0) return number_unsigned(static_cast<uint64_t>(v));
    int_ = v;
    return scalar(Kind::negative);
  }
  bool number_unsigned(json::number_unsigned_t v) {
    uint_ = v;
    return scalar(Kind::unsignedInt);
  }
  // No known field accepts this kind, so a size written as 1.0 is refused, while an unknown key
  // may hold it.
  bool number_float(json::number_float_t, const std::string&) { return scalar(Kind::other); }
  bool string(std::string& v) {
    str_ = std::move(v);
    return scalar(Kind::string);
  }
  bool binary(json::binary_t&) { return false; }
  bool start_object(std::size_t) {
    if (stack_.empty()) {
      stack_.push_back({Frame::top, {}});
      return true;
    }
    switch (stack_.back().frame) {
      case Frame::entries:
        // The entry is appended before its keys arrive; scalar then fills entries.back(), and keys
        // that never come leave the defaults.
        out_.entries.emplace_back();
        stack_.push_back({Frame::entry, {}});
        return true;
      case Frame::skipArray:
        stack_.push_back({Frame::skipObject, {}});
        return true;
      default:
        // Only an unknown key may hold an object here. Inside skipped objects key leaves slot_ at
        // skip, so nesting goes on freely.
        if (slot_ != Slot::skip) return false;
        stack_.push_back({Frame::skipObject, {}});
        return true;
    }
  }
  bool end_object() {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    if (stack_.empty()) return false;
    switch (stack_.back().frame) {
      case Frame::entries: return false;
      case Frame::skipArray:
        stack_.push_back({Frame::skipArray, {}});
        return true;
      default:
        if (slot_ == Slot::idxEntries) {
          if (seenEntries_) return false;
          seenEntries_ = true;
          stack_.push_back({Frame::entries, {}});
          return true;
        }
        if (slot_ != Slot::skip) return false;
        stack_.push_back({Frame::skipArray, {}});
        return true;
    }
  }
  bool end_array() {
    stack_.pop_back();
    return true;
  }
  bool key(std::string& k) {
    Level& level = stack_.back();
    // A repeated key fails the whole parse, even inside a skipped object.
    if (!level.keys.insert(k).second) return false;
    // A value follows its key at once, so one slot_ serves all levels: nested keys may overwrite
    // it, because the outer object sets it again with its next key.
    slot_ = Slot::skip;
    if (level.frame == Frame::top) {
      if (k == "from") slot_ = Slot::idxFrom;
      else if (k == "version") slot_ = Slot::idxVersion;
      else if (k == "entries") slot_ = Slot::idxEntries;
    } else if (level.frame == Frame::entry) {
      if (k == "path") slot_ = Slot::path;
      else if (k == "dir") slot_ = Slot::dir;
      else if (k == "link") slot_ = Slot::link;
      else if (k == "mode") slot_ = Slot::mode;
      else if (k == "size") slot_ = Slot::size;
      else if (k == "sha256") slot_ = Slot::sha256;
      else if (k == "from") slot_ = Slot::from;
      else if (k == "data") slot_ = Slot::data;
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
  enum class Kind { null, boolean, negative, unsignedInt, string, other };
  enum class Slot { skip, idxFrom, idxVersion, idxEntries, path, dir, link, mode, size, sha256, from, data };
  enum class Frame { top, entries, entry, skipObject, skipArray };
  struct Level {
    Frame frame;
    std::unordered_set<std::string> keys;
  };

  bool text(Kind k, std::string& field) {
    // A null leaves the field as it was, just as a missing key does.
    if (k == Kind::null) return true;
    if (k != Kind::string) return false;
    field = std::move(str_);
    return true;
  }
  bool int64Field(Kind k, int64_t& field) {
    if (k == Kind::null) return true;
    if (k == Kind::negative) {
      field = int_;
      return true;
    }
    if (k != Kind::unsignedInt || uint_ > uint64_t(std::numeric_limits<int64_t>::max())) return false;
    field = static_cast<int64_t>(uint_);
    return true;
  }

  bool scalar(Kind k) {
    if (stack_.empty()) return false;
    const Frame f = stack_.back().frame;
    if (f == Frame::skipArray || f == Frame::skipObject) return true;
    // Elements of the entries array must be objects; even a null is refused.
    if (f == Frame::entries) return false;
    if (f == Frame::top) {
      switch (slot_) {
        case Slot::idxFrom: return text(k, out_.from);
        case Slot::idxVersion: return text(k, out_.version);
        // "entries": null passes as an empty list, but any other scalar fails.
        case Slot::idxEntries: return k == Kind::null;
        default: return true;
      }
    }
    DeltaEntry& e = out_.entries.back();
    switch (slot_) {
      case Slot::path: return text(k, e.path);
      case Slot::link: return text(k, e.link);
      case Slot::sha256: return text(k, e.sha256);
      case Slot::from: return text(k, e.from);
      case Slot::dir:
        if (k == Kind::boolean) e.dir = bool_;
        return k == Kind::boolean || k == Kind::null;
      case Slot::mode:
        if (k == Kind::null) return true;
        if (k != Kind::unsignedInt || uint_ > 0xFFFFFFFFu) return false;
        e.mode = static_cast<uint32_t>(uint_);
        return true;
      case Slot::size: return int64Field(k, e.size);
      case Slot::data: return int64Field(k, e.data);
      default: return true;
    }
  }

  DeltaIndex& out_;
  // One level per open object or array, innermost last; empty only before the top-level object
  // opens and after it closes.
  std::vector<Level> stack_;
  Slot slot_ = Slot::skip;
  bool seenEntries_ = false;
  bool bool_ = false;
  int64_t int_ = 0;
  uint64_t uint_ = 0;
  std::string str_;
};

// Every byte goes to the file and to the digest.
class HashFileWriter : public Writer {
public:
  HashFileWriter(int fd, std::string name) : fd_(fd), name_(std::move(name)) { crypto_hash_sha256_init(&sha_); }
  Error write(const uint8_t* data, size_t len) override {
    crypto_hash_sha256_update(&sha_, data, len);
    // Counts bytes handed in, not bytes on disk. A failed write returns an error, and applyFile
    // then never consults the count.
    written_ += static_cast<int64_t>(len);
    while (len > 0) {
      ssize_t n = ::write(fd_, data, len);
      if (n < 0) {
        if (errno == EINTR) continue;
        return sysError("write", name_, errno);
      }
      data += n;
      len -= static_cast<size_t>(n);
    }
    return ok();
  }
  // Finalizes the hash state, so call it once and after the last write.
  std::string hexDigest() {
    uint8_t d[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&sha_, d);
    char hex[crypto_hash_sha256_BYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, d, sizeof d);
    return hex;
  }
  int64_t written() const { return written_; }

private:
  int fd_;
  std::string name_;
  crypto_hash_sha256_state sha_;
  int64_t written_ = 0;
};

class Fd {
public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Lets openFile store a descriptor here. Use it on an empty Fd, since a descriptor overwritten
  // this way would never be closed.
  int& ref() { return fd_; }
  // Closes now; returns errno or 0.
  int close() {
    int r = ::close(fd_);
    // Cleared even when close fails, so the destructor cannot close a number that may since have
    // been given to another file.
    fd_ = -1;
    return r == 0 ? 0 : errno;
  }

private:
  int fd_ = -1;
};

Error copyAll(Reader& src, Writer& dst) {
  std::vector<uint8_t> buf(65536);
  while (true) {
    size_t got = 0;
    if (Error e = src.read(buf.data(), buf.size(), got)) return e;
    if (got == 0) return ok();
    if (Error e = dst.write(buf.data(), got)) return e;
  }
}

bool linkLeaves(const std::string& path, const std::string& link) {
  return (!link.empty() && link[0] == '/') || !validPath(joinPath(dirPart(path), link));
}

}  // namespace

bool parseDeltaIndex(std::string_view json, DeltaIndex& out) {
  // Starts from an empty index; after a false return it may be partly filled.
  out = DeltaIndex{};
  IndexSax sax(out);
  const char* begin = json.data();
  const char* end = begin + json.size();
  if (json.empty()) return false;
  // A top level that is not an object is refused by the handler.
  return nlohmann::json::sax_parse(begin, end, &sax, nlohmann::json::input_format_t::json, true);
}

Error LimitWriter::write(const uint8_t* data, size_t len) {
  // A write that would pass the limit is refused whole, with nothing forwarded. A negative limit
  // counts as zero.
  if (static_cast<uint64_t>(len) > static_cast<uint64_t>(std::max<int64_t>(n_, 0))) return tooLong();
  n_ -= static_cast<int64_t>(len);
  return inner_.write(data, len);
}

Error readDeltaIndex(ReaderAt& file, int64_t size, DeltaIndex& index, int64_t& indexEnd) {
  uint8_t head[23];
  const size_t n = static_cast<size_t>(std::max<int64_t>(0, std::min<int64_t>(size, 23)));
  if (n > 0)
    if (Error e = file.readAt(head, n, 0)) return e;
  if (n < kDeltaMagic.size() || std::memcmp(head, kDeltaMagic.data(), kDeltaMagic.size()) != 0)
    return fail("not a delta update");
  uint64_t len = 0;
  size_t used = 0;
  const int64_t start = static_cast<int64_t>(kDeltaMagic.size());
  if (!uvarints(head + start, n - kDeltaMagic.size(), &len, 1, used)) return damagedDelta();
  const int64_t at = start + static_cast<int64_t>(used);
  // The head read never goes past size, so size - at is not negative and the unsigned comparison
  // holds.
  if (len > static_cast<uint64_t>(size - at)) return damagedDelta();

  SectionReader window(file, at, static_cast<int64_t>(len));
  Inflater inflater(window);
  std::string json;
  std::vector<uint8_t> buf(65536);
  while (json.size() <= kMaxIndex) {
    size_t got = 0;
    // Asks for up to one byte more than kMaxIndex, which tells an index of exactly the limit from
    // one that is too long.
    const size_t want = std::min(buf.size(), kMaxIndex + 1 - json.size());
    if (inflater.read(buf.data(), want, got)) return damagedDelta();
    if (got == 0) break;
    json.append(reinterpret_cast<const char*>(buf.data()), got);
  }
  if (json.size() > kMaxIndex) return damagedDelta();
  if (!parseDeltaIndex(json, index)) return damagedDelta();
  // The data area starts after the stated length, wherever the inflater stopped.
  indexEnd = at + static_cast<int64_t>(len);
  return ok();
}

Error validateDelta(const DeltaIndex& index, int64_t indexEnd, int64_t size) {
  // The views point into index, which must stay unchanged while this set lives.
  std::unordered_set<std::string_view> seen;
  int64_t offset = indexEnd;
  for (const DeltaEntry& e : index.entries) {
    if (!validPath(e.path) || !seen.insert(e.path).second) return damagedDelta();
    // Comparing with what is left avoids the overflow that offset + e.data could cause. It also
    // keeps offset at or below size for the next round.
    if (e.size < 0 || e.data < 0 || e.data > size - offset) return damagedDelta();
    const bool isLink = !e.link.empty();
    if (e.dir && isLink) return damagedDelta();
    // Directories and links own no data, which is why ApplyDelta may advance its offset for files
    // alone.
    if ((e.dir || isLink) && (e.size != 0 || e.data != 0 || !e.from.empty())) return damagedDelta();
    if (!e.from.empty() && !validPath(e.from)) return damagedDelta();
    // Without a source the content must come from a compressed stream, so even an empty file needs
    // some data.
    if (e.isFile() && e.from.empty() && e.data <= 0) return damagedDelta();
    if (isLink && linkLeaves(e.path, e.link))
      return fail("delta update link " + quote(e.path) + " points outside the app");
    offset += e.data;
  }
  // The data must fill the file exactly: with an index ending at 100 and entries of 40, 0 and 60
  // bytes, size has to be 200.
  if (offset != size) return damagedDelta();
  return ok();
}

Error applyFile(const DeltaEntry& entry, ReaderAt& blob, const Root& oldRoot, const Root& newRoot) {
  Fd out;
  // O_EXCL makes the open fail if something already exists at the path. Owner write is added to
  // the nine permission bits, as for full archives.
  if (Error e = newRoot.openFile(entry.path, O_WRONLY | O_CREAT | O_EXCL, (entry.mode & 0777) | 0200, out.ref()))
    return e;
  HashFileWriter hashed(out.get(), entry.path);
  LimitWriter limited(hashed, entry.size);

  Error result;
  Fd in;
  if (!entry.from.empty()) {
    int err = 0;
    // O_NONBLOCK: a pipe in the old bundle must not hang us before the type check.
    if (Error e = oldRoot.openFile(entry.from, O_RDONLY | O_NONBLOCK, 0, in.ref(), &err)) {
      // Opening a socket, or a device node with no device behind it, fails with these codes; the
      // message matches the type check below.
      if (err == ENXIO || err == ENODEV || err == EOPNOTSUPP) return fail(entry.from + " is not a file");
      return e;
    }
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) return sysError("stat", entry.from, errno);
    if (!S_ISREG(st.st_mode)) return fail(entry.from + " is not a file");
    FdReaderAt oldFile(in.get(), entry.from);
    // With a source, data above 0 means a patch and 0 means the old file is copied unchanged.
    if (entry.data > 0) {
      result = Patch(limited, entry.size, oldFile, st.st_size, blob, entry.data);
    } else {
      FdReader seq(in.get(), entry.from);
      result = copyAll(seq, limited);
    }
  } else {
    SectionReader window(blob, 0, entry.data);
    Inflater inflater(window);
    result = copyAll(inflater, limited);
  }
  if (!result) {
    // Closed before the verdict, because a delayed write error may show up only here. After an
    // earlier error the Fd destructor does it.
    if (int err = out.close()) result = sysError("close", entry.path, err);
  }
  // Both codes mean the content came out wrong, so they share the message of the mismatch below;
  // other errors keep their own text.
  if (result.code == Code::damagedPatch || result.code == Code::tooLong)
    return fail("the delta update made " + entry.path + " wrong");
  if (result) return result;
  // LimitWriter already stops output that is too long, so the count catches output that is too
  // short. The digest is lower-case hex, and the index must spell it the same way.
  if (hashed.written() != entry.size || hashed.hexDigest() != entry.sha256)
    return fail("the delta update made " + entry.path + " wrong");
  return ok();
}

Error ApplyDelta(ReaderAt& file, int64_t size, const std::string& from, const std::string& version,
                 const std::string& oldBundle, const std::string& target) {
  DeltaIndex index;
  int64_t offset = 0;
  if (Error e = readDeltaIndex(file, size, index, offset)) return e;
  // Tested before validation, so a delta for other versions is named as such and not called
  // damaged.
  if (index.from != from || index.version != version)
    return fail("the delta updates " + index.from + " to " + index.version + ", not " + from + " to " + version);
  if (Error e = validateDelta(index, offset, size)) return e;

  // Fails if target exists, so the build starts in an empty directory. A later error leaves the
  // partial tree for the caller to deal with.
  if (::mkdir(target.c_str(), 0755) != 0) return sysError("mkdir", target, errno);
  Root oldRoot, newRoot;
  if (Error e = oldRoot.open(oldBundle)) return e;
  if (Error e = newRoot.open(target)) return e;

  for (const DeltaEntry& e : index.entries) {
    // Parents are made on demand, so the index need not list a directory before its contents.
    const std::string parent = dirPart(e.path);
    if (parent != ".")
      if (Error err = newRoot.mkdirAll(parent, 0755)) return err;
    if (e.dir) {
      if (Error err = newRoot.mkdirAll(e.path, 0755)) return err;
    } else if (!e.link.empty()) {
      if (Error err = newRoot.symlink(e.link, e.path)) return err;
    } else {
      // The view begins at this entry's data, so applyFile can count from 0.
      OffsetReaderAt blob(file, offset);
      if (Error err = applyFile(e, blob, oldRoot, newRoot)) return err;
      offset += e.data;
    }
  }
  return ok();
}

}  // namespace vantrell
