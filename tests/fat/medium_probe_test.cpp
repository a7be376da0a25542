/*
 * Checks that formatting spares a medium that holds something other than a diskette, such as an
 * ext2 file system or a partition table. Each test builds the contents, keeps a copy of the bytes,
 * tries to format, and compares the medium with the copy afterwards. The refusal is exercised
 * through a drive over an image file, directly on a medium, and through a drive over a loop
 * device. Blank, random and FAT contents are the counterpart: there the format must succeed.
 */
#include "fat/medium_probe.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>

#include "dos/dos_drive.h"
#include "e2e/e2e_support.h"
#include "fakes/loop_device.h"
#include "fat/foreign_media_support.h"
#include "fat/format.h"
#include "fat/image_drive.h"
#include "fat/medium.h"

namespace updisk::fat {
namespace {

namespace fs = std::filesystem;

// A FAT diskette of our own making, as `bytes`.
std::string FatDiskette() {
  // Built in memory, so callers can write the bytes to a file of their own or splice them into
  // other contents.
  MemoryMedium medium(std::vector<std::uint8_t>(kDefaultImageBytes, 0));
  EXPECT_TRUE(FormatMedium(medium).ok());
  return std::string(medium.bytes().begin(), medium.bytes().end());
}

// The answer F formats with /U /Q: neither lets a foreign medium through.
TEST(ForeignMediumTest, FormatRefusesWhatIsNoDisketteAndLeavesItAsItWas) {
  testing::Workspace workspace;
  struct Case {
    const char* name;
    std::function<bool(const fs::path&)> make;  // false: the tool is missing
    std::optional<std::string> holds;           // nothing: formatted
  };
  // Turns a function that makes bytes into one that writes them to a file. The returned lambda
  // copies `make`, because the parameter is gone by the time a case runs.
  const auto bytes = [&](std::function<std::string()> make) {
    return [make](const fs::path& path) {
      std::ofstream(path, std::ios::binary) << make();
      return true;
    };
  };
  const Case cases[] = {
      {"ZEROS.IMG", bytes([] { return std::string(4 << 20, '\0'); }), std::nullopt},
      {"SPARSE.IMG",
       [](const fs::path& path) {
         { std::ofstream(path, std::ios::binary); }
         // The stream above is closed first, leaving an empty file; growing it then gives zeros
         // that were not written, unlike those of ZEROS.IMG.
         fs::resize_file(path, kDefaultImageBytes);
         return true;
       },
       std::nullopt},
      {"RANDOM.IMG", bytes([] { return testing::RandomBytes(kDefaultImageBytes, 23); }),
       std::nullopt},
      {"FAT.IMG", bytes(FatDiskette), std::nullopt},
      {"EXT2.IMG", [](const fs::path& path) { return testing::MakeExt2Image(path, 4 << 20); },
       "an ext2 file system"},
      {"DISK.IMG", bytes([] { return testing::PartitionedDiskBytes(8 << 20); }),
       "a partition table"},
      // The boot signature alone is no table: a damaged boot sector has it.
      {"NOPARTS.IMG", bytes([] {
         std::string disk(kDefaultImageBytes, '\0');
         disk[510] = 0x55;
         disk[511] = static_cast<char>(0xAA);
         return disk;
       }),
       std::nullopt},
      // A hard disk whose partition holds FAT is still a disk.
      {"FATDISK.IMG", bytes([] {
         std::string disk = testing::PartitionedDiskBytes(8 << 20);
         const std::string fat = FatDiskette();
         // Offset 2048 * 512 is 1048576, and the 1474560 bytes of the diskette end at 2523136,
         // well inside the 8388608 of the disk. As many bytes are replaced as are put in, so the
         // size stays the same.
         disk.replace(2048 * 512, fat.size(), fat);
         return disk;
       }),
       "a partition table"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path image = workspace.root() / c.name;
    if (!c.make(image)) {
      ADD_FAILURE() << "mkfs.ext2 is missing (e2fsprogs; scripts/test installs it)";
      continue;
    }
    const std::string before = workspace.ReadFile(c.name);
    dos::DosDrive drive(std::make_unique<ImageDrive>(image, ImageDrive::Kind::kImageFile));
    EXPECT_EQ(drive.storage().ForeignContents(), c.holds);
    const dos::Status formatted = drive.Format({.unconditional = true, .quick = true});
    if (c.holds) {
      EXPECT_EQ(formatted.error(), dos::DosError::kUnknownMedia);
      EXPECT_EQ(workspace.ReadFile(c.name), before) << "a refused medium is untouched";
      // A quick format leaves the data area alone, so the refusal is tried with the full format as
      // well, which would clear it.
      EXPECT_EQ(drive.Format({.unconditional = true, .quick = false}).error(),
                dos::DosError::kUnknownMedia);
      EXPECT_EQ(workspace.ReadFile(c.name), before);
    } else {
      EXPECT_TRUE(formatted.ok()) << static_cast<int>(formatted.error());
      EXPECT_TRUE(drive.CheckMedium().ok());
      // Asked again after the format, the drive must still find nothing foreign in what it has
      // written itself.
      EXPECT_EQ(drive.storage().ForeignContents(), std::nullopt);
    }
  }
}

TEST(ForeignMediumTest, TwoSignaturesAreAmbiguousAndRefused) {
  testing::Workspace workspace;
  const fs::path image = workspace.root() / "BOTH.IMG";
  ASSERT_TRUE(testing::MakeExt2Image(image, 4 << 20)) << "mkfs.ext2 (e2fsprogs) is missing";
  // A FAT boot sector over the first sector leaves the ext2 superblock at
  // byte 1024 in place.
  const std::string fat = FatDiskette().substr(0, 512);
  std::string bytes = workspace.ReadFile("BOTH.IMG");
  // The boot sector covers bytes 0 to 511, so both signatures are now present and neither can be
  // preferred.
  bytes.replace(0, fat.size(), fat);
  workspace.WriteFile("BOTH.IMG", bytes);
  auto medium = OpenImageMedium(image);
  ASSERT_TRUE(medium.ok());
  const auto found = (*medium)->ForeignContents();
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(*found, "more than one file system signature");
  // Called without a drive in between: the refusal belongs to FormatMedium itself, and holds with
  // its default options too.
  EXPECT_EQ(FormatMedium(**medium).error(), dos::DosError::kUnknownMedia);
  medium->reset();
  EXPECT_EQ(workspace.ReadFile("BOTH.IMG"), bytes);
}

TEST(ForeignMediumTest, AnExt2DeviceIsRefused) {
  testing::Workspace workspace;
  const fs::path image = workspace.root() / "disk.img";
  ASSERT_TRUE(testing::MakeExt2Image(image, 16 << 20)) << "mkfs.ext2 (e2fsprogs) is missing";
  const std::string before = workspace.ReadFile("disk.img");
  testing::LoopDevice loop(image);
  if (loop.device().empty()) {
    GTEST_SKIP() << "needs root: losetup refused a loop device here: " << loop.refusal();
  }
  const std::string device = loop.device();
  {
    // The inner block ends the drive before the image behind the loop device is read back and
    // compared.
    dos::DosDrive drive(std::make_unique<ImageDrive>(device, ImageDrive::Kind::kBlockDevice));
    EXPECT_EQ(drive.Format({.unconditional = true, .quick = true}).error(),
              dos::DosError::kUnknownMedia);
    EXPECT_EQ(drive.storage().ForeignContents(), "an ext2 file system");
  }
  EXPECT_EQ(workspace.ReadFile("disk.img"), before);
}

}  // namespace
}  // namespace updisk::fat
