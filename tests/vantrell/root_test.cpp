// Confined file access, with openat2 and with the component walk used where
// the kernel lacks it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "fixtures.h"
#include "update/root.h"

using namespace fixture;
using vantrell::Root;

namespace {

// Runs every test once per resolver, and both must give the same results down to the error text.
class VantrellRoot : public ::testing::TestWithParam<bool> {
protected:
  void SetUp() override {
    // This switch is static and outlives the test, so TearDown turns it off again for whatever
    // runs next.
    Root::forceWalk(GetParam());
    // The confined root is r, and "outside" lies next to it as the thing an escape would reach.
    // Links in r stay inside, leave by an absolute or a parent path, or form a loop.
    writeFile(dir / "r/a/f", "file");
    makeLink("a/f", dir / "r/in");
    makeLink("/etc/hostname", dir / "r/abs");
    makeLink("../outside", dir / "r/up");
    makeLink("../a/f", dir / "r/a/back");
    makeLink("a", dir / "r/alias");
    makeLink("loop2", dir / "r/loop1");
    makeLink("loop1", dir / "r/loop2");
    writeFile(dir / "outside", "secret");
    ASSERT_FALSE(root.open(dir / "r"));
  }
  void TearDown() override { Root::forceWalk(false); }

  // Returns the error text or up to 64 bytes of content, so one string comparison covers both
  // outcomes. Reading a descriptor opened for writing only fails, which is how a successful create
  // becomes "(opened)".
  std::string open(const std::string& rel, int flags = O_RDONLY) {
    int fd = -1;
    if (vantrell::Error e = root.openFile(rel, flags, 0644, fd)) return e.text;
    char buf[64];
    ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    return n < 0 ? "(opened)" : std::string(buf, static_cast<size_t>(n));
  }

  TempDir dir;
  Root root;
};

TEST_P(VantrellRoot, FollowsOnlyLinksThatStayInside) {
  // A link resolves from the folder that holds it: a/back points to ../a/f, which is r/a/f. Going
  // up is fine while the path stays in r, so a/../a/f works but a/../../outside does not.
  struct Case {
    const char* rel;
    std::string want;
  } cases[] = {
      {"a/f", "file"},
      {"in", "file"},
      {"a/back", "file"},
      {"alias/f", "file"},
      {"alias/back", "file"},
      {"a/../a/f", "file"},
      {"abs", "openat abs: path escapes from parent"},
      {"up", "openat up: path escapes from parent"},
      {"../outside", "openat ../outside: path escapes from parent"},
      {"a/../../outside", "openat a/../../outside: path escapes from parent"},
      {"/etc/hostname", "openat /etc/hostname: path escapes from parent"},
      {"loop1", "openat loop1: too many levels of symbolic links"},
      {"none", "openat none: no such file or directory"},
      {"a/f/x", "openat a/f/x: not a directory"},
  };
  for (const Case& c : cases) EXPECT_EQ(open(c.rel), c.want) << c.rel;
}

TEST_P(VantrellRoot, ExclusiveCreateNeverFollowsALink) {
  // The link itself counts as the existing file, even though what it points to lies inside.
  EXPECT_EQ(open("in", O_WRONLY | O_CREAT | O_EXCL), "openat in: file exists");
  EXPECT_EQ(open("a/new", O_WRONLY | O_CREAT | O_EXCL), "(opened)");
  EXPECT_EQ(open("up/new", O_WRONLY | O_CREAT | O_EXCL), "openat up/new: path escapes from parent");
  // Checks the parent folder as well, so a file created outside would show even if the returned
  // error looked right.
  EXPECT_EQ(listDir(dir.path()), (std::vector<std::string>{"outside", "r"}));
}

TEST_P(VantrellRoot, MakesFoldersAndLinksInside) {
  // alias leads to a, so the new folders must appear beneath r/a.
  EXPECT_FALSE(root.mkdirAll("alias/x/y", 0755));
  // A missing entry reads as an empty string from the map, so the comparison fails cleanly.
  EXPECT_EQ(snapshot(dir / "r/a")["x/y"], "dir");
  EXPECT_FALSE(root.mkdirAll("a/x", 0755));  // already there
  EXPECT_EQ(root.mkdirAll("up/x", 0755).text, "mkdirat up/x: path escapes from parent");
  EXPECT_EQ(root.mkdirAll("a/f/x", 0755).text, "mkdirat a/f/x: not a directory");
  // The link's own path is resolved through alias, but its target is stored just as given.
  EXPECT_FALSE(root.symlink("f", "alias/l2"));
  EXPECT_EQ(snapshot(dir / "r/a")["l2"], "link f");
  EXPECT_EQ(root.symlink("x", "up/l").text, "symlinkat up/l: path escapes from parent");
  EXPECT_EQ(root.symlink("x", "in").text, "symlink x in: file exists");
  EXPECT_EQ(listDir(dir.path()), (std::vector<std::string>{"outside", "r"}));
}

// Turns the flag into a readable test name: false is "openat2", true is "walk".
INSTANTIATE_TEST_SUITE_P(Resolvers, VantrellRoot, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "walk" : "openat2"; });

}  // namespace
