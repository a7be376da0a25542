/*
 * Tests a mounted FAT volume through its public calls on diskettes held in memory. The fixture
 * formats and mounts a blank medium; many tests then write through the volume, mount it anew and
 * compare names, contents and free bytes, so that what they see comes from the medium. Free space
 * is counted in clusters of one 512-byte sector on the default diskette. The mount tests at the
 * end work without the fixture, because they damage or protect the medium itself before mounting
 * it.
 */
#include "fat/volume.h"

#include <gtest/gtest.h>

#include "fat/format.h"

namespace updisk::fat {
namespace {

// A freshly formatted diskette in memory, mounted.
class FatVolumeTest : public ::testing::Test {
 protected:
  // Uses EXPECT because an ASSERT contains a return statement, which gtest does not allow in a
  // constructor.
  explicit FatVolumeTest(std::uint64_t bytes = kDefaultImageBytes)
      : medium_(std::vector<std::uint8_t>(bytes, 0)) {
    EXPECT_TRUE(FormatMedium(medium_).ok());
    Remount();
  }

  void Remount() {
    // The old volume goes before the new one is mounted, so two volumes never share medium_, and a
    // failed mount leaves volume_ null rather than stale.
    volume_.reset();
    auto mounted = FatVolume::Mount(medium_);
    ASSERT_TRUE(mounted.ok()) << static_cast<int>(mounted.error());
    volume_ = std::move(*mounted);
  }

  // A failed ASSERT leaves only this helper; the calling test goes on.
  void WriteFile(const dos::PathComponents& path, const std::string& bytes) {
    auto file = volume_->Create(path);
    ASSERT_TRUE(file.ok()) << static_cast<int>(file.error());
    ASSERT_TRUE((*file)->Write(0, bytes).ok());
    ASSERT_TRUE((*file)->Close().ok());
  }

  // ASSERT needs a function returning void, so a failed open is recorded with EXPECT and a marker
  // text is returned, which then fails the caller's comparison too.
  std::string ReadFile(const dos::PathComponents& path) {
    auto file = volume_->Open(path, false);
    EXPECT_TRUE(file.ok());
    if (!file) return "<missing>";
    std::string bytes((*file)->length(), '\0');
    auto read = (*file)->Read(0, bytes);
    EXPECT_TRUE(read.ok());
    return bytes;
  }

  std::vector<std::string> Names(const dos::PathComponents& directory) {
    std::vector<std::string> names;
    auto entries = volume_->List(directory);
    EXPECT_TRUE(entries.ok());
    if (entries) {
      for (const auto& entry : *entries) names.push_back(entry.name);
    }
    return names;
  }

  // Since at * 7 repeats every 256 bytes, all sectors would look alike without at / 511. With it,
  // byte 0 is 0 and byte 512 is 1 (3584 is a multiple of 256, plus 512 / 511), so swapped
  // neighbouring sectors show up.
  static std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t at = 0; at < size; ++at) bytes[at] = static_cast<char>(at * 7 + at / 511);
    return bytes;
  }

  // Declared before volume_ and so destroyed after it: the medium outlives the volume mounted on
  // it.
  MemoryMedium medium_;
  std::unique_ptr<FatVolume> volume_;
};

TEST_F(FatVolumeTest, FreshDisketteIsEmptyWithAllClustersFree) {
  EXPECT_EQ(volume_->layout().FatBits(), 12);
  EXPECT_TRUE(Names({}).empty());
  // Of 2880 sectors, 1 boot sector, 18 of FATs and 14 of root directory (224 entries of 32 bytes)
  // come off, leaving 2847 clusters of one sector.
  EXPECT_EQ(volume_->FreeBytes(), 2847u * 512);
  auto label = volume_->VolumeLabel();
  ASSERT_TRUE(label.ok());
  EXPECT_FALSE(label->has_value());
}

TEST_F(FatVolumeTest, FilesReadBackAfterRemountAndFreeSpaceFollows) {
  const std::string big = Pattern(100000);
  WriteFile({"BIG.BIN"}, big);
  // An empty file has a directory entry but no cluster, so the free space checked below counts
  // BIG.BIN alone.
  WriteFile({"EMPTY"}, "");
  Remount();
  EXPECT_EQ(ReadFile({"BIG.BIN"}), big);
  EXPECT_EQ(ReadFile({"EMPTY"}), "");
  EXPECT_EQ(volume_->FreeBytes(), (2847u - 196) * 512);  // 100000 bytes take 196 clusters
  auto found = volume_->Find({"BIG.BIN"});
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(found->size, 100000u);
  EXPECT_FALSE(found->directory);
}

