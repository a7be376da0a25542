/*
 * Checks which faults in a FAT image count as damage and how the image drive behaves on a damaged
 * one. The first two tests hand fixture bytes straight to FindDamage in memory. The fixture class
 * then writes such bytes to a file with Put, runs a DosDrive over that file, and reads it back
 * with Image to see what reached the medium. Damage refuses writes with kGeneralFailure but leaves
 * reading possible, while lost clusters alone are tolerated and can be freed. Since Put changes
 * the file behind the drive, a test that has already used the drive calls MediumMayHaveChanged
 * before it goes on.
 */
#include "fat/consistency.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "dos/dos_drive.h"
#include "e2e/e2e_support.h"
#include "fat/damaged_image_support.h"
#include "fat/fsck_support.h"
#include "fat/image_drive.h"
#include "fat/medium.h"

namespace updisk::fat {
namespace {

using testing::DamageCases;
using testing::FixtureImage;

// Takes the bytes by value, so the caller's image stays as it was and can still be compared or
// changed afterwards. A failed parse or a failed search is recorded as a test failure here; a
// failed search then yields nullopt, the same value as an undamaged image.
std::optional<Damage> DamageOf(std::vector<std::uint8_t> bytes) {
  MemoryMedium medium(std::move(bytes));
  const auto layout = ParseBootSector(std::span<const std::uint8_t>(medium.bytes()).first(512),
                                      medium.sectorCount());
  EXPECT_TRUE(layout.ok());
  auto damage = FindDamage(medium, *layout);
  EXPECT_TRUE(damage.ok());
  return damage.ok() ? *damage : std::nullopt;
}

TEST(FindDamageTest, EveryKindOfDamageIsFound) {
  for (const auto& row : DamageCases()) {
    // A fresh image for each row, so that one row's damage cannot add to the next one's.
    FixtureImage image;
    row.damage(image);
    EXPECT_EQ(DamageOf(image.bytes()), row.expected) << row.what;
  }
}

TEST(FindDamageTest, WhatAnInterruptedWriteLeavesIsNoDamage) {
  // The fixture's root lists four names (A.TXT, B.TXT, DIR and EMPTY), so slot 6 lies behind them.
  // The mark 0xE5 there is a deleted entry, which may follow the end mark, whereas a live one or a
  // long-name part may not.
  const std::vector<std::pair<const char*, std::function<void(FixtureImage&)>>> sound{
      {"the fixture as made", [](FixtureImage&) {}},
      {"lost clusters: a chain no entry holds",
       [](FixtureImage& f) {
         // Cluster 2000 leads to 2001, which ends the chain; no directory entry starts at either.
         f.SetFat(2000, 2001);
         f.SetFat(2001, 0xFFF);
       }},
      {"B.TXT's entry cleared, its clusters not yet freed",
       [](FixtureImage& f) { f.bytes()[f.EntryAt({"B.TXT"})] = 0xE5; }},
      {"a deleted entry behind the end mark",
       [](FixtureImage& f) { f.bytes()[f.SlotAt({}, 6)] = 0xE5; }},
  };
  for (const auto& [what, change] : sound) {
    FixtureImage image;
    change(image);
    EXPECT_EQ(DamageOf(image.bytes()), std::nullopt) << what;
  }
}

// The image drive over a fixture image written to a file.
class DamagedImageDriveTest : public ::testing::Test {
 protected:
  void Put(const std::vector<std::uint8_t>& bytes) {
    // The stream is a temporary, so it is closed and its bytes handed to the system by the end of
    // this statement, before the drive opens the file.
    std::ofstream(image_, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  std::vector<std::uint8_t> Image() const {
    std::ifstream in(image_, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
  }

  // The order of these three matters: image_ is built from workspace_ and drive_ from image_.
  // Destruction runs the other way, so the drive is gone before the workspace.
  testing::Workspace workspace_;
  std::filesystem::path image_ = workspace_.root() / "A.IMG";
  dos::DosDrive drive_{std::make_unique<ImageDrive>(image_, ImageDrive::Kind::kImageFile)};
};

// Reduces a status or a result to its error code, with kNone for success, so that operations with
// different return types fit one table. A file that was opened is dropped with the temporary
// result.
template <typename R>
dos::DosError ErrorOf(const R& result) {
  return result.ok() ? dos::DosError::kNone : result.error();
}

// Every operation of a drive that writes, each on names the fixture has.
const std::vector<std::pair<const char*, std::function<dos::DosError(dos::DosDrive&)>>>& Writes() {
  // Built once and shared by all damage rows. The entries may run in any order on one image
  // because each is expected to be refused, so none takes away a name that a later one needs.
  static const std::vector<std::pair<const char*, std::function<dos::DosError(dos::DosDrive&)>>>
      writes{
          {"create NEW.TXT",
           [](dos::DosDrive& d) { return ErrorOf(d.Open({"NEW.TXT"}, dos::OpenMode::kWrite)); }},
          {"empty A.TXT",
           [](dos::DosDrive& d) { return ErrorOf(d.Open({"A.TXT"}, dos::OpenMode::kWrite)); }},
          {"open A.TXT read-write",
           [](dos::DosDrive& d) { return ErrorOf(d.Open({"A.TXT"}, dos::OpenMode::kReadWrite)); }},
          {"replace A.TXT",
           [](dos::DosDrive& d) { return ErrorOf(d.OpenReplacement({"A.TXT"}, std::nullopt)); }},
          {"make NEW.TXT by a replacement",
           [](dos::DosDrive& d) { return ErrorOf(d.OpenReplacement({"NEW.TXT"}, 10)); }},
          {"remove B.TXT", [](dos::DosDrive& d) { return ErrorOf(d.Remove({"B.TXT"})); }},
          {"remove A.TXT and B.TXT",
           [](dos::DosDrive& d) {
             const std::vector<std::string> names{"A.TXT", "B.TXT"};
             return ErrorOf(d.RemoveFiles({}, names));
           }},
          {"rename B.TXT",
           [](dos::DosDrive& d) { return ErrorOf(d.Rename({"B.TXT"}, {"X.TXT"})); }},
          {"put B.TXT in A.TXT's place",
           [](dos::DosDrive& d) { return ErrorOf(d.Replace({"B.TXT"}, {"A.TXT"})); }},
          {"make NEW", [](dos::DosDrive& d) { return ErrorOf(d.MakeDirectory({"NEW"})); }},
          {"remove EMPTY", [](dos::DosDrive& d) { return ErrorOf(d.RemoveDirectory({"EMPTY"})); }},
      };
  return writes;
}

TEST_F(DamagedImageDriveTest, EveryWriteIsRefusedBeforeAByteChanges) {
  for (const auto& row : DamageCases()) {
    FixtureImage image;
    row.damage(image);
    Put(image.bytes());
    for (const auto& [what, write] : Writes()) {
      // Drops whatever the drive read before, so that each write has to find the damage for itself
      // in the file as it now stands.
      drive_.MediumMayHaveChanged();
      EXPECT_EQ(write(drive_), dos::DosError::kGeneralFailure) << row.what << ": " << what;
      // Compares the whole image, so a stray change in either FAT copy, a directory or the data
      // would show, even if the right error came back.
      EXPECT_TRUE(Image() == image.bytes()) << row.what << ": " << what;
    }
  }
}

TEST_F(DamagedImageDriveTest, ReadingStaysAndFormattingMakesTheDisketteWritable) {
  FixtureImage image;
  image.SetFirstCluster({"B.TXT"}, image.FirstCluster({"A.TXT"}));  // cross-linked
  Put(image.bytes());
  EXPECT_TRUE(drive_.CheckMedium().ok());
  // A.TXT, B.TXT, DIR and EMPTY: the cross-link hides no entry.
  EXPECT_EQ(drive_.List({}).value().size(), 4u);
  {
    auto file = drive_.Open({"B.TXT"}, dos::OpenMode::kRead);
    ASSERT_TRUE(file.ok());
    // The fixture fills a file with the first letter of its name, so B.TXT's own clusters would
    // have read BBBB.
    std::string bytes(4, '\0');
    EXPECT_EQ((*file)->Read(bytes).value(), 4u);
    EXPECT_EQ(bytes, "AAAA");  // what the cross-link leads to
    // A file open for reading keeps the mount: a write meanwhile is refused all the same.
    EXPECT_EQ(drive_.Remove({"A.TXT"}).error(), dos::DosError::kGeneralFailure);
    ASSERT_TRUE((*file)->Close().ok());
  }
  ASSERT_TRUE(drive_.Format().ok());
  // Succeeds because the new file system has no trace of the cross-link; before the format this
  // was refused.
  EXPECT_TRUE(drive_.MakeDirectory({"NEW"}).ok());
}

TEST_F(DamagedImageDriveTest, LostClustersAloneDoNotStopWriting) {
  FixtureImage image;
  // One cluster marked as the end of a chain that no entry starts.
  image.SetFat(2000, 0xFFF);
  Put(image.bytes());
  EXPECT_TRUE(drive_.Remove({"B.TXT"}).ok());
  EXPECT_TRUE(drive_.MakeDirectory({"NEW"}).ok());
  EXPECT_TRUE(drive_.Rename({"A.TXT"}, {"X.TXT"}).ok());
}

// Lost clusters are found and freed: a chain and a single cluster no entry
// holds. Nothing an entry reaches is freed (B.TXT's entry cleared before
// its clusters were freed leaves those lost too, and A.TXT and DIR\C.TXT
// stay whole), nor a cluster marked bad. A damaged diskette has no lost
// clusters to tell, and freeing is refused like every write.
TEST_F(DamagedImageDriveTest, LostClustersAreFreedAndNothingAnEntryReaches) {
  FixtureImage image;
  image.SetFat(2000, 2001);
  image.SetFat(2001, 2002);
  image.SetFat(2002, 0xFFF);
  image.SetFat(2100, 0xFFF);
  image.SetFat(2200, 0xFF7);  // bad
  // Looked up before the name is changed: EntryAt searches by name and would no longer find B.TXT
  // after its first byte becomes 0xE5.
  const std::uint32_t b = image.FirstCluster({"B.TXT"});
  image.bytes()[image.EntryAt({"B.TXT"})] = 0xE5;
  Put(image.bytes());
  // Kept to compare with after the freeing. The buffer is larger than the 1000-byte file, and the
  // resize cuts it to what was read.
  const std::string a = [&] {
    auto file = drive_.Open({"A.TXT"}, dos::OpenMode::kRead);
    std::string bytes(2000, '\0');
    bytes.resize((*file)->Read(bytes).value());
    return bytes;
  }();
  // Clusters 2000 to 2002 make three, 2100 a fourth, and B.TXT's 1000 bytes took two more: six
  // clusters of 512 bytes, 3072 in all. The bad cluster 2200 is not counted.
  EXPECT_EQ(drive_.LostBytes().value(), 6u * 512);
  const std::uint32_t freeBefore = drive_.FreeBytes().value();
  EXPECT_EQ(drive_.FreeLostClusters().value(), 6u * 512);
  EXPECT_EQ(drive_.FreeBytes().value(), freeBefore + 6 * 512);
  EXPECT_EQ(drive_.LostBytes().value(), 0u);
  // Freeing again with nothing lost is no error and reports zero bytes.
  EXPECT_EQ(drive_.FreeLostClusters().value(), 0u);
  // Makes the checks below read the image itself, not what the drive remembers of it.
  drive_.MediumMayHaveChanged();
  {
    auto file = drive_.Open({"A.TXT"}, dos::OpenMode::kRead);
    ASSERT_TRUE(file.ok());
    std::string bytes(2000, '\0');
    bytes.resize((*file)->Read(bytes).value());
    EXPECT_EQ(bytes, a);
  }
  EXPECT_TRUE(drive_.Find({"DIR", "C.TXT"}).ok());
  // Built as a normal fixture and then given the drive's bytes, which lets the FAT helpers read
  // them. The layout parsed at construction still fits, as the file came from the same format.
  FixtureImage after;
  after.bytes() = Image();
  EXPECT_EQ(after.Fat(2200), 0xFF7u);
  EXPECT_EQ(after.Fat(b), 0u);
  EXPECT_NE(after.Fat(after.FirstCluster({"A.TXT"})), 0u);
  EXPECT_TRUE(testing::FsckProblems(image_, false, workspace_.root()).empty());

  for (const auto& row : DamageCases()) {
    FixtureImage damaged;
    row.damage(damaged);
    // Adds a cluster that would count as lost on a sound image. The damage rows leave 2500 alone;
    // 2000 would not do, since one row needs it free.
    damaged.SetFat(2500, 0xFFF);
    Put(damaged.bytes());
    drive_.MediumMayHaveChanged();
    EXPECT_EQ(drive_.LostBytes().value(), 0u) << row.what;
    EXPECT_EQ(drive_.FreeLostClusters().error(), dos::DosError::kGeneralFailure) << row.what;
    EXPECT_TRUE(Image() == damaged.bytes()) << row.what;
  }
}

}  // namespace
}  // namespace updisk::fat
