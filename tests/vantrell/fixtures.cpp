/*
 * Builds the inputs an installer reads, byte by byte, and runs the built binary on them. File
 * contents and patches are deflated one at a time into a shared blob area while a JSON index
 * records their sizes, so the two have to grow in the same order. Archives are written as tar
 * blocks and then wrapped in gzip. An install test puts a bundle and a download in one temporary
 * folder, signs the download, spawns the program and gets its exit status and output back through
 * files.
 */
#include "fixtures.h"

#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <dirent.h>
#include <fcntl.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

// POSIX leaves this declaration to the program; run hands it on, so the child sees the test's
// environment.
extern char** environ;

namespace fixture {

namespace {

// windowBits picks the wrapper as well as the window: -15 gives bare deflate data with no header
// or checksum, 31 (15 + 16) gives a gzip member.
Bytes compress(const Bytes& data, int level, int windowBits) {
  z_stream zs{};
  if (deflateInit2(&zs, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  // deflateBound covers the worst case for a single Z_FINISH call, which is why one deflate call
  // is enough and anything but Z_STREAM_END is an error.
  Bytes out(deflateBound(&zs, data.size()) + 64, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  if (deflate(&zs, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// Writes width - 1 zero-padded octal digits and leaves the last byte as the block's NUL: mode 0644
// in a width of 8 becomes "0000644". The value must fit those digits, because only the leading
// ones are copied.
void octal(char* field, size_t width, uint64_t v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*llo", static_cast<int>(width - 1), static_cast<unsigned long long>(v));
  std::memcpy(field, buf, width - 1);
}

// Fills one 512-byte ustar header. The checksum covers the whole block, so every other field has
// to be in place before it is summed. A name of exactly 100 bytes fills its field with no NUL,
// which the format allows.
std::string block(const TarEntry& e, const std::string& name, const std::string& link, char type, uint64_t size) {
  std::string b(512, '\0');
  std::memcpy(b.data(), name.data(), std::min<size_t>(name.size(), 100));
  octal(&b[100], 8, e.mode);
  octal(&b[108], 8, 0);
  octal(&b[116], 8, 0);
  octal(&b[124], 12, size);
  octal(&b[136], 12, 1700000000);
  b[156] = type;
  std::memcpy(&b[157], link.data(), std::min<size_t>(link.size(), 100));
  // The literal is split so that the NUL and the version digits "00" are not read as one octal
  // escape.
  std::memcpy(&b[257], "ustar\0" "00", 8);
  // The checksum is defined with its own field counted as eight spaces, so they go in before the
  // sum.
  std::memset(&b[148], ' ', 8);
  unsigned sum = 0;
  for (unsigned char c : b) sum += c;
  // Six digits are always enough, as 512 * 255 is 377000 in octal. snprintf puts the NUL at byte
  // 154 and the space after it completes the field.
  std::snprintf(&b[148], 8, "%06o", sum);
  b[155] = ' ';
  return b;
}

// The outer remainder turns a full 512 into 0, so aligned output gets no extra block; 700 bytes
// get 324 more.
void pad(std::string& out) { out.append((512 - out.size() % 512) % 512, '\0'); }

std::string paxRecord(const std::string& key, const std::string& value) {
  std::string body = " " + key + "=" + value + "\n";
  // The length at the front counts its own digits, so it is searched upwards until it agrees with
  // itself. With key "path" and a 120-byte value the body is 127 bytes: 128 and 129 fail, and 130
  // fits as 3 + 127.
  size_t len = body.size() + 1;
  while (std::to_string(len).size() + body.size() != len) ++len;
  return std::to_string(len) + body;
}

}  // namespace

Bytes deflateRaw(const Bytes& data, int level) { return compress(data, level, -15); }
Bytes gzip(const Bytes& data, int level) { return compress(data, level, 31); }

// Seven bits per byte, lowest first, with the high bit set while more follow: 300 becomes AC 02.
// Zero still takes one byte.
std::string uvarint(uint64_t v) {
  std::string out;
  while (v >= 0x80) {
    out += static_cast<char>((v & 0x7F) | 0x80);
    v >>= 7;
  }
  out += static_cast<char>(v);
  return out;
}

std::string sha256Hex(const Bytes& data) {
  unsigned char d[32];
  crypto_hash_sha256(d, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  char hex[65];
  sodium_bin2hex(hex, sizeof hex, d, sizeof d);
  return hex;
}

std::string base64(const Bytes& data) {
  // The encoded length includes the terminating NUL, which the resize below drops.
  std::string out(sodium_base64_ENCODED_LEN(data.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

KeyPair::KeyPair() {
  // sodium_init returns 1 when it has already run, so only a negative result is a failure and many
  // key pairs can be made in one process.
  if (sodium_init() < 0) throw std::runtime_error("sodium_init");
  crypto_sign_keypair(pk, sk);
}

std::string KeyPair::publicKey() const { return base64(Bytes(reinterpret_cast<const char*>(pk), 32)); }

std::string KeyPair::sign(const Bytes& data) const {
  unsigned char d[32];
  // The signed message is the 32 raw digest bytes, not their hex form.
  crypto_hash_sha256(d, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  return signRaw(Bytes(reinterpret_cast<const char*>(d), 32));
}

std::string KeyPair::signRaw(const Bytes& data) const {
  unsigned char sig[64];
  crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(data.data()), data.size(), sk);
  return base64(Bytes(reinterpret_cast<const char*>(sig), 64));
}

// Layout: triple count, compressed control length, compressed diff length, then the three streams.
// No length is stored for extra, which runs to the end. Nothing here compares diff and extra with
// the triples, so a test can make them disagree.
Bytes patch(const std::vector<Triple>& triples, const Bytes& diff, const Bytes& extra) {
  std::string ctrl;
  for (const Triple& t : triples) {
    ctrl += uvarint(t.add);
    ctrl += uvarint(t.copy);
    // Zigzag keeps small seeks short in either direction: 3 becomes 6 and -3 becomes 5. Adding one
    // before negating keeps the lowest int64_t from overflowing.
    uint64_t zig = t.seek >= 0 ? uint64_t(t.seek) * 2 : uint64_t(-(t.seek + 1)) * 2 + 1;
    ctrl += uvarint(zig);
  }
  Bytes c = deflateRaw(ctrl), d = deflateRaw(diff), e = deflateRaw(extra);
  return uvarint(triples.size()) + uvarint(c.size()) + uvarint(d.size()) + c + d + e;
}

Bytes makePatch(const Bytes& old, const Bytes& neu) {
  size_t common = std::min(old.size(), neu.size());
  Bytes diff(common, '\0');
  // The difference wraps modulo 256, so adding it to the old byte gives the new one: 'a' to 'A' is
  // stored as E0. If neu is shorter, the copy count is 0 and the old tail goes unused.
  for (size_t i = 0; i < common; ++i) diff[i] = static_cast<char>(neu[i] - old[i]);
  return patch({{common, neu.size() - common, 0}}, diff, neu.substr(common));
}

void DeltaFile::dir(const std::string& path) { entries.push_back({{"path", path}, {"dir", true}}); }

void DeltaFile::link(const std::string& path, const std::string& target) {
  entries.push_back({{"path", path}, {"link", target}});
}

// The index stores the compressed size but no offset, so a blob's place follows only from the
// sizes before it. The entry and its blob must therefore be appended together.
void DeltaFile::added(const std::string& path, const Bytes& content, uint32_t mode) {
  Bytes blob = deflateRaw(content);
  entries.push_back({{"path", path}, {"mode", mode}, {"size", content.size()}, {"sha256", sha256Hex(content)},
                     {"data", blob.size()}});
  blobs += blob;
}

// Ships no blob: the entry names the old path, and content serves only for the expected size and
// digest.
void DeltaFile::kept(const std::string& path, const std::string& from, const Bytes& content, uint32_t mode) {
  entries.push_back(
      {{"path", path}, {"mode", mode}, {"size", content.size()}, {"sha256", sha256Hex(content)}, {"from", from}});
}

void DeltaFile::patched(const std::string& path, const std::string& from, const Bytes& old, const Bytes& neu,
                        uint32_t mode) {
  Bytes blob = makePatch(old, neu);
  // size and sha256 describe the finished file, while data is the length of the patch blob.
  entries.push_back({{"path", path}, {"mode", mode}, {"size", neu.size()}, {"sha256", sha256Hex(neu)},
                     {"from", from}, {"data", blob.size()}});
  blobs += blob;
}

Bytes DeltaFile::build() const {
  nlohmann::ordered_json index = {{"from", from}, {"version", version}, {"entries", entries}};
  return withIndex(index.dump(), blobs);
}

// A plain magic line, the compressed index length, the index, then the blobs to the end. The JSON
// is not parsed here, so a malformed index can be wrapped too.
Bytes DeltaFile::withIndex(const std::string& json, const Bytes& blobs) {
  Bytes z = deflateRaw(json);
  return "zolt delta 1\n" + uvarint(z.size()) + z + blobs;
}

Bytes tar(const std::vector<TarEntry>& entries) {
  std::string out;
  for (const TarEntry& e : entries) {
    std::string name = e.name, link = e.linkname;
    // A pax 'x' entry precedes the real header and carries records only for the values that exceed
    // 100 bytes.
    if (e.paxName && (name.size() > 100 || link.size() > 100)) {
      std::string records;
      if (name.size() > 100) records += paxRecord("path", name);
      if (link.size() > 100) records += paxRecord("linkpath", link);
      out += block(e, "PaxHeaders/long", "", 'x', records.size());
      out += records;
      pad(out);
    } else {
      if (name.size() > 100) {
        // The GNU form gives each long value an entry of its own, whose size includes the closing
        // NUL.
        out += block(e, "././@LongLink", "", 'L', name.size() + 1);
        out += name + '\0';
        pad(out);
      }
      if (link.size() > 100) {
        out += block(e, "././@LongLink", "", 'K', link.size() + 1);
        out += link + '\0';
        pad(out);
      }
    }
    // The real header holds just the first 100 bytes; the entry written before it supplies the
    // full value.
    out += block(e, name.substr(0, 100), link.substr(0, 100), e.type, e.content.size());
    out += e.content;
    pad(out);
  }
  // Two zero blocks mark the end of a tar archive.
  out.append(1024, '\0');
  return out;
}

Bytes tarGz(const std::vector<TarEntry>& entries) { return gzip(tar(entries)); }

TempDir::TempDir() {
  // mkdtemp replaces the X's in place, so this has to be a writable array.
  char tmpl[] = "/tmp/vantrell-test-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
  path_ = tmpl;
  // mkdtemp creates the folder with mode 0700; this lets a child running as another user enter it.
  chmod(path_.c_str(), 0755);
}

TempDir::~TempDir() {
  // Permissions come back first, since rm cannot empty a folder it may not write to. A failed
  // cleanup is ignored, as a destructor should not throw.
  std::string cmd = "chmod -R u+rwx '" + path_ + "' 2>/dev/null; rm -rf '" + path_ + "'";
  if (std::system(cmd.c_str()) != 0) {
  }
}

// The path needs a slash, because everything before the last one is created as the parent. The
// closing chmod sets the exact mode, which open would filter through the umask and would not apply
// to an existing file.
void writeFile(const std::string& path, const Bytes& data, unsigned mode) {
  makeDirs(path.substr(0, path.rfind('/')));
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
  if (fd < 0) throw std::runtime_error("open " + path);
  if (::write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size())) throw std::runtime_error("write");
  ::close(fd);
  ::chmod(path.c_str(), mode);
}

// A file that cannot be opened reads as empty and raises no error.
Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Makes each prefix in turn, "/a" and then "/a/b", starting at 1 to skip a leading slash. mkdir's
// result is ignored because existing folders are normal; a real failure shows up when the path is
// next used.
void makeDirs(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i)
    if (i == path.size() || path[i] == '/') ::mkdir(path.substr(0, i).c_str(), 0755);
}

void makeLink(const std::string& target, const std::string& path) {
  makeDirs(path.substr(0, path.rfind('/')));
  if (::symlink(target.c_str(), path.c_str()) != 0) throw std::runtime_error("symlink " + path);
}

// A folder that cannot be opened gives an empty list. Names are sorted because readdir promises no
// order.
std::vector<std::string> listDir(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* d = opendir(path.c_str())) {
    while (dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

namespace {
void walk(const std::string& root, const std::string& rel, std::map<std::string, std::string>& out) {
  for (const std::string& name : listDir(rel.empty() ? root : root + "/" + rel)) {
    std::string r = rel.empty() ? name : rel + "/" + name;
    std::string full = root + "/" + r;
    struct stat st {};
    // lstat describes a link itself, so links are recorded and never entered, and a link loop
    // cannot trap the walk. If the call fails, the zeroed st falls through to "special".
    lstat(full.c_str(), &st);
    if (S_ISLNK(st.st_mode)) {
      char buf[4096];
      // readlink adds no NUL, so the returned count sets the length.
      ssize_t n = readlink(full.c_str(), buf, sizeof buf);
      out[r] = "link " + std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
    } else if (S_ISDIR(st.st_mode)) {
      out[r] = "dir";
      walk(root, r, out);
    } else if (S_ISREG(st.st_mode)) {
      char mode[8];
      std::snprintf(mode, sizeof mode, "%03o", st.st_mode & 0777);
      out[r] = std::string("file ") + mode + " " + sha256Hex(readFile(full));
    } else {
      out[r] = "special";
    }
  }
}
}  // namespace

std::map<std::string, std::string> snapshot(const std::string& root) {
  std::map<std::string, std::string> out;
  walk(root, "", out);
  return out;
}

Result run(const std::vector<std::string>& args, const std::vector<std::string>& prefix) {
  TempDir io;
  std::vector<std::string> all = prefix;
  all.push_back(VANTRELL_BIN);
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers refer into the strings of all, which must not change until the spawn is done.
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // With files in place of pipes, the child cannot block on a full pipe while waitpid waits for
  // it. They sit in a folder of their own, away from the one Install::clean looks at.
  std::string outPath = io / "out", errPath = io / "err";
  posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid;
  // argv[0] is the first prefix word if there is one, looked up on PATH; that program then has to
  // start the binary.
  if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) throw std::runtime_error("spawn");
  posix_spawn_file_actions_destroy(&fa);
  int status = 0;
  waitpid(pid, &status, 0);
  Result r;
  // Death by a signal is reported as a shell does it: signal 9 gives 137.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = readFile(outPath);
  r.err = readFile(errPath);
  return r;
}

void Install::bundle(const std::map<std::string, Bytes>& files) {
  makeDirs(app);
  for (const auto& [rel, content] : files) writeFile(app + "/" + rel, content);
}

// Also writes content to the download path, so size and signature match what is on disk. A later
// call replaces that download, so run the arguments before building others.
std::vector<std::string> Install::args(const Bytes& content, bool delta, const std::string& from,
                                       const std::string& version) const {
  writeFile(file, content);
  return {"-app",  app, "-file", file, delta ? "-delta" : "-archive", "-size", std::to_string(content.size()),
          "-signature", keys.sign(content), "-key", keys.publicKey(), "-from", from, "-version", version};
}

Result Install::install(const Bytes& content, bool delta, const std::string& from, const std::string& version) const {
  return run(args(content, delta, from, version));
}

// Neither name has to exist; only an additional one makes this false.
bool Install::clean() const {
  for (const std::string& name : listDir(dir.path()))
    if (name != "Kirro.app" && name != "update.bin") return false;
  return true;
}

}  // namespace fixture