// The 1500 bytes fill three clusters up to offset 1535. The write at 2000 therefore leaves a gap
// of 500 bytes that begins in the unused tail of the third cluster and ends in a newly taken
// fourth; both parts must read as zeros.
TEST_F(FatVolumeTest, WritesAtOffsetsKeepTheRestAndFillGapsWithZeros) {
  auto file = volume_->Create({"F"});
  ASSERT_TRUE(file.ok());
  ASSERT_TRUE((*file)->Write(0, Pattern(1500)).ok());
  ASSERT_TRUE((*file)->Write(700, "XYZ").ok());   // inside, across no sector
  ASSERT_TRUE((*file)->Write(510, "abcd").ok());  // across a sector boundary
  ASSERT_TRUE((*file)->Write(2000, "end").ok());  // past the end
  ASSERT_TRUE((*file)->Close().ok());
  std::string expected = Pattern(1500);
  expected.replace(700, 3, "XYZ");
  expected.replace(510, 4, "abcd");
  expected += std::string(500, '\0') + "end";
  Remount();
  EXPECT_EQ(ReadFile({"F"}), expected);
}

TEST_F(FatVolumeTest, TruncateCutsTheFileAndFreesItsClusters) {
  WriteFile({"F"}, Pattern(5000));
  // Taken while the file still holds 10 clusters for its 5000 bytes; 600 bytes need 2, so 8 come
  // back.
  const std::uint32_t freeBefore = volume_->FreeBytes();
  auto file = volume_->Open({"F"}, true);
  ASSERT_TRUE(file.ok());
  ASSERT_TRUE((*file)->Truncate(600).ok());
  ASSERT_TRUE((*file)->Close().ok());
  Remount();
  EXPECT_EQ(ReadFile({"F"}), Pattern(600));
  EXPECT_EQ(volume_->FreeBytes(), freeBefore + 8 * 512);
}

TEST_F(FatVolumeTest, NewEntriesTakeDeletedSlotsSoListingKeepsMediumOrder) {
  for (const char* name : {"A", "B", "C"}) WriteFile({name}, name);
  ASSERT_TRUE(volume_->Remove({"B"}).ok());
  EXPECT_EQ(Names({}), (std::vector<std::string>{"A", "C"}));
  WriteFile({"D"}, "d");
  EXPECT_EQ(Names({}), (std::vector<std::string>{"A", "D", "C"}));
  EXPECT_EQ(volume_->Find({"B"}).error(), dos::DosError::kFileNotFound);
}

TEST_F(FatVolumeTest, SubdirectoriesGrowAndRenamesMoveFilesBetweenDirectories) {
  ASSERT_TRUE(volume_->MakeDirectory({"SUB"}).ok());
  // 40 entries need three clusters of 16.
  for (int i = 0; i < 40; ++i) WriteFile({"SUB", "F" + std::to_string(i)}, std::to_string(i));
  Remount();
  const auto names = Names({"SUB"});
  // The 40 files plus the entries "." and "..", which come first; F39 is therefore at index 41.
  ASSERT_EQ(names.size(), 42u);
  EXPECT_EQ(names[0], ".");
  EXPECT_EQ(names[1], "..");
  EXPECT_EQ(names[41], "F39");
  EXPECT_EQ(ReadFile({"SUB", "F39"}), "39");

  // One rename moves a file up to the root, one stays within the directory, and the last renames
  // the directory itself. That one must come last, as the first two still use the path SUB.
  ASSERT_TRUE(volume_->Rename({"SUB", "F7"}, {"SEVEN.TXT"}).ok());
  ASSERT_TRUE(volume_->Rename({"SUB", "F8"}, {"SUB", "EIGHT"}).ok());
  ASSERT_TRUE(volume_->Rename({"SUB"}, {"DIR"}).ok());
  EXPECT_EQ(ReadFile({"SEVEN.TXT"}), "7");
  EXPECT_EQ(ReadFile({"DIR", "EIGHT"}), "8");
  // The error tells which part of the path is missing: the last name gives kFileNotFound, a
  // directory on the way gives kPathNotFound.
  EXPECT_EQ(volume_->Find({"DIR", "F7"}).error(), dos::DosError::kFileNotFound);
  EXPECT_EQ(volume_->Find({"SUB", "F7"}).error(), dos::DosError::kPathNotFound);
}

