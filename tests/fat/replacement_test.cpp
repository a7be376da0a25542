// Replacing a file on a FAT volume: the new data in clusters that no entry
// holds, one write of the entry's sector to switch, the old chain freed
// after; DOS's in-place write where only one of them fits. Checked with
// dosfstools' checker and mtools, as peers.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "e2e/e2e_support.h"
#include "fat/format.h"
#include "fat/fsck_support.h"
#include "fat/volume.h"

namespace updisk::fat {
namespace {

namespace fs = std::filesystem;

std::string Pattern(std::size_t size, int seed) {
  std::string bytes(size, '\0');
  for (std::size_t at = 0; at < size; ++at) bytes[at] = static_cast<char>(at * 7 + at / 511 + seed);
  return bytes;
}

// A medium in memory that records the sectors each write began at, and
// drops every write after the first `keep` (as a diskette taken out there).
class RecordingMedium : public Medium {
 public:
  explicit RecordingMedium(std::vector<std::uint8_t> bytes) : memory_(std::move(bytes)) {}
  std::uint64_t sectorCount() const override { return memory_.sectorCount(); }
  bool writable() const override { return true; }
  dos::Status Read(std::uint64_t first, std::span<std::uint8_t> buffer) override {
    return memory_.Read(first, buffer);
  }
  dos::Status Write(std::uint64_t first, std::span<const std::uint8_t> bytes) override {
    writes.emplace_back(first, bytes.size() / kMediumSectorSize);
    if (writes.size() > keep) return dos::Done{};  // lost without a word, as by a cut cable
    return memory_.Write(first, bytes);
  }
  dos::Status Flush() override { return dos::Done{}; }
  const std::vector<std::uint8_t>& bytes() const { return memory_.bytes(); }

  std::vector<std::pair<std::uint64_t, std::size_t>> writes;  // first sector, count
  std::size_t keep = SIZE_MAX;

 private:
  MemoryMedium memory_;
};

class FatReplacementTest : public ::testing::Test {
 protected:
  testing::Workspace workspace_;
  fs::path image_ = workspace_.root() / "disk.img";

  // A fresh 1.44M diskette's bytes.
  static std::vector<std::uint8_t> Blank() {
    MemoryMedium fresh(std::vector<std::uint8_t>(kDefaultImageBytes, 0));
    EXPECT_TRUE(FormatMedium(fresh).ok());
    return fresh.bytes();
  }

  static void Write(FatVolume& volume, const dos::PathComponents& path, const std::string& bytes) {
    auto file = volume.Create(path);
    ASSERT_TRUE(file.ok()) << static_cast<int>(file.error());
    ASSERT_TRUE((*file)->Write(0, bytes).ok());
    ASSERT_TRUE((*file)->Close().ok());
  }

  static std::string Read(FatVolume& volume, const dos::PathComponents& path) {
    auto file = volume.Open(path, false);
    if (!file) return "(" + std::to_string(static_cast<int>(file.error())) + ")";
    std::string bytes((*file)->length(), '\0');
    EXPECT_TRUE((*file)->Read(0, bytes).ok());
    return bytes;
  }

  static dos::Status Replace(FatVolume& volume, const dos::PathComponents& path,
                             const std::string& bytes,
                             std::optional<dos::DosTimestamp> stamp = std::nullopt) {
    auto file = volume.OpenReplacement(path, static_cast<std::uint32_t>(bytes.size()));
    if (!file) return file.error();
    if (auto written = (*file)->Write(0, bytes); !written) return written;
    return (*file)->Commit(stamp);
  }

