// Full updates: gzip tar archives unpacked by the installer binary.
#include <gtest/gtest.h>

#include "fixtures.h"

using namespace fixture;

namespace {

// Installs the given entries as a full archive over a bundle that holds one file, "old", and
// returns what the app folder then contains. Since "old" is in none of the archives, a test that
// compares the whole map also proves that the former contents are gone. The checks in here are
// EXPECTs, so after a failed install the tree is still returned and the caller's comparisons run
// too.
std::map<std::string, std::string> installed(const std::vector<TarEntry>& entries, Result* result = nullptr) {
  Install in;
  in.bundle({{"old", "old"}});
  Result r = in.install(tarGz(entries), false);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(in.clean());
  if (result) *result = r;
  return snapshot(in.app);
}

// The top folder K.app takes the place of the installed app, so the expected names start below it.
// Names are cleaned as text before anything is made: "x/../Info.plist" becomes "Info.plist" and no
// folder x appears. Mode 0400 comes out as 600 because the owner's write bit is added, 0400 | 0200
// = 0600. Link targets stay as written, "./Kirro" included.
TEST(VantrellArchive, NamesAreCleanedAndParentsMade) {
  auto tree = installed({
      {"./K.app//Contents/./MacOS/Kirro", '0', 0755, "bin"},  // file before its folders
      {"K.app/Contents/", '5'},                                 // folder listed later
      {"K.app/Contents/x/../Info.plist", '0', 0400, "plist"},
      {"K.app/Contents/Current", '2', 0777, "", "MacOS/Kirro"},
      {"K.app/Contents/MacOS/Here", '2', 0777, "", "./Kirro"},
  });
  EXPECT_EQ(tree, (std::map<std::string, std::string>{
                      {"Contents", "dir"},
                      {"Contents/Current", "link MacOS/Kirro"},
                      {"Contents/Info.plist", "file 600 " + sha256Hex("plist")},
                      {"Contents/MacOS", "dir"},
                      {"Contents/MacOS/Here", "link ./Kirro"},
                      {"Contents/MacOS/Kirro", "file 755 " + sha256Hex("bin")},
                  }));
}

TEST(VantrellArchive, ReadsLongNamesAndOldStyleEntries) {
  // The path has 6 + 120 + 1 + 90 = 217 bytes, more than the 100 byte name field of a tar header.
  // The link targets of 110 bytes below overrun the link field of 100 in the same way.
  const std::string deep = "K.app/" + std::string(120, 'd') + "/" + std::string(90, 'f');
  // Drops the six characters of "K.app/", as the snapshot's keys are relative to the app.
  const std::string deepRel = deep.substr(6);
  auto tree = installed({
      {deep, '0', 0644, "gnu"},
      {deep + "2", '0', 0644, "pax", "", true},
      {"K.app/l", '2', 0777, "", std::string(110, 'x'), true},
      {"K.app/m", '2', 0777, "", std::string(110, 'y')},
      {"K.app/plain", '\0', 0644, "v7"},  // NUL type flag: a regular file by the reader's convention
      {"K.app/plain.d/", '\0'},           // ... or a folder when the name ends in "/"
      {"K.app/same", '0', 0644, "first"},
      {"K.app/same", '0', 0644, "second"},  // a later entry replaces the file
  });
  // Indexing the map with a missing name gives an empty string, so an entry that was not installed
  // shows up as a mismatch here.
  EXPECT_EQ(tree[deepRel], "file 644 " + sha256Hex("gnu"));
  EXPECT_EQ(tree[deepRel + "2"], "file 644 " + sha256Hex("pax"));
  EXPECT_EQ(tree["l"], "link " + std::string(110, 'x'));
  EXPECT_EQ(tree["m"], "link " + std::string(110, 'y'));
  EXPECT_EQ(tree["plain"], "file 644 " + sha256Hex("v7"));
  EXPECT_EQ(tree["plain.d"], "dir");
  EXPECT_EQ(tree["same"], "file 644 " + sha256Hex("second"));
}

TEST(VantrellArchive, ConcatenatedGzipMembersAreOneArchive) {
  // Entry a fills one header block and one data block, 1024 bytes in all, so the cut at 700 falls
  // in the padding of its data. The reader has to carry a half-read tar block over from one gzip
  // member to the next.
  Bytes whole = tar({{"K.app/a", '0', 0644, "aaa"}, {"K.app/b", '0', 0644, Bytes(3000, 'b')}});
  Install in;
  in.bundle({{"old", "old"}});
  Result r = in.install(gzip(whole.substr(0, 700)) + gzip(whole.substr(700)), false);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(in.app + "/b"), Bytes(3000, 'b'));
}

