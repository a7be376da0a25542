// Replacing a file in a host folder: a host file of ours beside the target,
// invisible to DOS, renamed over it; what an interrupted writer left is
// cleared at the next replacement there; in place where the host file
// system holds only one of them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>

#include "dos/dos_drive.h"
#include "e2e/e2e_support.h"
#include "host/folder_drive.h"

namespace updisk::host {
namespace {

namespace fs = std::filesystem;
using testing::NamesIn;

std::string Pattern(std::size_t size, int seed) {
  std::string bytes(size, '\0');
  for (std::size_t at = 0; at < size; ++at) bytes[at] = static_cast<char>(at * 11 + seed);
  return bytes;
}

dos::Status ReplaceWith(dos::DosDrive& drive, const dos::PathComponents& path,
                        const std::string& bytes, std::optional<std::uint32_t> expected) {
  auto file = drive.OpenReplacement(path, expected);
  if (!file) return file.error();
  if (auto written = (*file)->Write(bytes); !written) return written;
  return (*file)->Commit(std::nullopt);
}

class FolderReplacementTest : public ::testing::Test {
 protected:
  testing::Workspace workspace_;
  fs::path folder_ = workspace_.MakeFolder("drive");
  dos::DosDrive drive_{std::make_unique<FolderDrive>(folder_)};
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
  EXPECT_EQ(NamesIn(folder_), expected);
  EXPECT_EQ(workspace_.ReadFile("drive/UPD~0001.TMP"), "users");
  ::close(held);
  // Once its writer is gone, the next replacement there clears it.
  ASSERT_TRUE(ReplaceWith(drive_, {"NEW.TXT"}, "newer", 5).ok());
  EXPECT_FALSE(fs::exists(folder_ / "updisk-new-22222222"));
  EXPECT_EQ(workspace_.ReadFile("drive/NEW.TXT"), "newer");
}

// A big folder is not read for leftovers: the replacement's numbered
// names, which it takes first, are looked at one by one and cleared; a
// leftover of another name waits for a command that reads the folder.
TEST_F(FolderReplacementTest, InABigFolderClearsTheNumberedLeftoversWithoutAReading) {
  for (int n = 1; n <= 4000; ++n) workspace_.WriteFile("drive/APP/F" + std::to_string(n), "");
  struct stat st {};
  ASSERT_EQ(::stat((folder_ / "APP").c_str(), &st), 0);
  if (st.st_size < 64 * 1024) {
    GTEST_SKIP() << "this file system shows a folder of 4000 files as " << st.st_size
                 << " bytes, so its size tells nothing of the cost of reading it";
  }
  for (const char* name : {"updisk-new-00000000", "updisk-new-00000007", "updisk-new-0123abcd"}) {
    workspace_.WriteFile(std::string("drive/APP/") + name, "half");
  }
  auto storage = std::make_unique<FolderDrive>(folder_);
  FolderDrive* const folder = storage.get();
  dos::DosDrive drive(std::move(storage));
  ASSERT_TRUE(ReplaceWith(drive, {"APP", "NAME1.EXE"}, "program", 7).ok());
  EXPECT_EQ(folder->directoryReadings(), 0u);
  EXPECT_FALSE(fs::exists(folder_ / "APP/updisk-new-00000000"));
  EXPECT_FALSE(fs::exists(folder_ / "APP/updisk-new-00000007"));
  EXPECT_TRUE(fs::exists(folder_ / "APP/updisk-new-0123abcd"));
  EXPECT_EQ(workspace_.ReadFile("drive/APP/NAME1.EXE"), "program");
  // A command that reads the folder clears the rest.
  drive.BeginCommand();
  EXPECT_TRUE(drive.List({"APP"}).ok());
  ASSERT_TRUE(ReplaceWith(drive, {"APP", "NAME1.EXE"}, "newer", 5).ok());
  drive.EndCommand();
  EXPECT_FALSE(fs::exists(folder_ / "APP/updisk-new-0123abcd"));
}

// While it is written the replacement is a host file DOS cannot see;
// the target keeps its host name (case included) when it is replaced.
TEST_F(FolderReplacementTest, WritesBesideTheTargetUnseenAndKeepsItsHostName) {
  workspace_.WriteFile("drive/update.rem", "old");
  auto file = drive_.OpenReplacement({"UPDATE.REM"}, 3);
  ASSERT_TRUE(file.ok());
  ASSERT_TRUE((*file)->Write("new").ok());
  EXPECT_EQ(NamesIn(folder_).size(), 2u);
  auto listed = drive_.List({});
  ASSERT_TRUE(listed.ok());
  ASSERT_EQ(listed->size(), 1u);
  ASSERT_TRUE((*file)->Commit(std::nullopt).ok());
  EXPECT_EQ(NamesIn(folder_), std::set<std::string>{"update.rem"});
  EXPECT_EQ(workspace_.ReadFile("drive/update.rem"), "new");
}

// In a child with a mount namespace of its own (the mount goes with it), a
// 512 KB tmpfs holding a 300 KB file, replaced by 350 KB: told the size,
// the replacement sees there is no room for both; not told, it meets the
// full disk. Either way the file is written in place; but a file with a
// second name (a hard link) is never written through: the replacement
// fails as a full disk and both names keep the old bytes. 0 when it went
// so, 2 when no mount could be made, 10 + the failing step otherwise.
int ReplaceOnASmallDisk(const fs::path& mountPoint, bool told, bool linked) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::unshare(CLONE_NEWNS) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) ::_exit(2);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=512k") != 0) {
      ::_exit(2);
    }
    const std::string old = Pattern(300 * 1024, 1);
    { std::ofstream(mountPoint / "OLD.BIN", std::ios::binary) << old; }
    if (linked) fs::create_hard_link(mountPoint / "OLD.BIN", mountPoint / "LINKED.BIN");
    dos::DosDrive drive(std::make_unique<FolderDrive>(mountPoint));
    const std::string bytes = Pattern(350 * 1024, 2);
    const auto expected =
        told ? std::optional(static_cast<std::uint32_t>(bytes.size())) : std::nullopt;
    const dos::Status replaced = ReplaceWith(drive, {"OLD.BIN"}, bytes, expected);
    if (replaced.ok() == linked) ::_exit(11);
    if (linked && replaced.error() != dos::DosError::kDiskFull) ::_exit(14);
    const auto read = [&](const char* name) {
      std::ifstream in(mountPoint / name, std::ios::binary);
      return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    if (read("OLD.BIN") != (linked ? old : bytes)) ::_exit(12);
    if (linked && read("LINKED.BIN") != old) ::_exit(15);
    const std::set<std::string> names =
        linked ? std::set<std::string>{"OLD.BIN", "LINKED.BIN"} : std::set<std::string>{"OLD.BIN"};
    if (NamesIn(mountPoint) != names) ::_exit(13);
    ::_exit(0);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

TEST_F(FolderReplacementTest, WritesInPlaceWhereTheDiskHoldsOnlyOne) {
  for (const bool linked : {false, true}) {
    for (const bool told : {true, false}) {
      const std::string name = std::string(told ? "told" : "not") + (linked ? "-linked" : "");
      const int result = ReplaceOnASmallDisk(workspace_.MakeFolder(name), told, linked);
      if (result == 2) GTEST_SKIP() << "needs root or user namespaces: a small tmpfs to fill";
      EXPECT_EQ(result, 0) << name;
    }
  }
}

// What a replaced name was on the host, and what is left of it: always a
// new ordinary file of its own under the name, and whatever the name led
// to or shared keeps its bytes. A link inside the drive is replaced as a
// link out is; a FIFO, which DOS does not see, leaves the name free.
TEST_F(FolderReplacementTest, ALinkOrAFileDosDoesNotSeeIsReplacedNeverWrittenThrough) {
  const fs::path outside = workspace_.root() / "outside.txt";
  const struct {
    const char* what;
    std::function<void(const fs::path&)> make;  // makes the host entry UPDATE.REM
    fs::path kept;                              // the file that keeps "old", if any
  } cases[] = {
      {"a hard link out", [&](const fs::path& name) { fs::create_hard_link(outside, name); },
       outside},
      {"a link inside", [&](const fs::path& name) { fs::create_symlink("SAVED.REM", name); },
       folder_ / "SAVED.REM"},
      {"a FIFO", [](const fs::path& name) { ASSERT_EQ(::mkfifo(name.c_str(), 0644), 0); }, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    workspace_.WriteFile("outside.txt", "old");
    workspace_.WriteFile("drive/SAVED.REM", "old");
    const fs::path name = folder_ / "UPDATE.REM";
    c.make(name);
    ASSERT_TRUE(ReplaceWith(drive_, {"UPDATE.REM"}, "new", 3).ok());
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(name)));
    EXPECT_EQ(fs::hard_link_count(name), 1u);
    EXPECT_EQ(workspace_.ReadFile("drive/UPDATE.REM"), "new");
    if (!c.kept.empty()) {
      EXPECT_EQ(workspace_.ReadFile(c.kept.lexically_relative(workspace_.root())), "old");
    }
    fs::remove(name);
  }
}

