// Delta updates, applied by the installer binary to a generated bundle.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "fixtures.h"
#include "update/delta.h"

using namespace fixture;

namespace {

// 25 bytes, shared by the old bundle and by the hashes and sizes the deltas claim for it.
const Bytes kOld = "old content of the binary";

// Besides two ordinary files, the bundle holds what a delta's "from" may run into: a link that
// stays inside, a link that leads out and a named pipe. The links and the pipe come after
// bundle(), which makes the Contents folder they are put in.
void oldBundle(Install& in) {
  in.bundle({{"Contents/MacOS/Kirro", kOld}, {"Contents/Info.plist", "plist"}});
  makeLink("MacOS/Kirro", in.app + "/Contents/Current");
  makeLink("/etc/passwd", in.app + "/Contents/Outside");
  ::mkfifo((in.app + "/Contents/fifo").c_str(), 0644);
}


// Writes the index as text, so a test can hold entries that break the rules. The entries are
// pasted in unescaped, with their own commas between them. The default versions are the ones the
// install is run with unless a case gives another "from".
std::string index(const std::string& entries, const std::string& from = "1.0", const std::string& version = "1.1") {
  return R"({"from":")" + from + R"(","version":")" + version + R"(","entries":[)" + entries + "]}";
}

TEST(VantrellDelta, BuildsFilesLinksAndFolders) {
  Install in;
  oldBundle(in);
  DeltaFile d;
  d.dir("Contents");
  // The mode given is 0 and the file ends up with 200, because the owner's write bit is added.
  d.kept("Contents/Copy", "Contents/Current", kOld, 0);  // followed through a link inside the bundle
  d.link("Contents/Sibling", "Copy");
  // Climbing is allowed as long as the target stays inside: from Contents, ".." is the top of the
  // bundle, and the rest leads back down.
  d.link("Contents/Up", "../Contents/Copy");
  d.added("Contents/Deep/Er/New", "made on the way");  // parents made as needed
  Result r = in.install(d.build(), true);
  ASSERT_EQ(r.status, 0) << r.err;
  auto tree = snapshot(in.app);
  EXPECT_EQ(tree["Contents/Copy"], "file 200 " + sha256Hex(kOld));
  EXPECT_EQ(tree["Contents/Sibling"], "link Copy");
  EXPECT_EQ(tree["Contents/Up"], "link ../Contents/Copy");
  EXPECT_EQ(tree["Contents/Deep/Er/New"], "file 644 " + sha256Hex("made on the way"));
  EXPECT_TRUE(in.clean());
}

// Nothing follows the index here, as neither folders nor links have data. The link's target x does
// not exist, which is no error. The old files are not named in the index, so they are gone
// afterwards.
TEST(VantrellDelta, AnIndexOfFoldersAndLinksOnlyIsValid) {
  Install in;
  oldBundle(in);
  Result r = in.install(DeltaFile::withIndex(index(R"({"path":"A","dir":true},{"path":"A/l","link":"x"})")), true);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(snapshot(in.app), (std::map<std::string, std::string>{{"A", "dir"}, {"A/l", "link x"}}));
}

// JSON permits spaces after the last brace, so padding changes the length and nothing else. The
// limit applies to the unpacked index: a run of spaces deflates to a small part of that, so the
// download itself stays far below it. An empty list of entries is valid and leaves an empty
// bundle.
TEST(VantrellDelta, TheIndexMayFillSixteenMebibytesButNoMore) {
  const std::string json = index("");
  for (size_t total : {vantrell::kMaxIndex, vantrell::kMaxIndex + 1}) {
    Install in;
    oldBundle(in);
    Result r = in.install(DeltaFile::withIndex(json + std::string(total - json.size(), ' ')), true);
    if (total == vantrell::kMaxIndex) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_TRUE(snapshot(in.app).empty());
    } else {
      EXPECT_EQ(r.err, "vantrell: damaged delta update\n");
    }
    EXPECT_TRUE(in.clean());
  }
}

// The delta is a function, so its bytes are built only when the case runs. The from field is the
// version the installer is told the app has, and by default it agrees with index().
struct Failure {
  std::string name;
  std::function<Bytes()> delta;
  std::string err;
  std::string from = "1.0";
};

