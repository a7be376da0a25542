/*
 * Checks that opening a relative name below a folder follows links that stay inside it and refuses
 * those that lead out. The fixture builds a workspace with a folder, a file beside it and links of
 * each kind, then holds a handle on the folder. Each test runs twice, once for each way of
 * opening, and both must give the same errno values.
 */
#include "host/beneath.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>

#include "e2e/e2e_support.h"
#include "fakes/mount_namespace.h"

namespace updisk::host {
namespace {

namespace fs = std::filesystem;

// Both ways of opening below a folder: openat2 and the walk without it.
class HostBeneath : public ::testing::TestWithParam<bool> {
 protected:
  HostBeneath() {
    workspace_.WriteFile("drive/sub/file.txt", "in");
    workspace_.WriteFile("outside.txt", "out");
    fs::create_symlink("../sub/file.txt", folder_ / "sub/up.txt");
    fs::create_symlink(folder_ / "sub/file.txt", folder_ / "absolute.txt");
    fs::create_symlink("../outside.txt", folder_ / "escape.txt");
    fs::create_symlink(workspace_.root() / "outside.txt", folder_ / "away.txt");
    fs::create_symlink("loop", folder_ / "loop");
    root_ = HostFd(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }

  // 0 when it opens, else errno.
  int Open(const std::string& relative) {
    const auto fd = GetParam() ? WalkBeneath(root_.get(), folder_, relative, O_RDONLY)
                               : OpenBeneath(root_.get(), folder_, relative, O_RDONLY);
    return fd ? 0 : fd.error().number;
  }

  updisk::testing::Workspace workspace_;
  // Must stay declared after workspace_, which its initializer uses; the constructor body then
  // fills the folder.
  fs::path folder_ = workspace_.MakeFolder("drive");
  HostFd root_;
};

TEST_P(HostBeneath, LinksWorkInsideAndNeverLeadOut) {
  EXPECT_EQ(Open("sub/file.txt"), 0);
  EXPECT_EQ(Open("sub/up.txt"), 0);
  EXPECT_EQ(Open("absolute.txt"), 0);
  // A ".." is fine as long as the path stays at or below the folder: this one climbs from sub back
  // to the folder itself, while a bare ".." starts there and leaves it.
  EXPECT_EQ(Open("sub/../sub/file.txt"), 0);
  // outside.txt exists, so following either link would give 0, not ENOENT.
  EXPECT_EQ(Open("escape.txt"), EXDEV);
  EXPECT_EQ(Open("away.txt"), EXDEV);
  EXPECT_EQ(Open(".."), EXDEV);
  EXPECT_EQ(Open("loop"), ELOOP);
  EXPECT_EQ(Open("missing"), ENOENT);
}

// A folder mounted below the folder is a way out, however it is reached.
TEST_P(HostBeneath, AMountPointBelowTheFolderIsAWayOut) {
  const fs::path mountPoint = workspace_.MakeFolder("drive/sub/mnt");
  fs::create_symlink("sub/mnt", folder_ / "tomnt");
  fs::create_symlink(mountPoint, folder_ / "absmnt");
  const auto run =
      updisk::testing::WithBindMounts({{workspace_.MakeFolder("elsewhere"), mountPoint}}, [&] {
        workspace_.WriteFile("elsewhere/x.txt", "out");
        // A handle opened before the mount namespace was made sees its mounts.
        root_ = HostFd(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // The last open shows that a mount beside a file does not block it.
        return Open("sub/mnt/x.txt") == EXDEV && Open("sub/mnt") == EXDEV &&
               Open("tomnt/x.txt") == EXDEV && Open("absmnt/x.txt") == EXDEV &&
               Open("sub/file.txt") == 0;
      });
  if (run == updisk::testing::MountedRun::kNoMounts)
    GTEST_SKIP() << "needs root or user namespaces: a mount namespace for a bind mount";
  EXPECT_EQ(run, updisk::testing::MountedRun::kHeld);
}

INSTANTIATE_TEST_SUITE_P(Ways, HostBeneath, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Walk" : "Openat2"; });

}  // namespace
}  // namespace updisk::host