// The new file takes the old one's mode, and its owner where we may give
// it (as root).
TEST_F(FolderReplacementTest, KeepsTheModeAndTheOwnerOfTheFileItReplaces) {
  const fs::path name = folder_ / "UPDATE.REM";
  workspace_.WriteFile("drive/UPDATE.REM", "old");
  ASSERT_EQ(::chmod(name.c_str(), 0600), 0);
  const bool root = ::geteuid() == 0;
  constexpr uid_t kOther = 4242;
  if (root) {
    ASSERT_EQ(::chown(name.c_str(), kOther, kOther), 0);
  }
  ASSERT_TRUE(ReplaceWith(drive_, {"UPDATE.REM"}, "new", 3).ok());
  struct stat st {};
  ASSERT_EQ(::stat(name.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(workspace_.ReadFile("drive/UPDATE.REM"), "new");
  if (!root) GTEST_SKIP() << "needs root: a file owned by another user to replace";
  EXPECT_EQ(st.st_uid, kOther);
  EXPECT_EQ(st.st_gid, kOther);
}

}  // namespace
}  // namespace updisk::host

namespace updisk::host {
namespace {

// Verification reads the new file back as its host file holds it, once,
// from the start: a byte changed in the host file after the write is what
// it hands on, and a block refused ends the reading.
TEST_F(FolderReplacementTest, ReadsTheNewFileBackAsItsHostFileHoldsIt) {
  const std::string bytes = Pattern(200 * 1024 + 7, 3);
  auto file = drive_.OpenReplacement({"NEW.EXE"}, static_cast<std::uint32_t>(bytes.size()));
  ASSERT_TRUE(file.ok());
  ASSERT_TRUE((*file)->Write(bytes).ok());
  auto readBack = [&](std::string& back, int& blocks, bool refuse) {
    back.clear();
    blocks = 0;
    return (*file)->ReadBackFromMedium([&](std::string_view block) {
      ++blocks;
      back += block;
      return !refuse;
    });
  };
  std::string back;
  int blocks = 0;
  auto taken = readBack(back, blocks, false);
  ASSERT_TRUE(taken.ok());
  EXPECT_TRUE(*taken);
  EXPECT_EQ(back, bytes);

  const auto temporary = (*file)->HostTemporaryFile();
  ASSERT_TRUE(temporary);
  const int other = ::open(temporary->c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::pwrite(other, "!", 1, 70000), 1);
  ::close(other);
  std::string changed = bytes;
  changed[70000] = '!';
  taken = readBack(back, blocks, false);
  ASSERT_TRUE(taken.ok());
  EXPECT_TRUE(*taken);
  EXPECT_EQ(back, changed);

  taken = readBack(back, blocks, true);
  ASSERT_TRUE(taken.ok());
  EXPECT_FALSE(*taken);
  EXPECT_EQ(blocks, 1);
  ASSERT_TRUE((*file)->Commit(std::nullopt).ok());
  EXPECT_EQ(workspace_.ReadFile("drive/NEW.EXE"), changed);
}

}  // namespace
}  // namespace updisk::host
