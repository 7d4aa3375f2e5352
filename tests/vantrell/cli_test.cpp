// The installer's command line, its checks of the download and the bundle
// swap, run as a separate process the way the update client runs it.
#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

#include "fixtures.h"

using namespace fixture;

namespace {

// Printed alone, with status 2, when the flags could be read but their values do not make a
// complete request. A command line that cannot be read gets its own message and the flag list
// instead.
const char* const kUsage =
    "vantrell: needs -app, -file, -delta or -archive, -size, -signature, -key, -from and -version\n";

// The tests compare this text byte for byte, so a flag that is added, renamed or described anew
// must be changed here too. Flags stand in alphabetical order, the two booleans carry no type
// word, and the heading repeats the path the program was started by.
std::string flagList() {
  return std::string("Usage of ") + VANTRELL_BIN +
         ":\n"
         "  -app string\n    \tthe app bundle to replace\n"
         "  -archive\n    \tthe file is the archive\n"
         "  -delta\n    \tthe file is a delta update\n"
         "  -file string\n    \tthe downloaded delta or archive\n"
         "  -from string\n    \tthe app's version\n"
         "  -key string\n    \tthe public key updates are signed with\n"
         "  -signature string\n    \tits signature, from the manifest\n"
         "  -size int\n    \tits size, from the manifest\n"
         "  -version string\n    \tthe version it updates to\n";
}

// Only the top folder has an entry of its own; Contents and Contents/MacOS are made on the way to
// the files. Installed, this gives four names below the app: those two folders and the two files.
Bytes newBundle() {
  return tarGz({{"Kirro.app/", '5'},
                {"Kirro.app/Contents/Info.plist", '0', 0644, "new plist"},
                {"Kirro.app/Contents/MacOS/Kirro", '0', 0755, "new binary"}});
}

// Help that was asked for is a success, yet the list goes to the error stream and standard output
// stays empty.
TEST(VantrellFlags, HelpListsEveryFlagAndSucceeds) {
  for (const char* h : {"-h", "--help", "-help"}) {
    Result r = run({h});
    EXPECT_EQ(r.status, 0) << h;
    EXPECT_EQ(r.err, flagList()) << h;
    EXPECT_EQ(r.out, "");
  }
}

// Messages name a flag with one dash and without its value, however it was typed: "--nope=1" is
// reported as -nope. The number 9223372036854775808 is 2^63, one more than a signed 64 bit integer
// holds, so it counts as out of range and not as a parse error. An empty argument after -size is
// taken as its value and fails as a number, whereas -app at the very end has no argument at all.
TEST(VantrellFlags, UnreadableCommandLinesPrintTheReadersMessageAndTheList) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"-nope"}, "flag provided but not defined: -nope"},
      {{"--nope=1"}, "flag provided but not defined: -nope"},
      {{"-size", "ten"}, "invalid value \"ten\" for flag -size: parse error"},
      {{"-size=1.5"}, "invalid value \"1.5\" for flag -size: parse error"},
      {{"-size", "9223372036854775808"}, "invalid value \"9223372036854775808\" for flag -size: value out of range"},
      {{"-size", "0x_"}, "invalid value \"0x_\" for flag -size: parse error"},
      {{"-delta=yes"}, "invalid boolean value \"yes\" for -delta: parse error"},
      {{"-size", ""}, "invalid value \"\" for flag -size: parse error"},
      {{"-app"}, "flag needs an argument: -app"},
      {{"---app", "x"}, "bad flag syntax: ---app"},
      {{"-=x"}, "bad flag syntax: -=x"},
  };
  for (const Case& c : cases) {
    Result r = run(c.args);
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_EQ(r.err, c.message + "\n" + flagList());
  }
}

