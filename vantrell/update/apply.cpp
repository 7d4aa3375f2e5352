/*
 * Replaces an app bundle with a downloaded update, either a delta against the installed app or a
 * whole archive. Apply checks the key and the size, hashes the download, verifies the signature
 * over that hash, and only then unpacks into a new directory beside the app. swapBundle finally
 * exchanges the two bundles by renaming. The same open descriptor serves hashing and unpacking, so
 * a file put at the path in between is not read. An Error that tests true is a failure, and each
 * step returns on the first one.
 */
#include "update/apply.h"

#include <cerrno>
#include <cstdio>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include "update/archive.h"
#include "update/delta.h"
#include "update/root.h"

namespace vantrell {

namespace {

// Used both for a signature that does not decode and for one that does not match.
const char* const kNotSigned = "the update is not signed with the app's key";

// Length of a white-space character (ASCII or Unicode White_Space in UTF-8) at s[i], else 0.
size_t spaceAt(std::string_view s, size_t i) {
  auto c = static_cast<unsigned char>(s[i]);
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  // substr stops at the end of the text, so a sequence cut short there does not match.
  auto is = [&](std::string_view seq) { return s.substr(i, seq.size()) == seq; };
  static const std::string_view multi[] = {"\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\xA8", "\xE2\x80\xA9",
                                           "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
  for (auto seq : multi)
    if (is(seq)) return seq.size();
  // U+2000 to U+200A
  if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
      static_cast<unsigned char>(s[i + 2]) <= 0x8A && static_cast<unsigned char>(s[i + 2]) >= 0x80)
    return 3;
  return 0;
}

std::string_view trimSpace(std::string_view s) {
  while (!s.empty()) {
    size_t n = spaceAt(s, 0);
    if (!n) break;
    s.remove_prefix(n);
  }
  // Trailing: try every start of a possible space sequence at the end.
  bool trimmed = true;
  // A sequence found near the end has to fill the tail exactly. For a no-break space, C2 A0, the
  // last byte alone matches nothing, the last two match with length 2 and are removed.
  while (!s.empty() && trimmed) {
    trimmed = false;
    for (size_t len = 1; len <= 3 && len <= s.size(); ++len) {
      if (spaceAt(s, s.size() - len) == len) {
        s.remove_suffix(len);
        trimmed = true;
        break;
      }
    }
  }
  return s;
}

// Fills out only if the text decodes to exactly want bytes. No characters are ignored, so even a
// trailing newline fails; ParsePublicKey trims first, while Verify takes the signature as it is.
bool decodeBase64(std::string_view text, uint8_t* out, size_t want) {
  size_t len = 0;
  // One byte of room shows a value that decodes longer than wanted.
  std::vector<uint8_t> buf(want + 1);
  if (sodium_base642bin(buf.data(), buf.size(), text.data(), text.size(), nullptr, &len, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return false;
  if (len != want) return false;
  std::copy(buf.begin(), buf.begin() + static_cast<long>(want), out);
  return true;
}

std::string randomSuffix() { return std::to_string(randombytes_random()); }

// Hashes the download and counts it, never reading more than one byte past
// the size it should have.
Error hashDownload(int fd, const std::string& file, int64_t size, uint8_t* digest) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return sysError("stat", file, errno);
  const bool regular = S_ISREG(st.st_mode);
  auto wrongSize = [&](int64_t count) {
    return fail("the download has " + std::to_string(count) + " bytes, want " + std::to_string(size));
  };
  // Spares reading a file whose length is already wrong. A pipe has no useful st_size and is
  // counted below.
  if (regular && st.st_size != size) return wrongSize(st.st_size);

  crypto_hash_sha256_state sha;
  crypto_hash_sha256_init(&sha);
  std::vector<uint8_t> buf(1 << 20);
  int64_t count = 0;
  FdReader in(fd, file);
  while (count <= size) {
    size_t got = 0;
    // Asks for one byte beyond the size. With a size of 10 and 10 bytes read, it asks for one
    // more: getting it makes the count 11, which proves the download too long without reading the
    // rest.
    const size_t want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(buf.size()), size + 1 - count));
    if (Error e = in.read(buf.data(), want, got)) return e;
    if (got == 0) break;
    // The extra byte is counted but not hashed.
    const size_t hashed = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(got), size - count));
    crypto_hash_sha256_update(&sha, buf.data(), hashed);
    count += static_cast<int64_t>(got);
  }
  if (count > size) {
    // A file that grew meanwhile has its true length at hand; a stream does not.
    if (regular && ::fstat(fd, &st) == 0 && st.st_size > size) count = st.st_size;
    return wrongSize(count);
  }
  if (count != size) return wrongSize(count);
  crypto_hash_sha256_final(&sha, digest);
  return ok();
}

class TempDir {
public:
  // Runs on every return from Apply. An empty path means no directory was made, so nothing is
  // removed.
  ~TempDir() {
    if (!path.empty()) removeAll(path);
  }
  std::string path;
};

}  // namespace

