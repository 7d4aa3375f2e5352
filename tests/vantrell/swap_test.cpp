// The bundle swap and its rollback, with renames that fail on demand.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>

#include <unistd.h>

#include "fixtures.h"
#include "update/apply.h"

using namespace fixture;

namespace {

// Runs the bundle swap through a rename function that counts its calls and fails the chosen ones,
// then checks the error text and the files left on disk. Call 1 moves the old bundle aside, call 2
// moves the new one in, and call 3, made after call 2 has failed, moves the old one back. The
// counter and the failure list are globals because a plain function pointer carries no state, so
// swap() resets both before each attempt.
int gCall = 0;
std::vector<int> gFailing;  // 1-based calls that fail with EACCES

int flakyRename(const char* from, const char* to) {
  ++gCall;
  if (std::find(gFailing.begin(), gFailing.end(), gCall) != gFailing.end()) {
    // The error text is built from errno, so it is set here as a real rename would set it; the
    // tests expect "permission denied".
    errno = EACCES;
    return -1;
  }
  return std::rename(from, to);
}

// dir comes first because the paths below are built from it.
struct Swap {
  TempDir dir;
  std::string app = dir / "Kirro.app";
  std::string built = dir / "tmp/app";
  // Holds this process's id, so it equals the name swapBundle picks in the same process.
  std::string old = dir / (".Kirro.app.old-" + std::to_string(getpid()));

  Swap() {
    writeFile(app + "/version", "old");
    writeFile(built + "/New.app/version", "new");
  }
  vantrell::Error swap(std::vector<int> failing) {
    gCall = 0;
    gFailing = std::move(failing);
    return vantrell::swapBundle(built, app, &flakyRename);
  }
};

TEST(VantrellSwap, MovesTheNewBundleInAndRemovesTheOld) {
  Swap s;
  EXPECT_FALSE(s.swap({}));
  EXPECT_EQ(readFile(s.app + "/version"), "new");
  EXPECT_EQ(listDir(s.dir.path()), (std::vector<std::string>{"Kirro.app", "tmp"}));
}

TEST(VantrellSwap, RefusesAFolderWithoutExactlyOneBundle) {
  // Two bundles, a wrong suffix, and a bare "app" without the dot, each on a fresh Swap.
  for (auto setup : std::vector<std::function<void(Swap&)>>{
           [](Swap& s) { writeFile(s.built + "/Other.app/x", ""); },
           [](Swap& s) { ::rename((s.built + "/New.app").c_str(), (s.built + "/New.ap").c_str()); },
           [](Swap& s) { ::rename((s.built + "/New.app").c_str(), (s.built + "/app").c_str()); },
       }) {
    Swap s;
    setup(s);
    EXPECT_EQ(s.swap({}).text, "the update holds no app bundle");
    EXPECT_EQ(readFile(s.app + "/version"), "old");
  }
  Swap s;
  // rmdir takes only an empty folder, so the file inside goes first.
  std::remove((s.built + "/New.app/version").c_str());
  ::rmdir((s.built + "/New.app").c_str());
  EXPECT_EQ(s.swap({}).text, "the update holds no app bundle");
}

TEST(VantrellSwap, AFailedFirstRenameChangesNothing) {
  Swap s;
  EXPECT_EQ(s.swap({1}).text, "rename " + s.app + " " + s.old + ": permission denied");
  EXPECT_EQ(readFile(s.app + "/version"), "old");
  EXPECT_EQ(listDir(s.dir.path()), (std::vector<std::string>{"Kirro.app", "tmp"}));
}

TEST(VantrellSwap, AFailedSecondRenamePutsTheOldBundleBack) {
  Swap s;
  EXPECT_EQ(s.swap({2}).text, "rename " + s.built + "/New.app " + s.app + ": permission denied");
  EXPECT_EQ(readFile(s.app + "/version"), "old");
  EXPECT_EQ(listDir(s.dir.path()), (std::vector<std::string>{"Kirro.app", "tmp"}));
}

TEST(VantrellSwap, AFailedRollbackSaysWhereTheOldBundleIs) {
  Swap s;
  vantrell::Error e = s.swap({2, 3});
  EXPECT_EQ(e.text, "rename " + s.built + "/New.app " + s.app + ": permission denied; moving the old app back failed too, it is at " +
                        s.old + " (rename " + s.old + " " + s.app + ": permission denied)");
  // The old bundle is kept where the message says, for the user to move back.
  EXPECT_EQ(readFile(s.old + "/version"), "old");
}

}  // namespace
