// Our FAT file system against independent peers: mtools reads what we
// write, dosfstools' checker finds it clean, and what mkfs.fat and mtools
// make is read by us as they see it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "e2e/e2e_support.h"
#include "fat/format.h"
#include "fat/fsck_support.h"
#include "fat/volume.h"

namespace updisk::fat {
namespace {

namespace fs = std::filesystem;

// Without the at / 509 term the bytes would repeat after 256, making all sectors alike and hiding
// a swapped one. With it, byte 0 is 0 and byte 512 is 1, since 512 * 13 is a multiple of 256 and
// 512 / 509 adds 1. The seed shifts the whole pattern, which tells files of equal size apart.
std::string Pattern(std::size_t size, int seed = 0) {
  std::string bytes(size, '\0');
  for (std::size_t at = 0; at < size; ++at)
    bytes[at] = static_cast<char>(at * 13 + at / 509 + seed);
  return bytes;
}

class FatPeerTest : public ::testing::Test {
 protected:
  testing::Workspace workspace_;
  fs::path image_ = workspace_.root() / "disk.img";

  testing::ProgramRun Tool(const std::string& name, std::vector<std::string> arguments) {
    return testing::RunFatPeer(name, arguments, workspace_.root());
  }

  // The bytes mtools reads from a file of the image.
  std::string Mtype(const std::string& path) { return Tool("mtype", {"-i", image_, path}).output; }

  // The checker's complaints, every line of its report but the summary;
  // with `lostAllowed`, clusters that no entry holds are no complaint.
  std::vector<std::string> FsckProblems(bool lostAllowed = false) {
    return testing::FsckProblems(image_, lostAllowed, workspace_.root());
  }

  // The names mdir shows for a directory, in its order ("NAME.EXT").
  std::vector<std::string> MdirNames(const std::string& directory, std::uint32_t* freeBytes) {
    // The -a switch makes mdir show hidden files as well, which it would otherwise leave out.
    const auto run = Tool("mdir", {"-a", "-i", image_, directory});
    std::vector<std::string> names;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
      // Digits are collected from the whole line because mdir groups them with blanks: "1 457 664
      // bytes free" becomes 1457664.
      if (line.find("bytes free") != std::string::npos && freeBytes != nullptr) {
        std::string digits;
        for (const char c : line) {
          if (c >= '0' && c <= '9') digits += c;
        }
        *freeBytes = static_cast<std::uint32_t>(std::stoul(digits));
      }
      // Drops headings and totals, which are short, start with a blank or start with "Directory".
      // In the lines left, the name fills columns 0 to 7 and the extension columns 9 to 11, both
      // padded with blanks, so "README   TXT" becomes README.TXT.
      if (line.size() < 12 || line[0] == ' ' || line.starts_with("Directory")) continue;
      std::string name = line.substr(0, 8), extension = line.substr(9, 3);
      while (!name.empty() && name.back() == ' ') name.pop_back();
      while (!extension.empty() && extension.back() == ' ') extension.pop_back();
      names.push_back(extension.empty() ? name : name + "." + extension);
    }
    return names;
  }

