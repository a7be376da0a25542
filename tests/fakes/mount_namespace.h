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
#include <string>
#include <utility>
#include <vector>

namespace updisk::testing {

enum class MountedRun { kHeld, kFailed, kNoMounts };

// Runs `mount` in a child with a mount namespace of its own, then `check`
// there, and says whether it held; kNoMounts when the child could not make
// the namespace or `mount` failed.
inline MountedRun WithMountsMadeBy(const std::function<bool()>& mount,
                                   const std::function<bool()>& check) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::unshare(CLONE_NEWNS) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) ::_exit(2);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(2);
    if (!mount()) ::_exit(2);
    ::_exit(check() ? 0 : 1);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 1) return MountedRun::kFailed;
  return WEXITSTATUS(status) == 0 ? MountedRun::kHeld : MountedRun::kNoMounts;
}

// Bind-mounts each `from` on its `onto` in a child, runs `check` there and
// says whether it held; kNoMounts when the child could not mount (no root,
// no user namespaces).
inline MountedRun WithBindMounts(
    const std::vector<std::pair<std::filesystem::path, std::filesystem::path>>& mounts,
    const std::function<bool()>& check) {
  return WithMountsMadeBy(
      [&] {
        for (const auto& [from, onto] : mounts) {
          if (::mount(from.c_str(), onto.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
        }
        return true;
      },
      check);
}

// An overlay mount: its upper folder (empty for none, a read-only overlay),
// its lower folders and its work folder (beside the upper one).
struct Overlay {
  std::filesystem::path upper;
  std::vector<std::filesystem::path> lower;
  std::filesystem::path work;
  std::filesystem::path onto;
};

// Mounts each overlay in a child, runs `check` there and says whether it
// held; kNoMounts when the child could not mount (no root, no overlayfs).
inline MountedRun WithOverlayMounts(const std::vector<Overlay>& overlays,
                                    const std::function<bool()>& check) {
  return WithMountsMadeBy(
      [&] {
        for (const Overlay& overlay : overlays) {
          std::string options = "lowerdir=";
          for (std::size_t i = 0; i < overlay.lower.size(); ++i) {
            options += (i > 0 ? ":" : "") + overlay.lower[i].string();
          }
          if (!overlay.upper.empty()) {
            options += ",upperdir=" + overlay.upper.string() + ",workdir=" + overlay.work.string();
          }
          if (::mount("overlay", overlay.onto.c_str(), "overlay", 0, options.c_str()) != 0) {
            return false;
          }
        }
        return true;
      },
      check);
}

}  // namespace updisk::testing
