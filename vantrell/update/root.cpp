/*
 * Turns paths relative to a held folder descriptor into new descriptors. Root::open has to succeed
 * first, since later calls start from the descriptor it stores. They go through resolve, which
 * asks the kernel's openat2 or falls back to walk; both return a descriptor or a negative errno,
 * which pathError turns into text. Calls that create a folder or link resolve only the parent and
 * then act on the last name through the parent's descriptor. Two process-wide flags choose the
 * route for all Root objects. removeAll stands apart: it takes an ordinary path and uses no Root.
 */
#include "update/root.h"

#include <atomic>
#include <cerrno>
#include <deque>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__linux__)
#include <linux/openat2.h>
#include <sys/syscall.h>
#endif

namespace vantrell {

namespace {

#if defined(O_PATH)
// O_PATH gives a handle that is enough for the *at calls and does not need read permission on the
// folder.
constexpr int kDirFlags = O_PATH | O_DIRECTORY;
#else
constexpr int kDirFlags = O_RDONLY | O_DIRECTORY;
#endif
// Links followed in one walk, counted over the whole path; the 41st gives ELOOP, which ends link
// cycles.
constexpr int kMaxLinks = 40;

std::atomic<bool> gForceWalk{false};
// Set once openat2 proves unusable, so later resolves go straight to walk. Atomic, as several
// threads may resolve at once.
std::atomic<bool> gNoOpenat2{false};

// Keeps empty elements: "a//b/" gives "a", "", "b", "". The empty last one makes walk treat b as a
// folder to enter. The result has at least one element, even for an empty string, so walk can take
// the front without checking.
std::deque<std::string> splitPath(const std::string& p) {
  std::deque<std::string> parts;
  size_t start = 0;
  while (start <= p.size()) {
    size_t slash = p.find('/', start);
    if (slash == std::string::npos) slash = p.size();
    parts.emplace_back(p, start, slash - start);
    start = slash + 1;
  }
  return parts;
}

// Retries when a signal interrupts the call, and adds O_CLOEXEC so that the descriptor does not
// leak into programs started later.
int retryOpenat(int dirfd, const char* name, int flags, mode_t mode) {
  int r;
  do {
    r = ::openat(dirfd, name, flags | O_CLOEXEC, mode);
  } while (r < 0 && errno == EINTR);
  return r;
}

}  // namespace

Root::~Root() {
  if (fd_ >= 0) ::close(fd_);
}

void Root::forceWalk(bool on) { gForceWalk = on; }

Error Root::open(const std::string& dir) {
  name_ = dir;
  if (dir.find('\0') != std::string::npos) return sysError("open", dir, EINVAL);
  fd_ = retryOpenat(AT_FDCWD, dir.c_str(), kDirFlags, 0);
  if (fd_ < 0) return sysError("open", dir, errno);
  return ok();
}

// EXDEV is the shared sign, from openat2 and from walk, that a path would leave the root, so it
// gets its own text instead of the system's.
Error Root::pathError(const std::string& op, const std::string& rel, int err) const {
  if (err == EXDEV) return fail(op + " " + rel + ": path escapes from parent");
  return sysError(op, rel, err);
}

int Root::resolve(const std::string& rel, int flags, mode_t mode) const {
  if (rel.empty()) return -ENOENT;
  // c_str() would end at the NUL, so a different, shorter path would be opened.
  if (rel.find('\0') != std::string::npos) return -EINVAL;
  if (rel[0] == '/') return -EXDEV;
#if defined(__linux__) && defined(SYS_openat2)
  if (!gForceWalk && !gNoOpenat2) {
    open_how how{};
    how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
    // openat2 refuses a non-zero mode when nothing is to be created, where openat ignores it.
    how.mode = (flags & O_CREAT) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    long r;
    do {
      r = ::syscall(SYS_openat2, fd_, rel.c_str(), &how, sizeof how);
    } while (r < 0 && errno == EINTR);
    if (r >= 0) return static_cast<int>(r);
    // Old kernels and some sandboxes lack openat2.
    if (errno != ENOSYS && errno != EPERM) return -errno;
    gNoOpenat2 = true;
  }
#endif
  return walk(rel, flags, mode);
}

// Holds a descriptor for each folder entered and looks up each name relative to the newest one.
// Every return path must run cleanup, or those descriptors leak; fd_ itself is never on the stack
// and stays open.
int Root::walk(const std::string& rel, int flags, mode_t mode) const {
  std::deque<std::string> parts = splitPath(rel);
  std::vector<int> stack;  // folders entered, for ".."
  auto cleanup = [&] {
    for (int d : stack) ::close(d);
  };
  auto cur = [&] { return stack.empty() ? fd_ : stack.back(); };
  int links = 0;
  // Puts a link's target in front of what is left; absolute targets leave the root.
  auto follow = [&](const std::string& comp) -> int {
    std::string target(4096, '\0');
    ssize_t n = ::readlinkat(cur(), comp.c_str(), target.data(), target.size());
    if (n < 0) return -errno;
    target.resize(static_cast<size_t>(n));
    if (++links > kMaxLinks) return -ELOOP;
    if (target.empty()) return -ENOENT;
    if (target[0] == '/') return -EXDEV;
    std::deque<std::string> more = splitPath(target);
    // The link's own name is already off the list, so with cur -> "v2", "cur/x" continues as "v2",
    // "x" from the folder that holds the link.
    parts.insert(parts.begin(), more.begin(), more.end());
    return 0;
  };
  while (true) {
    std::string comp = parts.front();
    parts.pop_front();
    const bool last = parts.empty();
    if (comp.empty() || comp == "." || comp == "..") {
      if (comp == "..") {
        // An empty stack means the walk stands at the root, so ".." would leave it. "a/../b" is
        // fine: a is pushed, popped, and b is opened in the root.
        if (stack.empty()) {
          cleanup();
          return -EXDEV;
        }
        ::close(stack.back());
        stack.pop_back();
      }
      if (last) {
        // The path ends at a folder already reached, so that folder is reopened with the caller's
        // flags. The creating flags are dropped because it exists and "." cannot be created.
        int r = retryOpenat(cur(), ".", flags & ~(O_CREAT | O_EXCL | O_TRUNC), mode);
        int e = errno;
        cleanup();
        return r >= 0 ? r : -e;
      }
      continue;
    }
    if (last) {
      // O_NOFOLLOW makes the open fail on a link instead of letting the kernel follow it
      // unchecked.
      int r = retryOpenat(cur(), comp.c_str(), flags | O_NOFOLLOW, mode);
      if (r >= 0) {
        cleanup();
        return r;
      }
      int e = errno;
      struct stat st {};
      // These error numbers can have other causes, so the name is checked to be a link before it
      // is followed. With O_EXCL the link is left alone and the first error is returned.
      if ((e == ELOOP || e == ENOTDIR || e == EMLINK) && ::fstatat(cur(), comp.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(st.st_mode) && !(flags & O_EXCL)) {
        if (int f = follow(comp); f < 0) {
          cleanup();
          return f;
        }
        continue;
      }
      cleanup();
      return -e;
    }
    struct stat st {};
    if (::fstatat(cur(), comp.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      int e = errno;
      cleanup();
      return -e;
    }
    if (S_ISLNK(st.st_mode)) {
      if (int f = follow(comp); f < 0) {
        cleanup();
        return f;
      }
      continue;
    }
    // If the name is swapped for a link after the fstatat, O_NOFOLLOW makes this open fail.
    int d = retryOpenat(cur(), comp.c_str(), kDirFlags | O_NOFOLLOW, 0);
    if (d < 0) {
      int e = errno;
      cleanup();
      return -e;
    }
    stack.push_back(d);
  }
}

// On failure fd is -1 and err, when given, gets the positive error number. On success the caller
// owns fd.
Error Root::openFile(const std::string& rel, int flags, mode_t mode, int& fd, int* err) const {
  fd = resolve(rel, flags, mode);
  if (fd < 0) {
    int e = -fd;
    fd = -1;
    if (err) *err = e;
    return pathError("openat", rel, e);
  }
  return ok();
}

// The last element is not resolved, so it need not exist. Names that denote no new entry, such as
// "..", are refused. On success the caller must close dirfd.
Error Root::openParent(const std::string& op, const std::string& rel, int& dirfd, std::string& leaf) const {
  leaf = basePart(rel);
  if (leaf == "." || leaf == ".." || leaf == "/") return pathError(op, rel, EINVAL);
  std::string dir = dirPart(rel);
  dirfd = resolve(dir, kDirFlags, 0);
  if (dirfd < 0) return pathError(op, rel, -dirfd);
  return ok();
}

Error Root::mkdir(const std::string& rel, mode_t mode) const {
  int dirfd = -1;
  std::string leaf;
  if (Error e = openParent("mkdirat", rel, dirfd, leaf)) return e;
  int r = ::mkdirat(dirfd, leaf.c_str(), mode);
  // Saved before close, which may change errno.
  int e = errno;
  ::close(dirfd);
  if (r != 0) return pathError("mkdirat", rel, e);
  return ok();
}

// Works from the deepest folder upwards: for "a/b/c" with only a present, the call for "a/b" finds
// a and makes b, then c is made here.
Error Root::mkdirAll(const std::string& rel, mode_t mode) const {
  std::string path = cleanPath(rel);
  if (path == ".") return ok();
  int fd = resolve(path, kDirFlags, 0);
  if (fd >= 0) {
    ::close(fd);
    return ok();
  }
  // Only a missing element is worth creating. Others, such as ENOTDIR for a file in the way or
  // EXDEV for a path leaving the root, are final.
  if (fd != -ENOENT) return pathError("mkdirat", path, -fd);
  std::string parent = dirPart(path);
  if (parent != ".")
    if (Error e = mkdirAll(parent, mode)) return e;
  Error made = mkdir(path, mode);
  if (!made) return ok();
  // Someone else may have made it meanwhile.
  fd = resolve(path, kDirFlags, 0);
  if (fd >= 0) {
    ::close(fd);
    return ok();
  }
  return made;
}

// The target is stored as given, even if it points outside; it is checked when a later resolve
// follows the link.
Error Root::symlink(const std::string& target, const std::string& rel) const {
  int dirfd = -1;
  std::string leaf;
  if (target.find('\0') != std::string::npos) return pathError("symlinkat", rel, EINVAL);
  if (Error e = openParent("symlinkat", rel, dirfd, leaf)) return e;
  int r = ::symlinkat(target.c_str(), dirfd, leaf.c_str());
  int e = errno;
  ::close(dirfd);
  if (r != 0) return linkError("symlink", target, rel, e);
  return ok();
}

namespace {

void removeAt(int dirfd, const char* name) {
  // Files and links go here, a link without its target being touched. What remains is tried as a
  // folder.
  if (::unlinkat(dirfd, name, 0) == 0 || errno == ENOENT) return;
  int fd = ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  // fdopendir takes over its descriptor and closedir closes it, so a duplicate is used and fd
  // stays valid for removing the children.
  int listfd = ::dup(fd);
  if (listfd >= 0) {
    if (DIR* d = ::fdopendir(listfd)) {
      // Names are collected before anything is deleted, since changing a folder while reading it
      // can make readdir skip entries.
      std::vector<std::string> names;
      while (dirent* ent = ::readdir(d)) {
        std::string n = ent->d_name;
        if (n != "." && n != "..") names.push_back(std::move(n));
      }
      ::closedir(d);
      for (const auto& n : names) removeAt(fd, n.c_str());
    } else {
      ::close(listfd);
    }
  }
  ::close(fd);
  ::unlinkat(dirfd, name, AT_REMOVEDIR);
}

}  // namespace

void removeAll(const std::string& path) {
  if (path.empty()) return;
  removeAt(AT_FDCWD, path.c_str());
}

}  // namespace vantrell