  // Opening the stream truncates the file, so nothing of an earlier image remains in it.
  void SaveImage(const std::vector<std::uint8_t>& bytes) {
    std::ofstream(image_, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }

  static void Write(FatVolume& volume, const dos::PathComponents& path, const std::string& bytes) {
    auto file = volume.Create(path);
    ASSERT_TRUE(file.ok()) << static_cast<int>(file.error());
    ASSERT_TRUE((*file)->Write(0, bytes).ok());
    ASSERT_TRUE((*file)->Close().ok());
  }
};

TEST_F(FatPeerTest, MtoolsReadsWhatWeWriteAndTheCheckerFindsItClean) {
  {
    // The volume and the medium live just in this block, so that the image is released before the
    // tools read it.
    auto medium = CreateImageMedium(image_, kDefaultImageBytes);
    ASSERT_TRUE(medium.ok());
    ASSERT_TRUE(FormatMedium(**medium).ok());
    auto volume = FatVolume::Mount(**medium).value();
    Write(*volume, {"README.TXT"}, "Read me\r\n");
    // 300000 bytes need 586 clusters of 512 bytes. At one and a half bytes for each FAT12 entry
    // their chain takes 879 bytes, so it crosses from one FAT sector into another.
    Write(*volume, {"DATA.BIN"}, Pattern(300000));
    Write(*volume, {"EMPTY.DAT"}, "");
    Write(*volume, {"GONE"}, Pattern(5000));
    ASSERT_TRUE(volume->MakeDirectory({"SUB"}).ok());
    // A directory sector holds 16 entries. With "." and ".." these files make 22, so SUB has to
    // grow by a cluster on the way.
    for (int i = 0; i < 20; ++i) {
      Write(*volume, {"SUB", "F" + std::to_string(i) + ".TXT"}, Pattern(700, i));
    }
    ASSERT_TRUE(volume->Rename({"DATA.BIN"}, {"SUB", "MOVED.BIN"}).ok());
    Write(*volume, {"SUB", "NEW.TMP"}, "replaced");
    // Replace puts the new contents under the old name and in the old entry's place, which the
    // position of F3.TXT checks below.
    ASSERT_TRUE(volume->Replace({"SUB", "NEW.TMP"}, {"SUB", "F3.TXT"}).ok());
    ASSERT_TRUE(volume->Remove({"GONE"}).ok());
    ASSERT_TRUE(volume->MakeDirectory({"SUB", "DEEP"}).ok());
    ASSERT_TRUE(volume->RemoveDirectory({"SUB", "DEEP"}).ok());
  }
  EXPECT_TRUE(FsckProblems().empty());
  std::uint32_t freeBytes = 0;
  EXPECT_EQ(MdirNames("::", &freeBytes),
            (std::vector<std::string>{"README.TXT", "EMPTY.DAT", "SUB"}));
  auto sub = MdirNames("::SUB", nullptr);
  // The 23 are ".", "..", the 20 files and MOVED.BIN; NEW.TMP and DEEP have left no entry. F3.TXT
  // follows ".", "..", F0, F1 and F2, so it stands at index 5, and MOVED.BIN, added after F19.TXT,
  // at index 22.
  ASSERT_EQ(sub.size(), 23u);
  EXPECT_EQ(sub[5], "F3.TXT");
  EXPECT_EQ(sub[22], "MOVED.BIN");
  EXPECT_EQ(Mtype("::README.TXT"), "Read me\r\n");
  EXPECT_EQ(Mtype("::SUB/F3.TXT"), "replaced");
  EXPECT_EQ(Mtype("::SUB/F19.TXT"), Pattern(700, 19));
  ASSERT_EQ(Tool("mcopy", {"-i", image_, "::SUB/MOVED.BIN", "moved.bin"}).exitStatus, 0);
  EXPECT_EQ(workspace_.ReadFile("moved.bin"), Pattern(300000));
  auto medium = OpenImageMedium(image_);
  ASSERT_TRUE(medium.ok());
  // The free space is worked out anew by a fresh mount, and has to match what mdir counted on the
  // same image.
  EXPECT_EQ(FatVolume::Mount(**medium).value()->FreeBytes(), freeBytes);
}

TEST_F(FatPeerTest, AFullDiskIsCleanAndHoldsWhatFitted) {
  {
    auto medium = CreateImageMedium(image_, 360 * 1024);
    ASSERT_TRUE(FormatMedium(**medium).ok());
    auto volume = FatVolume::Mount(**medium).value();
    Write(*volume, {"SMALL"}, "small");
    auto file = volume->Create({"HUGE.BIN"});
    ASSERT_TRUE(file.ok());
    // The disk has 354 clusters of 1024 bytes and SMALL takes one, which leaves 361472 bytes for a
    // write of 400000.
    EXPECT_EQ((*file)->Write(0, Pattern(400000)).error(), dos::DosError::kDiskFull);
    // At the volume level the failed write alone reports the full disk. The close succeeds and
    // records the part that fitted.
    EXPECT_EQ((*file)->Close().error(), dos::DosError::kNone);
    EXPECT_EQ(volume->FreeBytes(), 0u);
  }
  EXPECT_TRUE(FsckProblems().empty());
  const std::string huge = Mtype("::HUGE.BIN");
  EXPECT_EQ(huge.size(), 354 * 1024u - 1024);  // every cluster but the one of SMALL
  EXPECT_EQ(huge, Pattern(huge.size()));
}

// A device that caches what it is given: of the writes since the last
// flush, any may have reached the medium when it is taken out. It is taken
// out at its step `cut` (a write or a flush); every access after that fails.
class CachingDevice : public Medium {
 public:
  // `cut` counts from 0, so a cut of 0 already fails the first write or flush.
  CachingDevice(std::vector<std::uint8_t> bytes, std::size_t cut)
      : stable_(std::move(bytes)), cut_(cut) {}