TEST_F(FatVolumeTest, ReplacePutsTheNewFileInTheOldOnesPlace) {
  WriteFile({"A"}, "first");
  WriteFile({"SAVE.REM"}, Pattern(3000));
  WriteFile({"SAVE.NEW"}, "new answers");
  // Counted with both files present. The new file keeps its own cluster, so the gain is just the 6
  // clusters of the old 3000 bytes.
  const std::uint32_t freeBefore = volume_->FreeBytes();
  ASSERT_TRUE(volume_->Replace({"SAVE.NEW"}, {"SAVE.REM"}).ok());
  Remount();
  EXPECT_EQ(ReadFile({"SAVE.REM"}), "new answers");
  EXPECT_EQ(Names({}), (std::vector<std::string>{"A", "SAVE.REM"}));
  EXPECT_EQ(volume_->FreeBytes(), freeBefore + 6 * 512);
  // Without a file to replace it is a rename.
  ASSERT_TRUE(volume_->Replace({"A"}, {"B"}).ok());
  EXPECT_EQ(ReadFile({"B"}), "first");
}

// Several files go in one call with one write of the FAT: after a remount
// the ones before the first that fails are gone and their clusters free;
// it and the ones after it stay whole.
TEST_F(FatVolumeTest, RemoveFilesStopsAtTheFirstThatFailsAndFreesWhatWent) {
  const std::uint32_t freeBefore = volume_->FreeBytes();
  for (const char* name : {"A", "B", "C", "D"}) WriteFile({name}, Pattern(1024));  // 2 clusters
  ASSERT_TRUE(volume_->SetReadOnly({"C"}, true).ok());
  EXPECT_EQ(volume_->RemoveFiles({}, std::vector<std::string>{"A", "B", "C", "D"}).error(),
            dos::DosError::kAccessDenied);
  Remount();
  EXPECT_EQ(Names({}), (std::vector<std::string>{"C", "D"}));
  EXPECT_EQ(ReadFile({"D"}), Pattern(1024));
  // The count was taken before the four files were written, so C and D, with 2 clusters each, are
  // what is still missing from it.
  EXPECT_EQ(volume_->FreeBytes(), freeBefore - 4 * 512);
  // NONE fails first, so D is not reached; the next call succeeds only because D is still there.
  EXPECT_EQ(volume_->RemoveFiles({}, std::vector<std::string>{"NONE", "D"}).error(),
            dos::DosError::kFileNotFound);
  ASSERT_TRUE(volume_->RemoveFiles({}, std::vector<std::string>{"D"}).ok());
  Remount();
  EXPECT_EQ(Names({}), std::vector<std::string>{"C"});
}

TEST_F(FatVolumeTest, DirectoriesAreRemovedOnlyWhenEmpty) {
  ASSERT_TRUE(volume_->MakeDirectory({"D"}).ok());
  EXPECT_EQ(volume_->MakeDirectory({"D"}).error(), dos::DosError::kAccessDenied);
  WriteFile({"D", "X"}, "x");
  EXPECT_EQ(volume_->RemoveDirectory({"D"}).error(), dos::DosError::kAccessDenied);
  EXPECT_EQ(volume_->Remove({"D"}).error(), dos::DosError::kAccessDenied);
  ASSERT_TRUE(volume_->Remove({"D", "X"}).ok());
  // Taken after X is gone, so the 512 bytes gained are the directory's own cluster.
  const std::uint32_t freeBefore = volume_->FreeBytes();
  ASSERT_TRUE(volume_->RemoveDirectory({"D"}).ok());
  EXPECT_EQ(volume_->FreeBytes(), freeBefore + 512);
  EXPECT_TRUE(Names({}).empty());
}