TEST(VantrellFlags, MissingOrFailedChecksPrintTheUsageLine) {
  const std::vector<std::string> good = {"-app", "/x/Kirro.app", "-file", "/x/f", "-delta", "-from", "1", "-version", "2"};
  // Copies the good command line without one flag and its value. For "-from" the loop also steps
  // over the "1" behind it and goes on at "-version".
  auto without = [&](const std::string& flag) {
    std::vector<std::string> a;
    for (size_t i = 0; i < good.size(); ++i) {
      if (good[i] == flag) {
        // -delta is a boolean and has no value to skip. Stepping on here would drop "-from" as
        // well, and the case would then test two missing flags.
        if (flag != "-delta") ++i;
        continue;
      }
      a.push_back(good[i]);
    }
    return a;
  };
  // Besides the missing flags, these cover an app path that does not end in .app, one that is not
  // absolute either, and -delta together with -archive. Status 2 with the usage line shows that
  // the refusal comes before the download is opened, as a file that cannot be opened gives status
  // 1 and an open error.
  std::vector<std::vector<std::string>> cases = {
      without("-app"), without("-file"), without("-delta"), without("-from"), without("-version"),
      {"-app", "/x/Kirro", "-file", "/x/f", "-delta", "-from", "1", "-version", "2"},
      {"-app", "app", "-file", "/x/f", "-delta", "-from", "1", "-version", "2"},
      {"-app", "/x/Kirro.app", "-file", "/x/f", "-delta", "-archive", "-from", "1", "-version", "2"},
      // Reading stops at the first argument that is not a flag.
      {"stray", "-app", "/x/Kirro.app", "-file", "/x/f", "-delta", "-from", "1", "-version", "2"},
  };
  for (const auto& args : cases) {
    Result r = run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, kUsage);
  }
}

TEST(VantrellFlags, AcceptsEveryFlagSpelling) {
  Install in;
  in.bundle({{"old", "old"}});
  Bytes content = newBundle();
  // The download is written by hand because the command line below is spelled out here and not
  // built by in.args.
  writeFile(in.file, content);
  // --name, -name=value, a hexadecimal size and a boolean given as =true.
  Result r = run({"--app=" + in.app, "-file", in.file, "-archive=true", "-delta=false",
                  "--size", "0x" + [&] {
                    // A 64 bit size takes at most 16 hexadecimal digits and the closing NUL, so 32
                    // bytes are enough. The "0x" in front is what makes the installer read the
                    // digits as hexadecimal.
                    char b[32];
                    std::snprintf(b, sizeof b, "%zx", content.size());
                    return std::string(b);
                  }(),
                  "-signature=" + in.keys.sign(content), "-key", "  " + in.keys.publicKey() + "\n", "-from", "1",
                  "-version", "2"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(in.app + "/Contents/MacOS/Kirro"), "new binary");
}

TEST(VantrellApply, ArchiveReplacesTheBundleAndLeavesNothingBehind) {
  Install in;
  in.bundle({{"Contents/MacOS/Kirro", "old binary"}, {"Contents/Old", "gone"}});
  Result r = in.install(newBundle(), false);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "");
  auto tree = snapshot(in.app);
  // Four names, the two folders and two files of newBundle(). A fifth would mean that Contents/Old
  // had survived, so the count proves that the bundle was replaced and not merged.
  EXPECT_EQ(tree.size(), 4u);
  EXPECT_EQ(readFile(in.app + "/Contents/MacOS/Kirro"), "new binary");
  EXPECT_EQ(tree["Contents/MacOS/Kirro"].substr(0, 8), "file 755");
  EXPECT_TRUE(in.clean());
}

// The archive's top folder only has to be an app bundle, whatever its name; a top folder named
// "Kirro" without the ending is refused in the failure table below. The contents end up under the
// path given by -app.
TEST(VantrellApply, ArchiveWithAnotherBundleNameTakesTheInstalledPath) {
  Install in;
  in.bundle({{"a", "a"}});
  Result r = in.install(tarGz({{"Other.app/x", '0', 0600, "x"}}), false);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(in.app + "/x"), "x");
  EXPECT_EQ(snapshot(in.app)["x"].substr(0, 8), "file 600");
  EXPECT_TRUE(in.clean());
}