TEST(VantrellArchive, FailuresLeaveTheBundleAsItWas) {
  // The err field leaves out the "vantrell: " prefix and the newline, which the loop below adds.
  struct Case {
    std::string name;
    Bytes archive;
    std::string err;
  };
  // A fixed seed makes the same noise on each run, and noise does not compress. That keeps
  // gzip(good) well over 2000 bytes, so the "gzip cut short" case really cuts the stream. With
  // 5000 equal bytes the whole archive would fit in the first 2000.
  Bytes noise(5000, '\0');
  uint64_t x = 88172645463325252ull;
  for (char& c : noise) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    c = static_cast<char>(x);
  }
  Bytes good = tar({{"K.app/a", '0', 0644, noise}});
  // Changing the name's first byte from K (75) to X (88) puts the header 13 off its stored
  // checksum.
  Bytes badSum = good;
  badSum[0] = 'X';
  // Each case pins one message, and some pin which check comes first: "/dev/x" is a device with a
  // bad name, and the name is reported. In the chain case each link looks harmless as text, since
  // "up/.." cleans to K.app itself. Followed for real, up is K.app, up2 the destination folder,
  // up3 the folder above it, and so on. The escape is caught when the parent folder of "evil" is
  // made.
  std::vector<Case> cases = {
      {"climbs out", tarGz({{"../K.app/x", '0'}}), "invalid path in update archive: \"../K.app/x\""},
      {"climbs out after cleaning", tarGz({{"K.app/../../x", '0'}}), "invalid path in update archive: \"K.app/../../x\""},
      {"absolute", tarGz({{"/K.app/x", '0'}}), "invalid path in update archive: \"/K.app/x\""},
      {"cleans to dot", tarGz({{"./", '5'}}), "invalid path in update archive: \"./\""},
      {"bad name before bad type", tarGz({{"/dev/x", '3'}}), "invalid path in update archive: \"/dev/x\""},
      {"quoted name", tarGz({{"K.app/\"a\"\n", '1'}}), "unsupported entry in update archive: \"K.app/\\\"a\\\"\\n\""},
      {"hard link", tarGz({{"K.app/h", '1', 0644, "", "K.app/a"}}), "unsupported entry in update archive: \"K.app/h\""},
      {"character device", tarGz({{"K.app/c", '3'}}), "unsupported entry in update archive: \"K.app/c\""},
      {"block device", tarGz({{"K.app/b", '4'}}), "unsupported entry in update archive: \"K.app/b\""},
      {"pipe", tarGz({{"K.app/p", '6'}}), "unsupported entry in update archive: \"K.app/p\""},
      {"contiguous file", tarGz({{"K.app/7", '7', 0644, "x"}}), "unsupported entry in update archive: \"K.app/7\""},
      {"GNU sparse file", tarGz({{"K.app/s", 'S'}}), "unsupported entry in update archive: \"K.app/s\""},
      {"global pax header", tarGz({{"pax_global_header", 'g', 0644, "8 a=bcd\n"}}),
       "unsupported entry in update archive: \"pax_global_header\""},
      {"pax sparse file",
       gzip([] {
         // A pax record begins with its own length, counting the digits, the space and the
         // newline: 3 + 16 + 1 + 1 + 1 = 22.
         Bytes rec = "22 GNU.sparse.major=1\n";
         // An 'x' header describes the entry after it, so the refusal names K.app/s although that
         // entry's own type is a regular file.
         Bytes t = tar({{"K.app/PaxHeaders/s", 'x', 0644, rec}, {"K.app/s", '0', 0644, "data"}});
         return t;
       }()),
       "unsupported entry in update archive: \"K.app/s\""},
      {"link three deep climbing four", tarGz({{"K.app/a/b/l", '2', 0777, "", "../../../../x"}}),
       "update archive link \"K.app/a/b/l\" points outside the app"},
      {"absolute link", tarGz({{"K.app/l", '2', 0777, "", "/etc"}}),
       "update archive link \"K.app/l\" points outside the app"},
      // Links that each stay inside but, followed in turn, lead out of the
      // destination folder: the later file must not be written beside the app.
      {"chain of links out",
       tarGz({{"K.app/", '5'},
              {"K.app/up", '2', 0777, "", "."},
              {"K.app/up2", '2', 0777, "", "up/.."},
              {"K.app/up3", '2', 0777, "", "up2/.."},
              {"K.app/up4", '2', 0777, "", "up3/.."},
              {"K.app/up5", '2', 0777, "", "up4/.."},
              {"K.app/up5/evil", '0', 0644, "escaped"}}),
       "mkdirat K.app/up5: path escapes from parent"},
      {"link at an existing name", tarGz({{"K.app/a", '0'}, {"K.app/a", '2', 0777, "", "b"}}),
       "symlink b K.app/a: file exists"},
      {"not gzip", good, "gzip: invalid header"},
      {"gzip cut short", gzip(good).substr(0, 2000), "unexpected EOF"},
      {"gzip checksum wrong",
       [&] {
         Bytes z = gzip(good);
         // A gzip member ends with a checksum of four bytes and a length of four. The sixth byte
         // from the end lies in the checksum, so the data itself unpacks well and the mismatch
         // shows only at the end of the stream.
         z[z.size() - 6] ^= 1;
         return z;
       }(),
       "gzip: invalid checksum"},
      {"tar checksum wrong", gzip(badSum), "archive/tar: invalid tar header"},
      {"tar cut inside a file", gzip(good.substr(0, 3000)), "unexpected EOF"},
      {"tar cut inside a header", gzip(good.substr(0, 100)), "unexpected EOF"},
      {"zero block then garbage", gzip(Bytes(512, '\0') + good), "archive/tar: invalid tar header"},
      {"empty archive", tarGz({}), "the update holds no app bundle"},
      {"garbage after a member", gzip(Bytes(0, '\0')) + "junk", "gzip: invalid header"},
  };
  for (const Case& c : cases) {
    Install in;
    in.bundle({{"Contents/MacOS/Kirro", "old binary"}});
    auto before = snapshot(in.app);
    Result r = in.install(c.archive, false);
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.err, "vantrell: " + c.err + "\n") << c.name;
    EXPECT_EQ(snapshot(in.app), before) << c.name;
    EXPECT_TRUE(in.clean()) << c.name;
  }
}

}  // namespace

