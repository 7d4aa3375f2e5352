// Test-only writers of the installer's inputs (signed files, delta updates,
// patches, gzip tar archives) and a runner for the built binary.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace fixture {

using Bytes = std::string;

Bytes deflateRaw(const Bytes& data, int level = 6);
Bytes gzip(const Bytes& data, int level = 6);
std::string uvarint(uint64_t v);
std::string sha256Hex(const Bytes& data);
std::string base64(const Bytes& data);

struct KeyPair {
  KeyPair();
  std::string publicKey() const;  // base64
  // Signs the SHA-256 digest of data, as the release tooling does.
  std::string sign(const Bytes& data) const;
  // Signs the bytes themselves (the wrong way).
  std::string signRaw(const Bytes& data) const;
  unsigned char pk[32];
  unsigned char sk[64];
};

// One control triple of a patch.
struct Triple {
  uint64_t add;
  uint64_t copy;
  int64_t seek;
};
Bytes patch(const std::vector<Triple>& triples, const Bytes& diff, const Bytes& extra);
// A patch that turns old into neu: add over the common length, copy the rest.
Bytes makePatch(const Bytes& old, const Bytes& neu);

struct DeltaFile {
  std::string from = "1.0";
  std::string version = "1.1";
  nlohmann::ordered_json entries = nlohmann::ordered_json::array();
  Bytes blobs;

  void dir(const std::string& path);
  void link(const std::string& path, const std::string& target);
  // A new file shipped compressed.
  void added(const std::string& path, const Bytes& content, uint32_t mode = 0644);
  // A file copied from the old bundle.
  void kept(const std::string& path, const std::string& from, const Bytes& content, uint32_t mode = 0644);
  void patched(const std::string& path, const std::string& from, const Bytes& old, const Bytes& neu,
               uint32_t mode = 0644);
  Bytes build() const;
  // The file around any index text, with the given blobs.
  static Bytes withIndex(const std::string& json, const Bytes& blobs = {});
};

struct TarEntry {
  TarEntry(std::string n, char t = '0', uint32_t m = 0644, Bytes c = {}, std::string l = {}, bool pax = false)
      : name(std::move(n)), type(t), mode(m), content(std::move(c)), linkname(std::move(l)), paxName(pax) {}
  std::string name;
  char type = '0';
  uint32_t mode = 0644;
  Bytes content;
  std::string linkname;
  bool paxName = false;  // long names as pax records, else GNU 'L'
};
Bytes tar(const std::vector<TarEntry>& entries);
Bytes tarGz(const std::vector<TarEntry>& entries);

// A temporary folder removed at the end of the test.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

private:
  std::string path_;
};

void writeFile(const std::string& path, const Bytes& data, unsigned mode = 0644);
Bytes readFile(const std::string& path);
void makeDirs(const std::string& path);
void makeLink(const std::string& target, const std::string& path);
// Every entry beneath root: folders, links with their targets, files with
// their mode and content digest.
std::map<std::string, std::string> snapshot(const std::string& root);
std::vector<std::string> listDir(const std::string& path);

struct Result {
  int status = -1;
  std::string err;
  std::string out;
};
// Runs the built installer with args; prefix (e.g. setpriv ...) goes before it.
Result run(const std::vector<std::string>& args, const std::vector<std::string>& prefix = {});

// A bundle next to a download, and the command line that installs it.
struct Install {
  TempDir dir;
  std::string app = dir / "Kirro.app";
  std::string file = dir / "update.bin";
  KeyPair keys;

  void bundle(const std::map<std::string, Bytes>& files);
  std::vector<std::string> args(const Bytes& content, bool delta, const std::string& from = "1.0",
                                const std::string& version = "1.1") const;
  Result install(const Bytes& content, bool delta, const std::string& from = "1.0",
                 const std::string& version = "1.1") const;
  // Nothing but the bundle (no temporary or ".old-" folder) beside it.
  bool clean() const;
};

}  // namespace fixture
