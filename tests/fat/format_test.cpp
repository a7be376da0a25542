// Formatting: the layouts by medium size (the DOS diskette layouts, and
// mkfs.fat's for other sizes), and the order of the writes, which leaves a
// consistent file system whichever write is the last to reach the medium.
#include "fat/format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "e2e/e2e_support.h"
#include "fat/fsck_support.h"
#include "fat/layout.h"
#include "fat/volume.h"

namespace updisk::fat {
namespace {

namespace fs = std::filesystem;

// The medium of a write that is cut off: the first `allowed` writes reach
// the medium below, every later write and flush fails and changes nothing,
// as when the diskette is pulled or the power fails.
class CutOffMedium : public Medium {
 public:
  CutOffMedium(Medium& below, int allowed) : below_(below), allowed_(allowed) {}

  std::uint64_t sectorCount() const override { return below_.sectorCount(); }
  bool writable() const override { return true; }
  dos::Status Read(std::uint64_t first, std::span<std::uint8_t> buffer) override {
    return below_.Read(first, buffer);
  }
  dos::Status Write(std::uint64_t first, std::span<const std::uint8_t> bytes) override {
    if (writes_ == allowed_) {
      cut_ = true;
      return dos::DosError::kWriteFault;
    }
    ++writes_;
    return below_.Write(first, bytes);
  }
  dos::Status Flush() override {
    if (cut_) return dos::DosError::kWriteFault;
    return below_.Flush();
  }

 private:
  Medium& below_;
  int allowed_;
  int writes_ = 0;
  bool cut_ = false;
};

class FatFormatTest : public ::testing::Test {
 protected:
  testing::Workspace workspace_;
  fs::path image_ = workspace_.root() / "disk.img";

  testing::ProgramRun Tool(const std::string& name, std::vector<std::string> arguments) {
    return testing::RunFatPeer(name, arguments, workspace_.root());
  }

  // Skips the test when dosfstools and mtools are missing.
  bool PeersMissing() { return Tool("fsck.fat", {"--help"}).exitStatus == 127; }