Error ParsePublicKey(std::string_view text, PublicKey& key) {
  if (!decodeBase64(trimSpace(text), key.data(), key.size())) return fail("invalid update public key");
  return ok();
}

Error Verify(const PublicKey& key, const uint8_t* digest, std::string_view signature) {
  uint8_t sig[crypto_sign_BYTES];
  if (!decodeBase64(signature, sig, sizeof sig)) return fail(kNotSigned);
  // The signature covers the SHA-256 digest, not the file's bytes, so the signing side has to sign
  // the digest too.
  if (crypto_sign_verify_detached(sig, digest, crypto_hash_sha256_BYTES, key.data()) != 0) return fail(kNotSigned);
  return ok();
}

// Moves the app aside, moves the new bundle in, then deletes the old one. If the second move fails
// the first is undone. Passing renameFn lets a caller make a move fail; null means the system's
// rename.
Error swapBundle(const std::string& dir, const std::string& app, RenameFn renameFn) {
  if (!renameFn) renameFn = &::rename;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return sysError("open", dir, errno);
  std::vector<std::string> names;
  // readdir returns null at the end and on an error alike; only errno tells them apart, so it has
  // to start at 0.
  errno = 0;
  while (dirent* ent = ::readdir(d)) {
    std::string n = ent->d_name;
    if (n != "." && n != "..") names.push_back(std::move(n));
  }
  // Saved at once, because closedir may overwrite errno.
  int listErr = errno;
  ::closedir(d);
  if (listErr) return sysError("readdirent", dir, listErr);
  if (names.size() != 1 || names[0].size() < 4 || names[0].compare(names[0].size() - 4, 4, ".app") != 0)
    return fail("the update holds no app bundle");

  // A hidden name in the app's own directory, so the move stays on one file system. For "X.app" in
  // process 42 it is ".X.app.old-42".
  const std::string old = joinPath(dirPart(app), "." + basePart(app) + ".old-" + std::to_string(::getpid()));
  if (renameFn(app.c_str(), old.c_str()) != 0) return linkError("rename", app, old, errno);
  const std::string built = dir + "/" + names[0];
  if (renameFn(built.c_str(), app.c_str()) != 0) {
    // Built before the move back, which would overwrite errno.
    Error failed = linkError("rename", built, app, errno);
    if (renameFn(old.c_str(), app.c_str()) != 0) {
      // The user must be told where the working bundle is now.
      Error back = linkError("rename", old, app, errno);
      return fail(failed.text + "; moving the old app back failed too, it is at " + old + " (" + back.text + ")");
    }
    return failed;
  }
  // The old bundle goes only once the new one is in place; until then it is the way back.
  removeAll(old);
  return ok();
}

Error Apply(const std::string& app, const std::string& file, bool delta, int64_t size, std::string_view signature,
            std::string_view key, const std::string& from, const std::string& version) {
  if (sodium_init() < 0) return fail("cannot initialise the crypto library");
  PublicKey publicKey{};
  if (Error e = ParsePublicKey(key, publicKey)) return e;
  if (size < 1 || size > kMaxDownload) return fail("invalid size " + std::to_string(size));

  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return sysError("open", file, errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};

  uint8_t digest[crypto_hash_sha256_BYTES];
  if (Error e = hashDownload(fd, file, size, digest)) return e;
  // Nothing in the download is unpacked, and nothing is written to disk, before this has passed.
  if (Error e = Verify(publicKey, digest, signature)) return e;

  const std::string parent = dirPart(app);
  const std::string prefix = "." + basePart(app) + ".update-";
  // Declared before the directory exists, so every later return cleans up, including a failed
  // extraction.
  TempDir tmp;
  for (int attempt = 0;; ++attempt) {
    std::string path = parent + "/" + prefix + randomSuffix();
    // mkdir fails if the name exists, so success means the directory is new. A taken name is tried
    // again with another number; any other error ends the loop at once.
    if (::mkdir(path.c_str(), 0700) == 0) {
      tmp.path = path;
      break;
    }
    if (errno != EEXIST || attempt >= 10000)
      return fail("cannot write next to the app: " + sysError("mkdirtemp", parent + "/" + prefix + "*", errno).text);
  }

  // A directory of its own for the bundle, since swapBundle insists on finding exactly one entry
  // there.
  const std::string built = tmp.path + "/app";
  if (::mkdir(built.c_str(), 0755) != 0) return sysError("mkdir", built, errno);
  if (delta) {
    FdReaderAt reader(fd, file);
    // The installed app is the base the delta is applied to, so it is read here and stays in place
    // until the swap.
    if (Error e = ApplyDelta(reader, size, from, version, app, built + "/" + basePart(app))) return e;
  } else {
    // Hashing left the descriptor at the end of the file, and the archive is read in sequence from
    // the start.
    if (::lseek(fd, 0, SEEK_SET) < 0) return sysError("seek", file, errno);
    FdReader reader(fd, file);
    if (Error e = ExtractArchive(reader, built)) return e;
  }
  return swapBundle(built, app);
}

}  // namespace vantrell