TEST(VantrellApply, DeltaReplacesTheBundle) {
  Install in;
  Bytes big(100000, 'a');
  // Gives bytes that change from one to the next and repeat every 251. At index 5000 the value is
  // 35000 % 251 = 111, which is 'o', so writing 'X' there is a real change.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 % 251);
  Bytes bigNew = big;
  bigNew[5000] = 'X';
  // The new file is four bytes longer than the old one, so the patch has to grow its output as
  // well as change a byte within it.
  bigNew += "tail";
  in.bundle({{"Contents/MacOS/Kirro", big}, {"Contents/Same", "same"}});
  DeltaFile d;
  d.dir("Contents");
  d.dir("Contents/MacOS");
  d.patched("Contents/MacOS/Kirro", "Contents/MacOS/Kirro", big, bigNew, 0755);
  // The mode comes from the delta and not from the old file: the contents are carried over
  // unchanged and the result has mode 600.
  d.kept("Contents/Same", "Contents/Same", "same", 0600);
  d.added("Contents/New", "brand new");
  d.link("Contents/Link", "Same");
  Result r = in.install(d.build(), true);
  ASSERT_EQ(r.status, 0) << r.err;
  auto tree = snapshot(in.app);
  EXPECT_EQ(tree["Contents/MacOS/Kirro"], "file 755 " + sha256Hex(bigNew));
  EXPECT_EQ(tree["Contents/Same"], "file 600 " + sha256Hex("same"));
  EXPECT_EQ(tree["Contents/New"], "file 644 " + sha256Hex("brand new"));
  EXPECT_EQ(tree["Contents/Link"], "link Same");
  // Two folders, three files and one link.
  EXPECT_EQ(tree.size(), 6u);
  EXPECT_TRUE(in.clean());
}

// Every failure of the driver: its message and status, the bundle as it was,
// and nothing left beside it.
TEST(VantrellApply, FailuresLeaveTheBundleAndItsFolderAsTheyWere) {
  Bytes content = newBundle();
  struct Case {
    std::string name;
    // A function of the Install, because paths and keys differ from one Install to the next and
    // the command line can be made only once the loop has set one up. It may also change files on
    // disk before the installer runs.
    std::function<std::vector<std::string>(Install&)> args;
    std::string err;
  };
  auto base = [&](Install& in) { return in.args(content, false); };
  // Replaces the argument that follows the flag and relies on the two being separate arguments.
  // The loop stops one short of the end so that a[i + 1] exists. A flag that is not there leaves
  // the list unchanged.
  auto set = [](std::vector<std::string> a, const std::string& flag, const std::string& value) {
    for (size_t i = 0; i + 1 < a.size(); ++i)
      if (a[i] == flag) a[i + 1] = value;
    return a;
  };
  const std::string size = std::to_string(content.size());
  // The cases also fix the order of the checks. A file of the wrong length no longer matches its
  // signature either, but the length is what gets reported. Keys of 31 and 33 bytes enclose the
  // one accepted length of 32, and 1073741825 is 2^30 + 1, the first size over the limit. A
  // signature made directly over the content is refused, unlike one from sign().
  std::vector<Case> cases = {
      {"key not base64", [&](Install& in) { return set(base(in), "-key", "not a key"); }, "invalid update public key"},
      {"key of 31 bytes", [&](Install& in) { return set(base(in), "-key", base64(Bytes(31, 'k'))); },
       "invalid update public key"},
      {"key of 33 bytes", [&](Install& in) { return set(base(in), "-key", base64(Bytes(33, 'k'))); },
       "invalid update public key"},
      {"key without padding",
       [&](Install& in) {
         std::string k = in.keys.publicKey();
         // A key of 32 bytes is 44 base64 characters with a single "=" at the end, so this removes
         // just the padding.
         return set(base(in), "-key", k.substr(0, k.size() - 1));
       },
       "invalid update public key"},
      {"size 0", [&](Install& in) { return set(base(in), "-size", "0"); }, "invalid size 0"},
      {"size negative", [&](Install& in) { return set(base(in), "-size", "-5"); }, "invalid size -5"},
      {"size over 1 GiB", [&](Install& in) { return set(base(in), "-size", "1073741825"); },
       "invalid size 1073741825"},
      {"file one byte longer",
       [&](Install& in) {
         // The arguments are made first, so that -size and the signature still describe the
         // original content when the file is then overwritten.
         auto a = base(in);
         writeFile(in.file, content + "!");
         return a;
       },
       "the download has " + std::to_string(content.size() + 1) + " bytes, want " + size},
      {"file shorter",
       [&](Install& in) {
         auto a = base(in);
         writeFile(in.file, content.substr(0, 10));
         return a;
       },
       "the download has 10 bytes, want " + size},
      {"missing file", [&](Install& in) { return set(base(in), "-file", in.dir / "nothing"); },
       "open " + std::string("DIR/nothing") + ": no such file or directory"},
      {"signature not base64", [&](Install& in) { return set(base(in), "-signature", "!!"); },
       "the update is not signed with the app's key"},
      {"signature over the bytes",
       [&](Install& in) { return set(base(in), "-signature", in.keys.signRaw(content)); },
       "the update is not signed with the app's key"},
      {"signature of another key",
       [&](Install& in) { return set(base(in), "-signature", KeyPair().sign(content)); },
       "the update is not signed with the app's key"},
      {"signature truncated",
       [&](Install& in) { return set(base(in), "-signature", base64(Bytes(63, 's'))); },
       "the update is not signed with the app's key"},
      {"empty archive",
       [&](Install& in) { return in.args(tarGz({}), false); },
       "the update holds no app bundle"},
      {"two bundles",
       [&](Install& in) { return in.args(tarGz({{"A.app/x", '0'}, {"B.app/x", '0'}}), false); },
       "the update holds no app bundle"},
      {"not a bundle", [&](Install& in) { return in.args(tarGz({{"Kirro/x", '0'}}), false); },
       "the update holds no app bundle"},
      {"delta given an archive", [&](Install& in) { return in.args(content, true); }, "not a delta update"},
      {"archive given a delta",
       [&](Install& in) {
         DeltaFile d;
         d.dir("x");
         return in.args(d.build(), false);
       },
       "gzip: invalid header"},
  };
  for (const Case& c : cases) {
    Install in;
    in.bundle({{"Contents/MacOS/Kirro", "old binary"}});
    auto before = snapshot(in.app);
    auto args = c.args(in);
    Result r = run(args);
    std::string want = c.err;
    // The temporary folder is known only inside the loop, so the table writes DIR for it and the
    // real path is put in here.
    if (auto p = want.find("DIR"); p != std::string::npos) want.replace(p, 3, in.dir.path());
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.err, "vantrell: " + want + "\n") << c.name;
    EXPECT_EQ(snapshot(in.app), before) << c.name;
    EXPECT_TRUE(in.clean()) << c.name;
  }
}

