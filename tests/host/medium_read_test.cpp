// Reads of a host file from its medium: directly where the host allows it,
// else after the range's cached pages are dropped; either way the file's
// bytes, short at its end, and the descriptor as it was.
#include "host/medium_read.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdlib>

#include "e2e/e2e_support.h"

namespace updisk::host {
namespace {

namespace fs = std::filesystem;

struct Case {
  const char* what;
  std::uint64_t offset;
  std::size_t size;
  std::size_t alignment;
  std::size_t expected;              // bytes read
  std::optional<MediumReadWay> way;  // nothing: whichever the file system allows
};

void ReadsAsTheFileHolds(const fs::path& folder, const std::vector<Case>& cases) {
  const std::string bytes = testing::RandomBytes(3 * 4096 + 100, 5);
  const fs::path path = folder / "file";
  {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // A read-back comes after the writer's flush.
    ASSERT_EQ(::fdatasync(fd), 0);
    ::close(fd);
  }
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const int flags = ::fcntl(fd, F_GETFL);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> buffer(c.size, 0xEE);
    const auto read = ReadFromMedium(fd, c.offset, buffer, c.alignment);
    ASSERT_TRUE(read.ok()) << read.error().number;
    EXPECT_EQ(read->bytes, c.expected);
    if (c.way) {
      EXPECT_EQ(read->way, *c.way);
    }
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(c.expected)),
              bytes.substr(std::min<std::size_t>(c.offset, bytes.size()), c.expected));
    EXPECT_EQ(::fcntl(fd, F_GETFL), flags) << "the descriptor's flags changed";
  }
  ::close(fd);
}

TEST(ReadFromMedium, ReadsAFileOfTheWorkspaceDirectlyWhereAligned) {
  testing::Workspace workspace;
  struct statfs fs {};
  ASSERT_EQ(::statfs(workspace.root().c_str(), &fs), 0);
  const bool direct = fs.f_type == EXT4_SUPER_MAGIC || fs.f_type == XFS_SUPER_MAGIC ||
                      fs.f_type == BTRFS_SUPER_MAGIC;
  const auto directWay =
      direct ? std::optional(MediumReadWay::kDirect) : std::optional<MediumReadWay>();
  ReadsAsTheFileHolds(workspace.root(),
                      {{"aligned, a whole block", 4096, 4096, 4096, 4096, directWay},
                       {"aligned, a size of sectors", 0, 1024, 512, 1024, directWay},
                       {"aligned, through the end", 8192, 8192, 4096, 4096 + 100, directWay},
                       {"unaligned offset", 100, 5000, 4096, 5000, MediumReadWay::kCacheDropped},
                       {"past the end", 16384, 4096, 4096, 0, directWay}});
}

// tmpfs keeps a file in the cache alone; whichever way it is read, the
// bytes are the file's.
TEST(ReadFromMedium, ReadsAFileOnTmpfs) {
  struct statfs fs {};
  if (::statfs("/dev/shm", &fs) != 0 || fs.f_type != TMPFS_MAGIC) {
    GTEST_SKIP() << "needs a tmpfs at /dev/shm";
  }
  testing::ProcessGuard guard({"TMPDIR"});
  ::setenv("TMPDIR", "/dev/shm", 1);
  testing::Workspace workspace;
  ReadsAsTheFileHolds(workspace.root(),
                      {{"aligned", 0, 8192, 4096, 8192, std::nullopt},
                       {"through the end", 12288, 4096, 4096, 100, std::nullopt},
                       {"unaligned offset", 7, 300, 4096, 300, MediumReadWay::kCacheDropped}});
}

}  // namespace
}  // namespace updisk::host
