#include "host/beneath.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>

#include "e2e/e2e_support.h"

namespace updisk::system {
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
  fs::path folder_ = workspace_.MakeFolder("drive");
  HostFd root_;
};

TEST_P(HostBeneath, LinksWorkInsideAndNeverLeadOut) {
  EXPECT_EQ(Open("sub/file.txt"), 0);
  EXPECT_EQ(Open("sub/up.txt"), 0);
  EXPECT_EQ(Open("absolute.txt"), 0);
  EXPECT_EQ(Open("sub/../sub/file.txt"), 0);
  EXPECT_EQ(Open("escape.txt"), EXDEV);
  EXPECT_EQ(Open("away.txt"), EXDEV);
  EXPECT_EQ(Open(".."), EXDEV);
  EXPECT_EQ(Open("loop"), ELOOP);
  EXPECT_EQ(Open("missing"), ENOENT);
}

INSTANTIATE_TEST_SUITE_P(Ways, HostBeneath, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Walk" : "Openat2"; });

}  // namespace
}  // namespace updisk::system