  void Save(const std::vector<std::uint8_t>& bytes) {
    std::ofstream(image_, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }

  testing::ProgramRun Tool(const std::string& name, std::vector<std::string> arguments) {
    return testing::RunFatPeer(name, arguments, workspace_.root());
  }

  // The checker's complaints about the saved image; with `lostAllowed`,
  // clusters that no entry holds are none.
  std::vector<std::string> FsckProblems(bool lostAllowed = false) {
    return testing::FsckProblems(image_, lostAllowed, workspace_.root());
  }
};

constexpr dos::DosTimestamp kStamp{.date = (2021 - 1980) << 9 | 3 << 5 | 9,
                                   .time = 8 << 11 | 30 << 5};

// Room for both: the old clusters are never written, the entry's sector is
// written once, and the old chain is free afterwards. Room for the new file
// only once the old one is gone: the old one is emptied and written over.
TEST_F(FatReplacementTest, ReplacesSideBySideOrInPlaceAsTheFreeSpaceAllows) {
  struct Case {
    const char* name;
    std::size_t filler;  // bytes of another file, to leave less room
    bool sideBySide;
  };
  const std::size_t oldSize = 500 * 1024, newSize = 700 * 1024;
  for (const Case& c : {Case{"room for both", 0, true},
                        Case{"room for one", 1457664 - oldSize - 600 * 1024, false}}) {
    std::vector<std::uint8_t> start;
    {
      MemoryMedium medium(Blank());
      auto volume = FatVolume::Mount(medium).value();
      Write(*volume, {"README.TXT"}, "read me");
      Write(*volume, {"UPDATE.EXE"}, Pattern(oldSize, 1));
      if (c.filler > 0) Write(*volume, {"FILLER.BIN"}, std::string(c.filler, 'f'));
      start = medium.bytes();
    }
    RecordingMedium medium(start);
    auto volume = FatVolume::Mount(medium).value();
    const FatLayout layout = volume->layout();
    const std::uint64_t freeBefore = volume->FreeBytes();
    const auto oldClusters = std::pair<std::uint64_t, std::uint64_t>{
        layout.FirstDataSector() + 1, layout.FirstDataSector() + 1 + oldSize / 512};
    ASSERT_TRUE(Replace(*volume, {"UPDATE.EXE"}, Pattern(newSize, 2), kStamp).ok()) << c.name;

    std::size_t rootWrites = 0, oldDataWrites = 0;
    for (const auto& [first, count] : medium.writes) {
      if (first < layout.FirstDataSector() && first + count > layout.FirstRootSector())
        ++rootWrites;
      if (first < oldClusters.second && first + count > oldClusters.first) ++oldDataWrites;
    }
    EXPECT_EQ(rootWrites, c.sideBySide ? 1u : 2u) << c.name;
    EXPECT_EQ(oldDataWrites == 0, c.sideBySide) << c.name;
    EXPECT_EQ(volume->FreeBytes(), freeBefore + oldSize - newSize) << c.name;
    EXPECT_EQ(Read(*volume, {"UPDATE.EXE"}), Pattern(newSize, 2)) << c.name;
    EXPECT_EQ(volume->Find({"UPDATE.EXE"})->written, kStamp) << c.name;
    auto names = volume->List({});
    ASSERT_TRUE(names.ok());
    EXPECT_EQ(names->at(1).name, "UPDATE.EXE") << c.name;  // in the old entry's place
    volume.reset();
    Save(medium.bytes());
    EXPECT_EQ(FsckProblems(), std::vector<std::string>{}) << c.name;
  }
}

// A full root directory (224 entries) takes a replacement of one of its
// files; a new file is refused before anything is written.
TEST_F(FatReplacementTest, AFullRootDirectoryTakesAReplacementButNoNewFile) {
  MemoryMedium start(Blank());
  {
    auto volume = FatVolume::Mount(start).value();
    for (int i = 0; i < 224; ++i) Write(*volume, {"F" + std::to_string(i) + ".TXT"}, "x");
  }
  RecordingMedium medium(start.bytes());
  auto volume = FatVolume::Mount(medium).value();
  EXPECT_EQ(volume->OpenReplacement({"NEW.TXT"}, 5).error(), dos::DosError::kCannotMake);
  EXPECT_TRUE(medium.writes.empty());
  ASSERT_TRUE(Replace(*volume, {"F100.TXT"}, Pattern(30000, 3)).ok());
  EXPECT_EQ(Read(*volume, {"F100.TXT"}), Pattern(30000, 3));
  volume.reset();
  Save(medium.bytes());
  EXPECT_EQ(FsckProblems(), std::vector<std::string>{});
}

// A new file gets its entry only when committed, in a subdirectory too.
TEST_F(FatReplacementTest, ANewFileAppearsOnlyWhenCommitted) {
  MemoryMedium medium(Blank());
  auto volume = FatVolume::Mount(medium).value();
  ASSERT_TRUE(volume->MakeDirectory({"SUB"}).ok());
  auto file = volume->OpenReplacement({"SUB", "NEW.BIN"}, 5000);
  ASSERT_TRUE(file.ok());
  ASSERT_TRUE((*file)->Write(0, Pattern(5000, 4)).ok());
  EXPECT_EQ(volume->Find({"SUB", "NEW.BIN"}).error(), dos::DosError::kFileNotFound);
  ASSERT_TRUE((*file)->Commit(kStamp).ok());
  EXPECT_EQ(Read(*volume, {"SUB", "NEW.BIN"}), Pattern(5000, 4));
  EXPECT_EQ(volume->Find({"SUB", "NEW.BIN"})->written, kStamp);
  volume.reset();
  Save(medium.bytes());
  EXPECT_EQ(FsckProblems(), std::vector<std::string>{});
}

// A replacement closed without a commit leaves every sector outside the
// data area as it was, and the old file.
TEST_F(FatReplacementTest, AReplacementDiscardedLeavesTheDiskAsItWas) {
  MemoryMedium medium(Blank());
  auto volume = FatVolume::Mount(medium).value();
  Write(*volume, {"UPDATE.EXE"}, Pattern(40000, 5));
  const std::size_t system = volume->layout().FirstDataSector() * 512;
  const std::vector<std::uint8_t> before(medium.bytes().begin(), medium.bytes().begin() + system);
  for (const dos::PathComponents& path :
       {dos::PathComponents{"UPDATE.EXE"}, dos::PathComponents{"NEW.EXE"}}) {
    auto file = volume->OpenReplacement(path, 100000);
    ASSERT_TRUE(file.ok());
    ASSERT_TRUE((*file)->Write(0, Pattern(100000, 6)).ok());
    ASSERT_TRUE((*file)->Close().ok());
    EXPECT_EQ(std::vector<std::uint8_t>(medium.bytes().begin(), medium.bytes().begin() + system),
              before)
        << path.back();
  }
  EXPECT_EQ(Read(*volume, {"UPDATE.EXE"}), Pattern(40000, 5));
}

// Cut off after any write, a replacement leaves the old or the new file
// whole and lost clusters at most; so does a new file (none, or whole).
TEST_F(FatReplacementTest, CutOffAtAnyWriteLeavesTheOldOrTheNewFileWhole) {
  MemoryMedium start(Blank());
  {
    auto volume = FatVolume::Mount(start).value();
    Write(*volume, {"UPDATE.EXE"}, Pattern(20000, 7));
  }
  for (const dos::PathComponents& path :
       {dos::PathComponents{"UPDATE.EXE"}, dos::PathComponents{"NEW.EXE"}}) {
    const auto work = [&](RecordingMedium& medium) {
      auto volume = FatVolume::Mount(medium).value();
      (void)Replace(*volume, path, Pattern(30000, 8));
    };
    RecordingMedium whole(start.bytes());
    work(whole);
    ASSERT_GE(whole.writes.size(), 3u);
    for (std::size_t keep = 0; keep <= whole.writes.size(); ++keep) {
      RecordingMedium medium(start.bytes());
      medium.keep = keep;
      work(medium);
      Save(medium.bytes());
      EXPECT_EQ(FsckProblems(true), std::vector<std::string>{}) << path.back() << " " << keep;
      MemoryMedium after(medium.bytes());
      auto volume = FatVolume::Mount(after).value();
      const std::string now = Read(*volume, path);
      const bool isNew = path.back() == "NEW.EXE";
      EXPECT_TRUE(now == Pattern(30000, 8) || (isNew ? now == "(2)" : now == Pattern(20000, 7)))
          << path.back() << " cut after " << keep << " writes";
      EXPECT_EQ(Read(*volume, {"UPDATE.EXE"}), isNew ? Pattern(20000, 7) : now);
    }
  }
}

// The long name that mtools gave a file stays valid when its 8.3 entry is
// replaced: the name bytes, and so the checksum, are unchanged.
TEST_F(FatReplacementTest, ALongNamedFileKeepsItsLongName) {
  ASSERT_EQ(Tool("mkfs.fat", {"-C", image_, "1440"}).exitStatus, 0);
  workspace_.WriteFile("Release Notes.txt", "old notes");
  ASSERT_EQ(Tool("mcopy", {"-i", image_, "Release Notes.txt", "::"}).exitStatus, 0);
  {
    auto medium = OpenImageMedium(image_);
    ASSERT_TRUE(medium.ok());
    auto volume = FatVolume::Mount(**medium).value();
    auto entries = volume->List({});
    ASSERT_TRUE(entries.ok());
    ASSERT_EQ(entries->size(), 1u);
    ASSERT_TRUE(Replace(*volume, {entries->front().name}, Pattern(9000, 9)).ok());
  }
  EXPECT_EQ(FsckProblems(), std::vector<std::string>{});
  const auto listing = Tool("mdir", {"-i", image_, "::"});
  EXPECT_NE(listing.output.find("Release Notes.txt"), std::string::npos) << listing.output;
  EXPECT_EQ(Tool("mtype", {"-i", image_, "::Release Notes.txt"}).output, Pattern(9000, 9));
}

}  // namespace
}  // namespace updisk::fat

namespace updisk::fat {
namespace {

// A replacement read back from its medium where its clusters lie in three
// runs (a gap left by a deleted file, then on past the files after it):
// the bytes in order, each run in requests of at most 128 KB, and a block
// refused ends the reading there.
TEST_F(FatReplacementTest, ReadsAFragmentedReplacementBackRunByRun) {
  std::vector<std::uint8_t> start;
  {
    MemoryMedium medium(Blank());
    auto volume = FatVolume::Mount(medium).value();
    Write(*volume, {"A.BIN"}, Pattern(20 * 1024, 1));
    Write(*volume, {"GAP.BIN"}, Pattern(40 * 1024, 2));
    Write(*volume, {"B.BIN"}, Pattern(10 * 1024, 3));
    ASSERT_TRUE(volume->Remove({"GAP.BIN"}).ok());
    start = medium.bytes();
  }
  struct Reads : RecordingMedium {
    using RecordingMedium::RecordingMedium;
    dos::Status ReadFromMedium(std::uint64_t first, std::span<std::uint8_t> buffer) override {
      mediumReads.emplace_back(first, buffer.size() / kMediumSectorSize);
      return Read(first, buffer);
    }
    std::vector<std::pair<std::uint64_t, std::size_t>> mediumReads;
  } medium(start);
  auto volume = FatVolume::Mount(medium).value();
  const std::string bytes = Pattern(300 * 1024 + 1, 4);
  auto file = volume->OpenReplacement({"NEW.BIN"}, static_cast<std::uint32_t>(bytes.size()));
  ASSERT_TRUE(file.ok());
  ASSERT_TRUE((*file)->Write(0, bytes).ok());

  std::string back;
  auto taken = (*file)->ReadBackFromMedium([&](std::string_view block) {
    back += block;
    return true;
  });
  ASSERT_TRUE(taken.ok());
  EXPECT_TRUE(*taken);
  EXPECT_EQ(back, bytes);
  const std::uint64_t data = volume->layout().FirstDataSector();
  // 40 KB in the gap, then 128 + 128 + 4 KB and the last sector past B.BIN.
  EXPECT_EQ(medium.mediumReads,
            (std::vector<std::pair<std::uint64_t, std::size_t>>{
                {data + 40, 80}, {data + 140, 256}, {data + 396, 256}, {data + 652, 9}}));

  int blocks = 0;
  taken =
      (*file)->ReadBackFromMedium([&](std::string_view) { return ++blocks > 1 ? false : true; });
  ASSERT_TRUE(taken.ok());
  EXPECT_FALSE(*taken);
  EXPECT_EQ(blocks, 2);
  ASSERT_TRUE((*file)->Commit(std::nullopt).ok());
}

}  // namespace
}  // namespace updisk::fat
