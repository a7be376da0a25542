// Bind mounts for tests, made in a child process with a mount namespace of
// its own, so that every mount goes with the child however it ends.
#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

namespace updisk::testing {

enum class MountedRun { kHeld, kFailed, kNoMounts };

// Bind-mounts each `from` on its `onto` in a child, runs `check` there and
// says whether it held; kNoMounts when the child could not mount (no root,
// no user namespaces).
inline MountedRun WithBindMounts(
    const std::vector<std::pair<std::filesystem::path, std::filesystem::path>>& mounts,
    const std::function<bool()>& check) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::unshare(CLONE_NEWNS) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) ::_exit(2);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(2);
    for (const auto& [from, onto] : mounts) {
      if (::mount(from.c_str(), onto.c_str(), nullptr, MS_BIND, nullptr) != 0) ::_exit(2);
    }
    ::_exit(check() ? 0 : 1);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 1) return MountedRun::kFailed;
  return WEXITSTATUS(status) == 0 ? MountedRun::kHeld : MountedRun::kNoMounts;
}

}  // namespace updisk::testing