  std::uint64_t sectorCount() const override { return stable_.size() / kMediumSectorSize; }
  bool writable() const override { return true; }
  dos::Status Read(std::uint64_t first, std::span<std::uint8_t> buffer) override {
    if (gone_) return dos::DosError::kNotReady;
    // A reader sees its own writes before they are flushed, as with a real cache, so all the
    // pending ones are applied. The caller has to stay within the medium, because the copy checks
    // no bounds.
    std::vector<std::uint8_t> now = Image(std::vector<bool>(pending_.size(), true));
    std::copy_n(now.begin() + first * kMediumSectorSize, buffer.size(), buffer.begin());
    return dos::Done{};
  }
  dos::Status Write(std::uint64_t first, std::span<const std::uint8_t> bytes) override {
    // The write during which the device goes is lost as a whole: it fails before it is queued, so
    // it is not among the pending ones.
    if (TakenOut()) return dos::DosError::kWriteFault;
    pending_.push_back({first, std::vector<std::uint8_t>(bytes.begin(), bytes.end())});
    return dos::Done{};
  }
  dos::Status Flush() override {
    // When the device goes during a flush, the pending writes stay in the queue, and the test can
    // still choose which of them arrived.
    if (TakenOut()) return dos::DosError::kWriteFault;
    stable_ = Image(std::vector<bool>(pending_.size(), true));
    pending_.clear();
    return dos::Done{};
  }

  // Writes and flushes so far.
  std::size_t steps() const { return steps_; }
  std::size_t pending() const { return pending_.size(); }
  // What the medium may hold: what was flushed and the pending writes
  // `arrived` picks.
  std::vector<std::uint8_t> Image(const std::vector<bool>& arrived) const {
    // `arrived` needs one flag for each pending write. They are applied in the order they were
    // given, so where two hit the same sector the later wins; with the flags {true, false} the
    // older contents remain.
    std::vector<std::uint8_t> bytes = stable_;
    for (std::size_t at = 0; at < pending_.size(); ++at) {
      if (!arrived[at]) continue;
      const auto& [first, data] = pending_[at];
      std::copy(data.begin(), data.end(), bytes.begin() + first * kMediumSectorSize);
    }
    return bytes;
  }

 private:
  bool TakenOut() {
    // Compares the count before raising it, and stays true from then on. Steps after the cut are
    // still counted, but reads are not steps.
    if (steps_++ == cut_) gone_ = true;
    return gone_;
  }