TEST(VantrellDelta, FailuresLeaveTheBundleAsItWas) {
  const std::string sha = sha256Hex(kOld);
  const std::string size = std::to_string(kOld.size());
  // The inner function is called long after this one has returned, so it captures by copy; a
  // reference to entries would be dangling by then.
  auto idx = [](const std::string& entries) { return [=] { return DeltaFile::withIndex(index(entries)); }; };
  // One entry with both "from" and "data", which makes the data a patch to the old binary. The
  // hash and size are given apart from the patch, so a case can get one of them wrong and leave
  // the other right.
  auto withPatch = [&](const Bytes& patchBlob, const std::string& wantSha, size_t wantSize) {
    return [=] {
      return DeltaFile::withIndex(index(R"({"path":"K","size":)" + std::to_string(wantSize) + R"(,"sha256":")" +
                                        wantSha + R"(","from":"Contents/MacOS/Kirro","data":)" +
                                        std::to_string(patchBlob.size()) + "}"),
                                  patchBlob);
    };
  };
  // The first line of a delta has 13 bytes, so 12 are one too few to tell. After it come the index
  // length, the deflated index and the data. A length of ten 0xff bytes and a 0x01 does not fit in
  // 64 bits. The patch that makes too much comes with the right hash for its 29 bytes, so only the
  // size of 25 gives it away. Where a damaged entry and an outside link meet, the damage is
  // reported.
  std::vector<Failure> cases = {
      {"12 bytes", [] { return Bytes("zolt delta 1"); }, "not a delta update"},
      {"wrong magic", [] { return Bytes("zolt delta 2\n") + uvarint(1) + "x"; }, "not a delta update"},
      {"index length past the end", [] { return Bytes("zolt delta 1\n") + uvarint(5) + "abcd"; },
       "damaged delta update"},
      {"index length overflows", [] { return Bytes("zolt delta 1\n") + Bytes(10, '\xff') + "\x01"; },
       "damaged delta update"},
      {"index not deflate", [] { return Bytes("zolt delta 1\n") + uvarint(4) + "\xff\xff\xff\xff"; },
       "damaged delta update"},
      {"index truncated",
       [] {
         Bytes z = deflateRaw(index(""));
         // The stated length is cut along with the data, so the length check passes and the
         // failure comes from the deflate stream ending early.
         return Bytes("zolt delta 1\n") + uvarint(z.size() - 2) + z.substr(0, z.size() - 2);
       },
       "damaged delta update"},
      {"index not json", [] { return DeltaFile::withIndex("{\"from\":"); }, "damaged delta update"},
      {"other versions", idx(""), "the delta updates 1.0 to 1.1, not 0.9 to 1.1", "0.9"},
      {"same path twice", idx(R"({"path":"A","dir":true},{"path":"A","dir":true})"), "damaged delta update"},
      {"path not clean", idx(R"({"path":"A//B","dir":true})"), "damaged delta update"},
      {"path dot", idx(R"({"path":".","dir":true})"), "damaged delta update"},
      {"path climbs", idx(R"({"path":"../A","dir":true})"), "damaged delta update"},
      {"path absolute", idx(R"({"path":"/A","dir":true})"), "damaged delta update"},
      {"new file without data", idx(R"({"path":"A","size":0})"), "damaged delta update"},
      {"negative size", idx(R"({"path":"A","from":"B","size":-1})"), "damaged delta update"},
      {"folder and link", idx(R"({"path":"A","dir":true,"link":"b"})"), "damaged delta update"},
      {"folder with size", idx(R"({"path":"A","dir":true,"size":1})"), "damaged delta update"},
      {"link with from", idx(R"({"path":"A","link":"b","from":"b"})"), "damaged delta update"},
      {"from climbs", idx(R"({"path":"A","from":"../b"})"), "damaged delta update"},
      {"blob past the end", idx(R"({"path":"A","from":"b","data":1})"), "damaged delta update"},
      {"one byte left over", [] { return DeltaFile::withIndex(index(R"({"path":"A","dir":true})"), "x"); },
       "damaged delta update"},
      {"link two folders up", idx(R"({"path":"Contents/l","link":"../../x"})"),
       "delta update link \"Contents/l\" points outside the app"},
      {"absolute link", idx(R"({"path":"l","link":"/Applications/Kirro.app"})"),
       "delta update link \"l\" points outside the app"},
      {"damaged entry before an outside link", idx(R"({"path":"A"},{"path":"l","link":"/x"})"),
       "damaged delta update"},
      {"sha in capitals",
       [&] {
         DeltaFile d;
         d.kept("K", "Contents/MacOS/Kirro", kOld);
         // The digits are the right ones in the wrong case: hashes are compared as text and have
         // to be in small letters.
         d.entries[0]["sha256"] = [&] {
           std::string s = sha;
           for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
           return s;
         }();
         return d.build();
       },
       "the delta update made K wrong"},
      {"file too short",
       [&] {
         DeltaFile d;
         d.kept("K", "Contents/MacOS/Kirro", kOld);
         // Claims 26 bytes for a file of 25, with the hash still right.
         d.entries[0]["size"] = kOld.size() + 1;
         return d.build();
       },
       "the delta update made K wrong"},
      {"file too long",
       [&] {
         DeltaFile d;
         d.added("Dir/N", "twelve bytes");
         // Claims 11 bytes for content of 12. The file lies in a folder that had to be made for
         // it, and that must go as well.
         d.entries[0]["size"] = 11;
         return d.build();
       },
       "the delta update made Dir/N wrong"},
      {"patch damaged", withPatch("\x05", sha, kOld.size()), "the delta update made K wrong"},
      {"patch makes too much", withPatch(makePatch(kOld, kOld + "more"), sha256Hex(kOld + "more"), kOld.size()),
       "the delta update made K wrong"},
      {"from a folder", idx(R"({"path":"K","from":"Contents","sha256":"x"})"), "Contents is not a file"},
      {"from a pipe", idx(R"({"path":"K","from":"Contents/fifo","sha256":"x"})"), "Contents/fifo is not a file"},
      {"from a link leaving the bundle", idx(R"({"path":"K","from":"Contents/Outside","sha256":"x"})"),
       "openat Contents/Outside: path escapes from parent"},
      {"from a missing file", idx(R"({"path":"K","from":"Contents/None","sha256":"x"})"),
       "openat Contents/None: no such file or directory"},
      {"corrupt new content",
       [] {
         // The low three bits of the first byte announce a last block of type 3, which deflate
         // does not define, so the stream is refused after one byte. Without "from" the data is
         // new content, and its error is passed on as it is, while a broken patch is reported as a
         // wrong result.
         Bytes blob = "\xff\xff\xff";
         return DeltaFile::withIndex(
             index(R"({"path":"N","size":3,"sha256":"x","data":)" + std::to_string(blob.size()) + "}"), blob);
       },
       "flate: corrupt input before offset 1"},
      // Links made earlier in the delta that, followed one after the other,
      // would lead a later file out of the new bundle and next to the app.
      {"chain of links out of the bundle",
       [] {
         // Each target cleans to C itself when read as text, so none of the links is refused.
         // Followed for real, up is C, up2 the top of the new bundle and up3 already the folder
         // around it.
         DeltaFile d;
         d.dir("C");
         d.link("C/up", ".");
         d.link("C/up2", "up/..");
         d.link("C/up3", "up2/..");
         d.link("C/up4", "up3/..");
         d.link("C/up5", "up4/..");
         d.added("C/up5/evil", "escaped");
         return d.build();
       },
       "mkdirat C/up5: path escapes from parent"},
  };
  for (const Failure& c : cases) {
    Install in;
    oldBundle(in);
    auto before = snapshot(in.app);
    // c.from reaches only the command line. The index inside the delta keeps its own versions, and
    // that is how the "other versions" case gets its mismatch.
    Result r = in.install(c.delta(), true, c.from);
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.err, "vantrell: " + c.err + "\n") << c.name;
    EXPECT_EQ(snapshot(in.app), before) << c.name;
    EXPECT_TRUE(in.clean()) << c.name;
  }
}

TEST(VantrellDelta, ASocketInTheOldBundleIsNotAFile) {
  Install in;
  oldBundle(in);
  std::string path = in.app + "/Contents/sock";
  // The socket is needed only because binding it creates a file of that type in the bundle. Linux
  // refuses to open such a file, and the message must still be the same as for a folder or a pipe.
  int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The address has a fixed array for the path, which a long temporary folder could overrun. The
  // strict comparison leaves room for the closing NUL that is copied along.
  ASSERT_LT(path.size(), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  Result r = in.install(DeltaFile::withIndex(index(R"({"path":"K","from":"Contents/sock","sha256":"x"})")), true);
  ::close(s);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vantrell: Contents/sock is not a file\n");
  EXPECT_TRUE(in.clean());
}

}  // namespace