namespace {

// Archives written by the system's tar in each of its formats install the
// same tree: long names, links, modes and folders.
TEST(VantrellArchive, InstallsWhatTheSystemTarWrites) {
  if (std::system("tar --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no tar on this system";
  TempDir src;
  // The full path has 15 + 121 + 1 + 80 = 217 bytes. It still fits ustar, which splits a name at a
  // slash into at most 155 and 100 bytes: here 136 and 80.
  const std::string longDir = std::string(60, 'd') + "/" + std::string(60, 'e');
  writeFile(src / ("K.app/Contents/" + longDir + "/" + std::string(80, 'f')), "deep", 0600);
  writeFile(src / "K.app/Contents/MacOS/Kirro", Bytes(100000, 'k'), 0755);
  makeLink("MacOS/Kirro", src / "K.app/Contents/Current");
  makeLink(longDir + "/" + std::string(80, 'f'), src / "K.app/Contents/LongLink");
  // The ustar round has to come last, because it deletes LongLink from the source that the rounds
  // share. The expected tree is read from the source inside the loop, so it follows that change.
  for (const char* format : {"gnu", "pax", "ustar"}) {
    // ustar has no room for a link target this long.
    if (std::string(format) == "ustar") std::remove((src / "K.app/Contents/LongLink").c_str());
    Install in;
    in.bundle({{"old", "old"}});
    std::string tarPath = in.dir / "made.tar.gz";
    // With -C the names in the archive start at K.app, which makes it the top folder the installer
    // looks for.
    std::string cmd = std::string("tar --format=") + format + " -C " + src.path() + " -czf " + tarPath + " K.app";
    if (std::system(cmd.c_str()) != 0) {
      ADD_FAILURE() << "tar failed for " << format;
      continue;
    }
    Bytes archive = readFile(tarPath);
    // The archive is in memory by now. Its file goes before the install, so that it is not among
    // what in.clean() finds beside the app.
    std::remove(tarPath.c_str());
    Result r = in.install(archive, false);
    EXPECT_EQ(r.status, 0) << format << ": " << r.err;
    EXPECT_EQ(snapshot(in.app), snapshot(src / "K.app")) << format;
    EXPECT_TRUE(in.clean()) << format;
  }
}

}  // namespace