TEST_F(FatVolumeTest, FullRootDirectoryCannotMakeAnotherEntry) {
  // The files are empty and use no clusters, so it is the root's fixed 224 entries that run out
  // and not the disk space. A subdirectory would grow instead.
  for (int i = 0; i < 224; ++i) WriteFile({"F" + std::to_string(i)}, "");
  EXPECT_EQ(volume_->Create({"ONEMORE"}).error(), dos::DosError::kCannotMake);
  EXPECT_EQ(volume_->MakeDirectory({"ONEMORE"}).error(), dos::DosError::kCannotMake);
}

TEST_F(FatVolumeTest, FullDiskKeepsWhatFitted) {
  auto file = volume_->Create({"HUGE"});
  ASSERT_TRUE(file.ok());
  // The disk holds 2847 * 512 = 1457664 bytes. The write reports the error yet keeps what fitted,
  // and the file must still be closed to be read back at that length.
  EXPECT_EQ((*file)->Write(0, Pattern(1500000)).error(), dos::DosError::kDiskFull);
  ASSERT_TRUE((*file)->Close().ok());
  Remount();
  EXPECT_EQ(volume_->FreeBytes(), 0u);
  EXPECT_EQ(ReadFile({"HUGE"}), Pattern(2847 * 512));
}

TEST_F(FatVolumeTest, ReadOnlyFilesRefuseWritingAndDeletion) {
  WriteFile({"RO"}, "keep");
  // Set the read-only bit as another system would.
  auto root = std::vector<std::uint8_t>(medium_.bytes().begin() + 19 * 512,
                                        medium_.bytes().begin() + 20 * 512);
  // Sector 19 is the first of the root directory, after the boot sector and two FATs of 9 sectors.
  // RO is the only file, so its entry starts at byte 0 and its attributes are at byte 11.
  root[11] |= 0x01;
  ASSERT_TRUE(medium_.Write(19, root).ok());
  Remount();
  EXPECT_TRUE(volume_->Find({"RO"})->readOnly);
  EXPECT_EQ(volume_->Open({"RO"}, true).error(), dos::DosError::kAccessDenied);
  EXPECT_EQ(volume_->Remove({"RO"}).error(), dos::DosError::kAccessDenied);
  EXPECT_EQ(ReadFile({"RO"}), "keep");
}

TEST_F(FatVolumeTest, NamesThatAreNoShortNamesAreRefused) {
  // In turn: a base name over 8 characters, two dots, an extension over 3 characters, and the name
  // a directory uses for itself.
  for (const char* name : {"TOOLONGNAME", "A.B.C", "A.LONG", "."}) {
    EXPECT_FALSE(volume_->Create({name}).ok()) << name;
  }
  EXPECT_EQ(volume_->Create({"NOPE", "X"}).error(), dos::DosError::kPathNotFound);
}

TEST(FatMountTest, MediaThatHoldNoFileSystemWeKnow) {
  struct Case {
    const char* what;
    std::size_t at;
    std::uint8_t value;
    dos::DosError error;
  };
  // Each case changes one byte of a valid boot sector, and the fields are little-endian. A 0x40 at
  // 20, for example, is the high byte of the sector count, turning 2880 (0x0B40) into 16448
  // (0x4040). A FAT of one sector has room for 341 entries of 12 bits, far fewer than 2847
  // clusters need.
  const Case cases[] = {
      {"an unformatted diskette", 0, 0x00, dos::DosError::kReadFault},
      {"an odd sector size", 11, 0x03, dos::DosError::kReadFault},
      {"no FATs", 16, 0x00, dos::DosError::kReadFault},
      {"an unknown media descriptor", 21, 0x12, dos::DosError::kUnknownMedia},
      {"more sectors than the medium", 20, 0x40, dos::DosError::kReadFault},
      {"a FAT too small for its clusters", 22, 0x01, dos::DosError::kReadFault},
  };
  for (const auto& c : cases) {
    // A new medium for each case, so that the damage does not add up.
    MemoryMedium medium(std::vector<std::uint8_t>(kDefaultImageBytes, 0));
    ASSERT_TRUE(FormatMedium(medium).ok());
    std::vector<std::uint8_t> boot(medium.bytes().begin(), medium.bytes().begin() + 512);
    boot[c.at] = c.value;
    ASSERT_TRUE(medium.Write(0, boot).ok());
    EXPECT_EQ(FatVolume::Mount(medium).error(), c.error) << c.what;
  }
  MemoryMedium empty({});
  EXPECT_EQ(FatVolume::Mount(empty).error(), dos::DosError::kReadFault) << "an empty image";
}

