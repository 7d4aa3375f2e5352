// File access confined to one folder: every path is resolved beneath the
// folder, and a symbolic link is followed only when its target is relative
// and stays inside. Uses openat2 with RESOLVE_BENEATH where the kernel has
// it, else walks the path one element at a time.
#pragma once

#include <string>
#include <sys/types.h>

#include "update/update.h"

namespace vantrell {

class Root {
public:
  Root() = default;
  ~Root();
  Root(const Root&) = delete;
  Root& operator=(const Root&) = delete;

  // Opens `dir` (itself resolved as the system resolves it).
  Error open(const std::string& dir);
  const std::string& name() const { return name_; }

  // open(2) beneath the root; on success fd holds the new descriptor, on
  // failure err (when given) the system's error number.
  Error openFile(const std::string& rel, int flags, mode_t mode, int& fd, int* err = nullptr) const;
  // Creates a folder with its missing parents; an existing folder is fine.
  Error mkdirAll(const std::string& rel, mode_t mode) const;
  Error mkdir(const std::string& rel, mode_t mode) const;
  Error symlink(const std::string& target, const std::string& rel) const;

  // For tests: force the component walk even where openat2 exists.
  static void forceWalk(bool on);

private:
  // Resolves rel beneath the root and opens it with flags; errno on failure
  // (EXDEV when the path would leave the root).
  int resolve(const std::string& rel, int flags, mode_t mode) const;
  int walk(const std::string& rel, int flags, mode_t mode) const;
  // Opens the folder holding rel's last element; leaf gets that element.
  Error openParent(const std::string& op, const std::string& rel, int& dirfd, std::string& leaf) const;
  Error pathError(const std::string& op, const std::string& rel, int err) const;

  int fd_ = -1;
  std::string name_;
};

// Removes path and everything beneath it without following links; errors ignored.
void removeAll(const std::string& path);

}  // namespace vantrell
