// Writes a few valid inputs for each fuzz target to start from.
#include <cstdio>
#include <string>

#include "fixtures.h"

using namespace fixture;

namespace {
// Replaces an existing seed; a file that cannot be opened is skipped silently.
void put(const std::string& dir, const std::string& name, const Bytes& data) {
  makeDirs(dir);
  if (FILE* f = std::fopen((dir + "/" + name).c_str(), "wb")) {
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
  }
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string root = argv[1];
  // One entry of each kind, so the index and the blobs are both filled.
  DeltaFile d;
  d.dir("C");
  d.link("C/l", "x");
  d.added("C/n", "new file");
  d.patched("C/p", "C/p", "old bytes", "new bytes!");
  d.kept("C/k", "C/k", "same");
  put(root + "/delta_index", "delta", d.build());
  // A bare index without magic or compression, for the target's direct call to the JSON reader.
  put(root + "/delta_index", "json", R"({"from":"1","version":"2","entries":[{"path":"a","dir":true,"x":[{}]}]})");

  const Bytes old = "0123456789abcdef";
  Bytes p = makePatch(old, "0123456789ABCDEF+tail");
  put(root + "/patch", "patch", Bytes("\x00\x02", 2) + static_cast<char>(old.size()) + old + p);
  // Size 0x0001 stands for 16 bytes, matching 4 + 2 + 3 + 7 from the triples. The old file is
  // empty, and the first seek moves its position from 4 back to 1.
  put(root + "/patch", "seek", Bytes("\x00\x01", 2) + '\x00' + patch({{4, 2, -3}, {3, 7, 0}}, "abcdefg", "xyzxyzxyz"));

  // The last two names exceed 100 bytes, one taking the GNU form and the other pax records for
  // both name and link target.
  std::vector<TarEntry> entries = {{"K.app/", '5'},
                                   {"K.app/f", '0', 0644, "content"},
                                   {"K.app/l", '2', 0777, "", "f"},
                                   {"K.app/" + std::string(120, 'n'), '0', 0644, "gnu"},
                                   {"K.app/" + std::string(120, 'p'), '0', 0644, "pax", std::string(105, 'q'), true}};
  put(root + "/tar", "tar", "\x00" + tar(entries));
  // The leading 1 makes the target read through its gzip inflater.
  put(root + "/tar", "gz", "\x01" + tarGz(entries));
  return 0;
}
