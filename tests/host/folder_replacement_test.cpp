// Replacing a file in a host folder: a host file of ours beside the target,
// invisible to DOS, renamed over it; what an interrupted writer left is
// cleared at the next replacement there; in place where the host file
// system holds only one of them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <set>

#include "dos/dos_drive.h"
#include "e2e/e2e_support.h"
#include "host/folder_drive.h"

namespace updisk::system {
namespace {

namespace fs = std::filesystem;

std::string Pattern(std::size_t size, int seed) {
  std::string bytes(size, '\0');
  for (std::size_t at = 0; at < size; ++at) bytes[at] = static_cast<char>(at * 11 + seed);
  return bytes;
}

std::set<std::string> HostNames(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

Status ReplaceWith(DosDrive& drive, const PathComponents& path, const std::string& bytes,
                   std::optional<std::uint32_t> expected) {
  auto file = drive.OpenReplacement(path, expected);
  if (!file) return file.error();
  if (auto written = (*file)->Write(bytes); !written) return written;
  return (*file)->Commit(std::nullopt);
}

class FolderReplacementTest : public ::testing::Test {
 protected:
  testing::Workspace workspace_;
  fs::path folder_ = workspace_.MakeFolder("drive");
  DosDrive drive_{std::make_unique<FolderDrive>(folder_)};
};

// Ours and left by a killed writer: removed. Locked by a writer still at
// work, or only like ours (a DOS name, another length, upper case, a
// directory, a link): left alone.
TEST_F(FolderReplacementTest, ClearsOnlyOurLeftoversThatNoWriterHolds) {
  const std::vector<std::string> ours = {"updisk-new-0123abcd", "updisk-new-ffffffff"};
  const std::vector<std::string> others = {"UPD~0001.TMP", "updisk-new-0123abc",
                                           "updisk-new-0123ABCD", "updisk-new-0123abcd.tmp"};
  for (const auto& name : ours) workspace_.WriteFile("drive/" + name, "half");
  for (const auto& name : others) workspace_.WriteFile("drive/" + name, "users");
  workspace_.MakeFolder("drive/updisk-new-00000000");
  fs::create_symlink(folder_ / "UPD~0001.TMP", folder_ / "updisk-new-11111111");
  workspace_.WriteFile("drive/updisk-new-22222222", "being written");
  const int held = ::open((folder_ / "updisk-new-22222222").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  ASSERT_TRUE(ReplaceWith(drive_, {"NEW.TXT"}, "new", 3).ok());
  std::set<std::string> expected(others.begin(), others.end());
  expected.insert({"updisk-new-00000000", "updisk-new-11111111", "updisk-new-22222222", "NEW.TXT"});
  EXPECT_EQ(HostNames(folder_), expected);
  EXPECT_EQ(workspace_.ReadFile("drive/UPD~0001.TMP"), "users");
  ::close(held);
  // Once its writer is gone, the next replacement there clears it.
  ASSERT_TRUE(ReplaceWith(drive_, {"NEW.TXT"}, "newer", 5).ok());
  EXPECT_FALSE(fs::exists(folder_ / "updisk-new-22222222"));
  EXPECT_EQ(workspace_.ReadFile("drive/NEW.TXT"), "newer");
}

// While it is written the replacement is a host file DOS cannot see;
// the target keeps its host name (case included) when it is replaced.
TEST_F(FolderReplacementTest, WritesBesideTheTargetUnseenAndKeepsItsHostName) {
  workspace_.WriteFile("drive/update.rem", "old");
  auto file = drive_.OpenReplacement({"UPDATE.REM"}, 3);
  ASSERT_TRUE(file.ok());
  ASSERT_TRUE((*file)->Write("new").ok());
  EXPECT_EQ(HostNames(folder_).size(), 2u);
  auto listed = drive_.List({});
  ASSERT_TRUE(listed.ok());
  ASSERT_EQ(listed->size(), 1u);
  ASSERT_TRUE((*file)->Commit(std::nullopt).ok());
  EXPECT_EQ(HostNames(folder_), std::set<std::string>{"update.rem"});
  EXPECT_EQ(workspace_.ReadFile("drive/update.rem"), "new");
}

// In a child with a mount namespace of its own (the mount goes with it), a
// 512 KB tmpfs holding a 300 KB file, replaced by 350 KB: told the size,
// the replacement sees there is no room for both; not told, it meets the
// full disk. Either way the file is written in place. 0 when it was, 2
// when no mount could be made, 10 + the failing step otherwise.
int ReplaceOnASmallDisk(const fs::path& mountPoint, bool told) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::unshare(CLONE_NEWNS) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) ::_exit(2);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=512k") != 0) {
      ::_exit(2);
    }
    { std::ofstream(mountPoint / "OLD.BIN", std::ios::binary) << Pattern(300 * 1024, 1); }
    DosDrive drive(std::make_unique<FolderDrive>(mountPoint));
    const std::string bytes = Pattern(350 * 1024, 2);
    const auto expected =
        told ? std::optional(static_cast<std::uint32_t>(bytes.size())) : std::nullopt;
    if (!ReplaceWith(drive, {"OLD.BIN"}, bytes, expected).ok()) ::_exit(11);
    std::ifstream in(mountPoint / "OLD.BIN", std::ios::binary);
    const std::string now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (now != bytes) ::_exit(12);
    if (HostNames(mountPoint) != std::set<std::string>{"OLD.BIN"}) ::_exit(13);
    ::_exit(0);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

TEST_F(FolderReplacementTest, WritesInPlaceWhereTheDiskHoldsOnlyOne) {
  for (const bool told : {true, false}) {
    const int result = ReplaceOnASmallDisk(workspace_.MakeFolder(told ? "told" : "not"), told);
    if (result == 2) GTEST_SKIP() << "needs root or user namespaces: a small tmpfs to fill";
    EXPECT_EQ(result, 0) << (told ? "told the size" : "not told the size");
  }
}

}  // namespace
}  // namespace updisk::system