// No bundle is set up, so the archive checks out and unpacks, and the install fails only at the
// step that moves the old app aside. The new bundle is on disk by then and has to be removed
// again.
TEST(VantrellApply, AMissingBundleIsReportedAndNothingIsLeft) {
  Install in;
  Result r = in.install(newBundle(), false);
  EXPECT_EQ(r.status, 1);
  // The name of the set-aside bundle ends in a part that cannot be known beforehand, so everything
  // after "old-" is copied from the message itself. This line therefore proves only the text
  // before it, and the reason for the failure is checked on the next one.
  EXPECT_EQ(r.err, "vantrell: rename " + in.app + " " + in.dir / ".Kirro.app.old-" + r.err.substr(r.err.rfind("old-") + 4));
  EXPECT_NE(r.err.find("no such file or directory"), std::string::npos);
  EXPECT_TRUE(in.clean());
}

// The bundle's folder cannot be written: needs a user the kernel holds to
// file permissions, so root drops to nobody.
TEST(VantrellApply, UnwritableFolderSaysItCannotWriteNextToTheApp) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the installer as an unprivileged user";
  if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is missing";
  Install in;
  in.bundle({{"Contents/MacOS/Kirro", "old binary"}});
  auto before = snapshot(in.app);
  Bytes content = newBundle();
  auto args = in.args(content, false);
  // The second argument of run() is put in front of the installer's command line. Clearing the
  // extra groups matters as much as the user id, since a group kept from root could still grant
  // access to the folder.
  Result r = run(args, {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  EXPECT_EQ(r.status, 1);
  // The message shows the pattern with its "*" and not a generated name, so the whole text can be
  // compared.
  EXPECT_EQ(r.err, "vantrell: cannot write next to the app: mkdirtemp " + in.dir.path() +
                       "/.Kirro.app.update-*: permission denied\n");
  EXPECT_EQ(snapshot(in.app), before);
  EXPECT_TRUE(in.clean());
}

}  // namespace