TEST(FatMountTest, WriteProtectedMediumIsReadButRefusesTheFirstWrite) {
  MemoryMedium writable(std::vector<std::uint8_t>(kDefaultImageBytes, 0));
  ASSERT_TRUE(FormatMedium(writable).ok());
  // The formatted bytes are copied to a second medium that is not writable, since formatting a
  // protected one is itself refused.
  MemoryMedium medium(writable.bytes(), false);
  EXPECT_EQ(FormatMedium(medium).error(), dos::DosError::kWriteProtected);
  auto volume = FatVolume::Mount(medium);
  ASSERT_TRUE(volume.ok());
  EXPECT_TRUE((*volume)->List({}).ok());
  // The refusal must come from Create, before the caller has a file to write to.
  EXPECT_EQ((*volume)->Create({"X"}).error(), dos::DosError::kWriteProtected);
  EXPECT_EQ((*volume)->MakeDirectory({"X"}).error(), dos::DosError::kWriteProtected);
}

TEST(FatMountTest, FatChainsThatLoopOrLeaveTheDiskAreReadFaults) {
  MemoryMedium medium(std::vector<std::uint8_t>(kDefaultImageBytes, 0));
  ASSERT_TRUE(FormatMedium(medium).ok());
  {
    // The inner scope ends this volume before the FAT is copied from the medium and altered.
    auto volume = FatVolume::Mount(medium).value();
    auto file = volume->Create({"LOOP"}).value();
    ASSERT_TRUE(file->Write(0, std::string(2000, 'x')).ok());
    ASSERT_TRUE(file->Close().ok());
  }
  // Clusters 2..5; make 5 lead back to 3.
  std::vector<std::uint8_t> fat(medium.bytes().begin() + 512, medium.bytes().begin() + 1024);
  // Two 12-bit entries share three bytes, so the neighbour's 4 bits must be kept. Cluster 5 starts
  // at byte 7 and is odd: its value goes in the upper 12 bits of the pair, and the low 4 bits
  // still belong to cluster 4. Setting it to 3 makes byte 7 0x30 and byte 8 0x00.
  auto setEntry = [&](std::uint32_t cluster, std::uint32_t value) {
    const std::size_t at = cluster * 3 / 2;
    const std::uint32_t pair = fat[at] | fat[at + 1] << 8;
    const std::uint32_t updated =
        cluster % 2 == 0 ? (pair & 0xF000) | value : (pair & 0x000F) | value << 4;
    fat[at] = static_cast<std::uint8_t>(updated);
    fat[at + 1] = static_cast<std::uint8_t>(updated >> 8);
  };
  setEntry(5, 3);
  // Sector 1 starts the first FAT. The second copy keeps the sound chain, so the read fault
  // expected below depends on the volume using the first.
  ASSERT_TRUE(medium.Write(1, fat).ok());
  auto volume = FatVolume::Mount(medium).value();
  EXPECT_EQ(volume->Open({"LOOP"}, false).error(), dos::DosError::kReadFault);
  // 0xFF0 is 4080, while the last cluster is 2848; it is also below 0xFF8, where the end-of-chain
  // marks begin, so it cannot pass for the end of the file.
  setEntry(5, 0xFF0);  // past the last cluster
  ASSERT_TRUE(medium.Write(1, fat).ok());
  volume = FatVolume::Mount(medium).value();
  EXPECT_EQ(volume->Open({"LOOP"}, false).error(), dos::DosError::kReadFault);
  // Deleting a file whose chain is damaged frees nothing of it.
  const std::uint32_t freeBefore = volume->FreeBytes();
  // Removal succeeds although the file can no longer be opened, so a damaged file can still be
  // taken out of the directory.
  ASSERT_TRUE(volume->Remove({"LOOP"}).ok());
  EXPECT_EQ(volume->FreeBytes(), freeBefore);
}

}  // namespace
}  // namespace updisk::fat