  // The image's bytes, or its first `limit` bytes.
  std::vector<std::uint8_t> Image(std::size_t limit = SIZE_MAX) {
    std::vector<std::uint8_t> bytes(std::min<std::uintmax_t>(fs::file_size(image_), limit));
    std::ifstream(image_, std::ios::binary)
        .read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
  }
  void SaveImage(const std::vector<std::uint8_t>& bytes) {
    std::ofstream(image_, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }

  // The checker's complaints about the image, every line of its report but
  // the summary and, with `lostAllowed`, the clusters no entry holds.
  std::vector<std::string> FsckProblems(bool lostAllowed) {
    return testing::FsckProblems(image_, lostAllowed, workspace_.root());
  }

  // An image made by mkfs.fat with `options` and filled by mtools: files of
  // one and of many clusters, long names, subdirectories with files of
  // their own and, when `label` is given, a volume label.
  std::vector<std::uint8_t> UsedImage(std::uint32_t kilobytes, std::vector<std::string> options,
                                      const std::string& label) {
    fs::remove(image_);
    options.insert(options.begin(), "-C");
    options.push_back(image_);
    options.push_back(std::to_string(kilobytes));
    EXPECT_EQ(Tool("mkfs.fat", options).exitStatus, 0);
    workspace_.WriteFile("small.txt", "small\r\n");
    workspace_.WriteFile("large.bin", std::string(70000, 'L'));
    const std::string small = workspace_.root() / "small.txt",
                      large = workspace_.root() / "large.bin";
    std::vector<std::vector<std::string>> runs{{"mmd", "::SUB", "::Long Folder"},
                                               {"mcopy", small, "::A.TXT"},
                                               {"mcopy", large, "::A rather long name.bin"},
                                               {"mcopy", small, "::SUB/In the folder.txt"},
                                               {"mcopy", large, "::SUB/B.BIN"},
                                               {"mcopy", small, "::Long Folder/C.TXT"}};
    if (!label.empty()) runs.push_back({"mlabel", "::" + label});
    for (std::vector<std::string>& run : runs) {
      const std::string tool = run[0];
      run[0] = image_;
      run.insert(run.begin(), "-i");
      EXPECT_EQ(Tool(tool, run).exitStatus, 0) << tool << " " << run.back();
    }
    EXPECT_TRUE(FsckProblems(false).empty());
    return Image();
  }
};

// What the checker sees when a format is cut off after each of its writes
// in turn, on used images of the size and layout format keeps, of another
// size, and of another layout (an older FAT12 with 8K clusters on a medium
// format now gives FAT16): the old file system with its files unreachable
// (their clusters lost), or the new, empty one. Never an entry that points
// at a free cluster, never FATs that differ, never a label that the boot
// sector and the root directory disagree on.
TEST_F(FatFormatTest, ACutOffFormatLeavesAConsistentFileSystemAfterEveryWrite) {
  if (PeersMissing()) GTEST_SKIP() << "needs dosfstools and mtools (scripts/test installs them)";
  struct Image {
    const char* what;
    std::uint32_t kilobytes;
    std::vector<std::string> mkfsOptions;
    const char* label;
    int quickWrites;  // 3 when the FATs and the boot sector go out apart, else 2
  };
  struct Options {
    const char* what;
    dos::FormatOptions options;
  };
  for (const Image& image :
       {Image{"1.44M", 1440, {}, "UPDATE", 2}, Image{"720K", 720, {}, "", 3},
        Image{"16M as mkfs.fat makes it", 16384, {}, "", 3},
        Image{"16M in FAT12 with 8K clusters", 16384, {"-F", "12", "-s", "16"}, "OLD", 2}}) {
    const std::vector<std::uint8_t> used =
        UsedImage(image.kilobytes, image.mkfsOptions, image.label);
    for (const Options& options :
         {Options{"/Q", {.quick = true}}, Options{"/U", {.unconditional = true}},
          Options{"/U /Q", {.unconditional = true, .quick = true}}}) {
      int writes = 0;
      for (bool done = false; !done; ++writes) {
        SCOPED_TRACE(std::string(image.what) + " " + options.what + ", cut off after write " +
                     std::to_string(writes));
        MemoryMedium medium(used);
        CutOffMedium cut(medium, writes);
        done = FormatMedium(cut, options.options).ok();
        SaveImage(medium.bytes());
        EXPECT_EQ(FsckProblems(!done), std::vector<std::string>{});
        if (done) {
          auto volume = FatVolume::Mount(medium);
          ASSERT_TRUE(volume.ok());
          EXPECT_EQ((*volume)->layout().FatBits(), image.kilobytes < 4096 ? 12 : 16);
          EXPECT_EQ(Tool("mdir", {"-i", image_, "::"}).output.find("A.TXT"), std::string::npos);
        }
      }
      if (options.options.quick) {
        EXPECT_EQ(writes - 1, image.quickWrites) << image.what << " " << options.what;
      }
    }
  }
}

// A medium without a file system stays as it was until the new one is
// there whole: no cut leaves a boot sector before its FATs.
TEST_F(FatFormatTest, ACutOffFormatOfAnUnformattedMediumLeavesItUnformattedOrFormatted) {
  const std::vector<std::uint8_t> blank(kDefaultImageBytes, 0xF6);
  for (int writes = 0;; ++writes) {
    SCOPED_TRACE("cut off after write " + std::to_string(writes));
    MemoryMedium medium(blank);
    CutOffMedium cut(medium, writes);
    if (FormatMedium(cut, {.unconditional = true}).ok()) break;
    if (medium.bytes() == blank) continue;
    EXPECT_TRUE(FatVolume::Mount(medium).ok());
    EXPECT_EQ(ParseBootSector(medium.bytes(), medium.sectorCount()).value().ClusterCount(), 2847u);
  }
}

// The fields of a layout that say where things lie, to compare as a whole.
std::vector<std::uint32_t> Fields(const FatLayout& layout) {
  return {static_cast<std::uint32_t>(layout.FatBits()),
          layout.sectorsPerCluster,
          layout.rootEntries,
          layout.reservedSectors,
          layout.fatCount,
          layout.sectorsPerFat,
          layout.media,
          layout.totalSectors};
}

TEST(FormatLayoutTest, DisketteSizesGetTheDosLayouts) {
  struct Case {
    std::uint64_t kilobytes;
    std::uint32_t cluster, root, fat, track, heads;
    std::uint8_t media;
  };
  for (const Case& c : {Case{160, 1, 64, 1, 8, 1, 0xFE}, Case{180, 1, 64, 2, 9, 1, 0xFC},
                        Case{320, 2, 112, 1, 8, 2, 0xFF}, Case{360, 2, 112, 2, 9, 2, 0xFD},
                        Case{720, 2, 112, 3, 9, 2, 0xF9}, Case{1200, 1, 224, 7, 15, 2, 0xF9},
                        Case{1440, 1, 224, 9, 18, 2, 0xF0}, Case{1680, 4, 16, 3, 21, 2, 0xF0},
                        Case{1722, 1, 224, 10, 21, 2, 0xF0}, Case{2880, 2, 240, 9, 36, 2, 0xF0}}) {
    SCOPED_TRACE(std::to_string(c.kilobytes) + "K");
    const FatLayout layout = FormatLayout(c.kilobytes * 1024).value();
    EXPECT_EQ(Fields(layout),
              (std::vector<std::uint32_t>{12, c.cluster, c.root, 1, 2, c.fat, c.media,
                                          static_cast<std::uint32_t>(c.kilobytes * 2)}));
    EXPECT_EQ(layout.sectorsPerTrack, c.track);
    EXPECT_EQ(layout.heads, c.heads);
  }
  // Neither a diskette nor disk-sized: no geometry is made up.
  for (const std::uint64_t bytes :
       {159ull * 1024, 200ull * 1024, 1000ull * 1024, 1439ull * 1024, 1440ull * 1024 + 512,
        2880ull * 1024 + 512, 4095ull * 1024, 4ull << 30}) {
    EXPECT_EQ(FormatLayout(bytes).error(), dos::DosError::kUnknownMedia) << bytes;
  }
  EXPECT_EQ(ParseDisketteSize("720k"), 720u * 1024);
  EXPECT_EQ(ParseDisketteSize("1.72M"), 1722u * 1024);
  for (const char* text : {"", "720", "1.44", "1440K", "2M", " 720K"}) {
    EXPECT_FALSE(ParseDisketteSize(text)) << text;
  }
}

// Diskettes as the peers see them: a fresh DMF, 1.72M and 720K diskette
// in its standard layout, and a diskette of another tool that keeps its own
// (DMF with 1K clusters, a 1.44M with 112 root entries) through a format.
// Each is clean for fsck.fat and takes a file through mtools.
TEST_F(FatFormatTest, DmfAndOtherDiskettesGetOrKeepTheirLayoutsAsThePeersReadThem) {
  if (PeersMissing()) GTEST_SKIP() << "needs dosfstools and mtools (scripts/test installs them)";
  struct Case {
    const char* name;
    std::uint64_t kilobytes;
    std::vector<std::string> mformat;  // what is on it before, if anything
    std::uint32_t cluster, root, track;
  };
  const Case cases[] = {
      {"DMF", 1680, {}, 4, 16, 21},
      {"1.72M", 1722, {}, 1, 224, 21},
      {"720K", 720, {}, 2, 112, 9},
      {"DMF of 1K clusters",
       1680,
       {"-t", "80", "-h", "2", "-s", "21", "-c", "2", "-r", "1"},
       2,
       16,
       21},
      {"1.44M of 112 entries", 1440, {"-f", "1440", "-r", "7"}, 1, 112, 18},
  };
  workspace_.WriteFile("file.txt", std::string(5000, 'x'));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(image_);
    SaveImage(std::vector<std::uint8_t>(c.kilobytes * 1024, 0));
    if (!c.mformat.empty()) {
      std::vector<std::string> options{"-i", image_};
      options.insert(options.end(), c.mformat.begin(), c.mformat.end());
      options.push_back("::");
      ASSERT_EQ(Tool("mformat", options).exitStatus, 0);
    }
    {
      auto medium = OpenImageMedium(image_);
      ASSERT_TRUE(medium.ok());
      ASSERT_TRUE(FormatMedium(**medium).ok());
    }
    const FatLayout layout = ParseBootSector(Image(512), c.kilobytes * 2).value();
    EXPECT_EQ(layout.sectorsPerCluster, c.cluster);
    EXPECT_EQ(layout.rootEntries, c.root);
    EXPECT_EQ(layout.sectorsPerTrack, c.track);
    EXPECT_EQ(layout.heads, 2u);
    EXPECT_NE(layout.media, 0xF8);
    EXPECT_TRUE(FsckProblems(false).empty());
    EXPECT_EQ(
        Tool("mcopy", {"-i", image_, workspace_.root() / "file.txt", "::FILE.TXT"}).exitStatus, 0);
    EXPECT_NE(Tool("mdir", {"-i", image_, "::"}).output.find("FILE     TXT"), std::string::npos);
    EXPECT_TRUE(FsckProblems(false).empty());
  }
  // An image of a size no diskette has is refused and left as it was.
  SaveImage(std::vector<std::uint8_t>(1000 * 1024, 0x5A));
  auto medium = OpenImageMedium(image_);
  ASSERT_TRUE(medium.ok());
  EXPECT_EQ(FormatMedium(**medium).error(), dos::DosError::kUnknownMedia);
  const auto after = Image();
  EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](std::uint8_t b) { return b == 0x5A; }));
}

