// Host access that stays below a folder. Every path under a drive's folder
// is opened relative to an open handle of that folder, so that no link, no
// ".." and no rename or mount swapped in at any moment leads out of it:
// Linux's openat2 with RESOLVE_BENEATH, and where the kernel lacks it (or
// for an absolute link, which RESOLVE_BENEATH refuses) a walk with openat
// and O_NOFOLLOW one component at a time. Links that stay inside the folder
// are followed; a folder mounted below it is a way out (RESOLVE_NO_XDEV, or
// another mount met on the walk).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "host/host_errors.h"

namespace updisk::host {

// A host file descriptor, closed with its owner.
class HostFd {
 public:
  HostFd() = default;
  explicit HostFd(int fd) : fd_(fd) {}
  ~HostFd();
  HostFd(HostFd&& other) noexcept : fd_(other.release()) {}
  HostFd& operator=(HostFd&& other) noexcept;
  HostFd(const HostFd&) = delete;
  HostFd& operator=(const HostFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// The descriptor an open call returned, or the errno of its failure.
HostResult<HostFd> OpenedFd(int fd);

// Opens `relative` (host names joined by "/"; "" is the folder itself)
// below the open folder `root` with the open(2) `flags` (never O_CREAT).
// `folder` is the folder's host path: an absolute link is followed only
// when it names a place inside it. EXDEV for a way out of the folder, a
// mount point below it among them.
HostResult<HostFd> OpenBeneath(int root, const std::filesystem::path& folder,
                               std::string_view relative, int flags);

// The walk OpenBeneath falls back to, by itself (for the tests).
HostResult<HostFd> WalkBeneath(int root, const std::filesystem::path& folder,
                               std::string_view relative, int flags);

// Opens the directory `name` in the open directory `parent` for reading,
// unless reaching it crosses a mount point (EXDEV) or it is a link (ELOOP).
HostResult<HostFd> OpenOnSameMount(int parent, const std::string& name);

// True when the host folder `outer` is the folder `inner` or one of the
// folders above it, by their identity (device and inode), so that a bind
// mount or another path to the same folder counts as it. An overlay mount
// counts as each folder it shows (its upper and lower folders, as
// /proc/self/mountinfo names them), and those as it. False when either
// cannot be opened.
bool FolderIsOrHolds(const std::filesystem::path& outer, const std::filesystem::path& inner);

// "a/b" and "c" give "a/b/c"; "" and "c" give "c".
std::string JoinHostPath(std::string_view directory, std::string_view name);

}  // namespace updisk::host