  std::vector<std::uint8_t> stable_;
  std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> pending_;
  std::size_t cut_;
  std::size_t steps_ = 0;
  bool gone_ = false;
};

// Work on a diskette that is taken out at any write, while its cache holds
// any part of what it was given since the last flush, leaves lost clusters
// at most: never an entry pointing at unwritten data, never a cross-link.
TEST_F(FatPeerTest, InterruptedWorkLeavesLostClustersAtMost) {
  // Formatted and filled once; each run below starts from a copy of these bytes, so the runs
  // differ in nothing but the cut.
  MemoryMedium fresh(std::vector<std::uint8_t>(kDefaultImageBytes, 0));
  ASSERT_TRUE(FormatMedium(fresh).ok());
  {
    auto volume = FatVolume::Mount(fresh).value();
    Write(*volume, {"OLD.REM"}, Pattern(3000));
    Write(*volume, {"KILL.ME"}, Pattern(2000));
    ASSERT_TRUE(volume->MakeDirectory({"DIR"}).ok());
    // Far enough into the root that its entry lies in another sector.
    for (int i = 0; i < 16; ++i) Write(*volume, {"F" + std::to_string(i)}, "");
  }
  // The results are ignored on purpose: once the device is gone the calls fail, and the work just
  // has to run to its end. It must take the same steps on each run, or the count from the
  // uninterrupted run would not cover the cuts.
  auto work = [](Medium& medium) {
    auto volume = FatVolume::Mount(medium);
    if (!volume) return;
    if (auto file = (*volume)->Create({"UPDATE.EXE"})) {
      // The four parts make 20000 bytes. As 5000 is 9 * 512 + 392, the second part starts inside a
      // sector the first has already written, so that sector is written again.
      for (int part = 0; part < 4; ++part) (void)(*file)->Write(part * 5000, Pattern(5000, part));
      (void)(*file)->Close();
    }
    if (auto file = (*volume)->Create({"NEW.TMP"})) {
      (void)(*file)->Write(0, Pattern(1200));
      (void)(*file)->Close();
    }
    (void)(*volume)->Replace({"NEW.TMP"}, {"OLD.REM"});
    if (auto file = (*volume)->Create({"FAR.TMP"})) {
      (void)(*file)->Write(0, Pattern(700));
      (void)(*file)->Close();
    }
    (void)(*volume)->Replace({"FAR.TMP"}, {"OLD.REM"});
    (void)(*volume)->Rename({"UPDATE.EXE"}, {"DIR", "UPDATE.EXE"});
    (void)(*volume)->Remove({"KILL.ME"});
    (void)(*volume)->MakeDirectory({"SUB"});
  };
  // A cut that is not reached gives a complete run, which tells how many steps there are to
  // interrupt.
  CachingDevice whole(fresh.bytes(), SIZE_MAX);
  work(whole);
  // Guards against a run that gave up early, which would leave hardly a cut to try and let the
  // test pass for nothing.
  ASSERT_GT(whole.steps(), 10u);
  // The last round, where the cut equals the number of steps, interrupts nothing; it checks what
  // may be lost when the diskette is taken out after the work but before the cache is emptied.
  for (std::size_t cut = 0; cut <= whole.steps(); ++cut) {
    CachingDevice device(fresh.bytes(), cut);
    work(device);
    // None, all, and each one alone of the writes still in the cache.
    std::vector<std::vector<bool>> arrivals{std::vector<bool>(device.pending(), false),
                                            std::vector<bool>(device.pending(), true)};
    // With three writes pending this makes five images: none, all, and three with a single write.
    // A lone late write shows whether something it depends on should have been flushed before it.
    for (std::size_t one = 0; one < device.pending(); ++one) {
      arrivals.emplace_back(device.pending(), false);
      arrivals.back()[one] = true;
    }
    for (const auto& arrived : arrivals) {
      SaveImage(device.Image(arrived));
      // Compared with an empty list instead of asking for empty(), so that a failure prints the
      // checker's complaints.
      EXPECT_EQ(FsckProblems(true), std::vector<std::string>{})
          << "taken out at step " << cut << " with " << device.pending() << " in the cache";
    }
  }
}

TEST_F(FatPeerTest, ReadsImagesMadeByMtoolsInMediumOrder) {
  ASSERT_EQ(Tool("mkfs.fat", {"-C", image_, "1440"}).exitStatus, 0);
  std::vector<std::string> hostFiles;
  for (int i = 1; i <= 18; ++i) {
    const std::string name = "F" + std::to_string(i) + ".TXT";
    workspace_.WriteFile(name, "file " + std::to_string(i));
    hostFiles.push_back(name);
  }
  // A name this long takes extra directory entries in front of the short one, which the listing
  // has to pass over.
  workspace_.WriteFile("Long File Name.txt", "long");
  hostFiles.push_back("Long File Name.txt");
  auto copy = std::vector<std::string>{"-i", image_};
  copy.insert(copy.end(), hostFiles.begin(), hostFiles.end());
  copy.push_back("::");
  ASSERT_EQ(Tool("mcopy", copy).exitStatus, 0);
  ASSERT_EQ(Tool("mattrib", {"-i", image_, "+h", "::F2.TXT"}).exitStatus, 0);
  ASSERT_EQ(Tool("mattrib", {"-i", image_, "+s", "::F3.TXT"}).exitStatus, 0);
  ASSERT_EQ(Tool("mattrib", {"-i", image_, "+r", "::F4.TXT"}).exitStatus, 0);
  ASSERT_EQ(Tool("mlabel", {"-i", image_, "::MYDISK"}).exitStatus, 0);
  ASSERT_EQ(Tool("mmd", {"-i", image_, "::SUB"}).exitStatus, 0);
  ASSERT_EQ(Tool("mcopy", {"-i", image_, "F1.TXT", "::SUB/INNER.TXT"}).exitStatus, 0);
  ASSERT_EQ(Tool("mdel", {"-i", image_, "::F5.TXT"}).exitStatus, 0);
  std::uint32_t freeBytes = 0;
  const auto expected = MdirNames("::", &freeBytes);
  // The 18 numbered files, the one with the long name and SUB make 20, less the deleted F5.TXT.
  // The label is not among the names mdir gives.
  ASSERT_EQ(expected.size(), 19u);

  auto medium = OpenImageMedium(image_);
  ASSERT_TRUE(medium.ok());
  auto volume = FatVolume::Mount(**medium).value();
  auto entries = volume->List({});
  ASSERT_TRUE(entries.ok());
  std::vector<std::string> names;
  for (const auto& entry : *entries) {
    // List hands out the label as an entry of its own, so it is taken out before the names are
    // compared with those of mdir.
    if (entry.volumeLabel) {
      EXPECT_EQ(entry.name, "MYDISK");
      continue;
    }
    names.push_back(entry.name);
    // Each attribute is compared on each entry, so one that shows up on the wrong file fails as
    // well as one that is missing.
    EXPECT_EQ(entry.hidden, entry.name == "F2.TXT") << entry.name;
    EXPECT_EQ(entry.system, entry.name == "F3.TXT") << entry.name;
    EXPECT_EQ(entry.readOnly, entry.name == "F4.TXT") << entry.name;
    EXPECT_EQ(entry.directory, entry.name == "SUB") << entry.name;
  }
  EXPECT_EQ(names, expected);
  EXPECT_EQ(volume->FreeBytes(), freeBytes);
  EXPECT_EQ(volume->VolumeLabel()->value_or(""), "MYDISK");
  EXPECT_EQ(volume->Find({"MYDISK"}).error(), dos::DosError::kFileNotFound);
  EXPECT_EQ(volume->Find({"F5.TXT"}).error(), dos::DosError::kFileNotFound);
  // INNER.TXT is a copy of F1.TXT, whose text "file 1" has 6 bytes.
  EXPECT_EQ(volume->Find({"SUB", "INNER.TXT"})->size, 6u);
  EXPECT_EQ(MdirNames("::SUB", nullptr), (std::vector<std::string>{".", "..", "INNER.TXT"}));

  // Deleting the file with a long name takes its long-name parts along.
  ASSERT_TRUE(volume->Remove({"LONGFI~1.TXT"}).ok());
  ASSERT_TRUE(volume->Rename({"F6.TXT"}, {"SUB", "F6.TXT"}).ok());
  Write(*volume, {"SUB", "OURS.TXT"}, "ours");
  // The volume goes before the medium it works on, and both go before the tools open the image.
  volume.reset();
  medium->reset();
  EXPECT_TRUE(FsckProblems().empty());
  EXPECT_EQ(Tool("mdir", {"-i", image_, "::"}).output.find("Long File Name"), std::string::npos);
  EXPECT_EQ(Mtype("::SUB/F6.TXT"), "file 6");
  EXPECT_EQ(Mtype("::SUB/OURS.TXT"), "ours");
}

TEST_F(FatPeerTest, FormatsEveryDisketteSizeAsTheCheckerAndMtoolsExpect) {
  struct Size {
    std::uint64_t kilobytes;
    // The cluster size differs with the layout: 160K has 313 clusters of 512 bytes, 360K has 354
    // of 1024. A 0 means that no count is expected, and the size is then judged by the checker and
    // mdir alone.
    std::uint32_t clusters;  // the data clusters of that DOS layout
  };
  for (const Size size :
       {Size{160, 313}, Size{180, 351}, Size{320, 315}, Size{360, 354}, Size{720, 713},
        Size{1200, 2371}, Size{1440, 2847}, Size{2880, 2863}, Size{5000, 0}}) {
    SCOPED_TRACE(std::to_string(size.kilobytes) + "K");
    // Each round starts without the image of the round before, which had another size.
    fs::remove(image_);
    std::uint32_t ours = 0;
    {
      auto medium = CreateImageMedium(image_, size.kilobytes * 1024);
      ASSERT_TRUE(medium.ok());
      ASSERT_TRUE(FormatMedium(**medium).ok());
      auto volume = FatVolume::Mount(**medium).value();
      if (size.clusters != 0) {
        EXPECT_EQ(volume->layout().ClusterCount(), size.clusters);
      }
      ours = volume->FreeBytes();
    }
    EXPECT_EQ(fs::file_size(image_), size.kilobytes * 1024);
    EXPECT_TRUE(FsckProblems().empty());
    std::uint32_t theirs = 0;
    EXPECT_TRUE(MdirNames("::", &theirs).empty());
    // Both counts are taken on an empty disk, so they agree when both sides see the same number
    // and size of clusters.
    EXPECT_EQ(ours, theirs);
  }
}

TEST_F(FatPeerTest, UnconditionalFormatClearsTheDataAreaQuickFormatLeavesIt) {
  struct Case {
    const char* what;
    dos::FormatOptions options;
    bool cleared;
  };
  for (const Case c : {Case{"/U", {.unconditional = true}, true},
                       Case{"/U /Q", {.unconditional = true, .quick = true}, false},
                       Case{"/Q", {.quick = true}, false}}) {
    SCOPED_TRACE(c.what);
    // Filled with a byte other than zero, so that a cleared sector can be told from one left
    // alone.
    MemoryMedium medium(std::vector<std::uint8_t>(kDefaultImageBytes, 0xAA));
    ASSERT_TRUE(FormatMedium(medium, c.options).ok());
    const auto& bytes = medium.bytes();
    // One boot sector and two FATs of 9 sectors put the root directory at sector 19; its 14
    // sectors end where the data begins, at sector 33. When both options are given, quick decides
    // and the old data stays.
    EXPECT_EQ(bytes[33 * 512 + 100], c.cleared ? 0x00 : 0xAA);  // the first data sector
    EXPECT_EQ(bytes[19 * 512], 0x00);                           // the root directory is empty
    SaveImage(bytes);
    EXPECT_TRUE(FsckProblems().empty());
  }
}

}  // namespace
}  // namespace updisk::fat