// Disk-sized media against mkfs.fat itself, told to use the whole medium as
// we do (-g 1/1: no rounding down to whole tracks): FAT12 up to about
// 8 MB with 2K clusters, aligned from above 4 MB, the FAT12/FAT16 border
// (where too few clusters for FAT16 make it FAT12 with 4K clusters), FAT16
// with 2K clusters up to 128 MB and larger clusters above.
TEST_F(FatFormatTest, OtherSizesGetTheLayoutsMkfsFatGives) {
  if (PeersMissing()) GTEST_SKIP() << "needs dosfstools (scripts/test installs it)";
  for (const std::uint64_t kilobytes : {4096u, 4112u, 8192u, 8200u, 8208u, 16384u, 32768u, 65536u,
                                        131072u, 131100u, 262144u, 1048576u}) {
    SCOPED_TRACE(std::to_string(kilobytes) + "K");
    fs::remove(image_);
    std::vector<std::string> options{"-C", "-g", "1/1", image_, std::to_string(kilobytes)};
    // Past 512 MB mkfs.fat would choose FAT32, which we do not write.
    if (kilobytes > 512 * 1024) options.insert(options.begin(), {"-F", "16"});
    ASSERT_EQ(Tool("mkfs.fat", options).exitStatus, 0);
    const auto theirs = ParseBootSector(Image(512), kilobytes * 2);
    ASSERT_TRUE(theirs.ok());
    EXPECT_EQ(Fields(FormatLayout(kilobytes * 1024).value()), Fields(*theirs));
  }
}

}  // namespace
}  // namespace updisk::fat
