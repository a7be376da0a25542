/*
 * Builds a small, sound FAT image in memory and offers ways to break it at exact bytes, together
 * with a table of damages and the kind each should be reported as. MakeFixture formats and fills
 * the image through the volume code itself; the FixtureImage methods then find entries, clusters
 * and FAT links by plain arithmetic on the bytes, so they can write states the volume code would
 * not. Lookups go by name from the root down and read the current bytes, so a change made earlier
 * affects what a later lookup finds.
 */
#include "fat/damaged_image_support.h"

#include <gtest/gtest.h>

#include "fat/entry.h"
#include "fat/format.h"
#include "fat/medium.h"
#include "fat/volume.h"

namespace updisk::testing {

using dos::PathComponents;
using fat::Damage;

namespace {

std::vector<std::uint8_t> MakeFixture() {
  fat::MemoryMedium medium(std::vector<std::uint8_t>(fat::kDefaultImageBytes, 0));
  EXPECT_TRUE(fat::FormatMedium(medium).ok());
  auto volume = fat::FatVolume::Mount(medium);
  EXPECT_TRUE(volume.ok());
  // The ASSERT macros return from the enclosing function and need it to return void, so they work
  // in this lambda but not in MakeFixture. A failure leaves only the lambda, and the remaining
  // steps still run.
  const auto write = [&](const dos::PathComponents& path, std::size_t size) {
    auto file = (*volume)->Create(path);
    ASSERT_TRUE(file.ok());
    ASSERT_TRUE((*file)->Write(0, std::string(size, path.back()[0])).ok());
    ASSERT_TRUE((*file)->Close().ok());
  };
  // 1000 bytes need two 512-byte clusters, which gives the damage table a link inside the chain to
  // bend.
  write({"A.TXT"}, 1000);
  write({"B.TXT"}, 1000);
  EXPECT_TRUE((*volume)->MakeDirectory({"DIR"}).ok());
  write({"DIR", "C.TXT"}, 10);
  EXPECT_TRUE((*volume)->MakeDirectory({"EMPTY"}).ok());
  return medium.bytes();
}

}  // namespace

// The layout is parsed once from the undamaged bytes, so bytes_ has to be initialised first. Later
// changes to the bytes do not alter it.
FixtureImage::FixtureImage()
    : bytes_(MakeFixture()), layout_(*fat::ParseBootSector(bytes_, bytes_.size() / 512)) {}

// Data clusters are numbered from 2, so a smaller number must not be passed. With the data
// starting at sector 33 and one sector per cluster, cluster 2 is at byte 16896 and cluster 3 at
// 17408.
std::size_t FixtureImage::ClusterAt(std::uint32_t cluster) const {
  return (layout_.FirstDataSector() + std::size_t{cluster - 2} * layout_.sectorsPerCluster) *
         layout_.bytesPerSector;
}

// The root has its own fixed sectors, so the empty path ends the recursion. Any other directory is
// found through its entry in its parent: for DIR, EntryAt asks for the empty path and gets the
// root.
std::size_t FixtureImage::DirectoryAt(const dos::PathComponents& directory) const {
  if (directory.empty()) return std::size_t{layout_.FirstRootSector()} * layout_.bytesPerSector;
  return ClusterAt(FirstCluster(directory));
}

// The path must name an entry that exists, because the loop ends on a match and not at the end
// mark. It walks straight on through the bytes without following the FAT, which suits the
// fixture's short directories.
std::size_t FixtureImage::EntryAt(const dos::PathComponents& path) const {
  const std::size_t directory = DirectoryAt(dos::PathComponents(path.begin(), path.end() - 1));
  const auto name = *fat::EncodeName(path.back());
  for (std::size_t at = directory;; at += fat::kEntryBytes) {
    if (std::equal(name.begin(), name.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(at))) {
      return at;
    }
  }
}

// Goes by position and ignores what the slot holds. In a subdirectory slots 0 and 1 are the . and
// .. entries, so C.TXT is in slot 2 of DIR, 64 bytes in.
std::size_t FixtureImage::SlotAt(const dos::PathComponents& directory, std::size_t slot) const {
  return DirectoryAt(directory) + slot * fat::kEntryBytes;
}

std::uint32_t FixtureImage::FirstCluster(const dos::PathComponents& path) const {
  return fat::Get16(bytes_, EntryAt(path) + 26);
}

void FixtureImage::SetFirstCluster(const dos::PathComponents& path, std::uint32_t cluster) {
  fat::Put16(bytes_, EntryAt(path) + 26, cluster);
}

void FixtureImage::SetSize(const dos::PathComponents& path, std::uint32_t size) {
  fat::Put32(bytes_, EntryAt(path) + 28, size);
}

// Reads the first FAT copy. Two 12-bit entries share three bytes: cluster 4 starts at byte 6 and
// takes the low 12 bits of the pair, cluster 5 starts at byte 7 and takes the high 12.
std::uint32_t FixtureImage::Fat(std::uint32_t cluster) const {
  const std::size_t at =
      std::size_t{layout_.reservedSectors} * layout_.bytesPerSector + std::size_t{cluster} * 3 / 2;
  const std::uint32_t pair = fat::Get16(bytes_, at);
  return cluster % 2 == 0 ? pair & 0xFFF : pair >> 4;
}

// Writes all copies alike, so that they never differ. The value must fit in 12 bits, or it would
// spill into the neighbour.
void FixtureImage::SetFat(std::uint32_t cluster, std::uint32_t value) {
  for (std::uint32_t copy = 0; copy < layout_.fatCount; ++copy) {
    const std::size_t at = std::size_t{layout_.reservedSectors + copy * layout_.sectorsPerFat} *
                               layout_.bytesPerSector +
                           std::size_t{cluster} * 3 / 2;
    const std::uint32_t pair = fat::Get16(bytes_, at);
    // Keeps the four bits that belong to the neighbouring entry. With 2000 set to 2001 (0x7D1),
    // setting 2001 to 0xFFF finds the 7 in the low digit of its pair, keeps it and stores 0xFFF7.
    fat::Put16(bytes_, at,
               cluster % 2 == 0 ? (pair & 0xF000) | value : (pair & 0x000F) | (value << 4));
  }
}

const std::vector<DamageCase>& DamageCases() {
  using F = FixtureImage;
  // Gives a file's second cluster. The rows capture it by value because the static table outlives
  // this local.
  const auto second = [](F& f, const char* name) { return f.Fat(f.FirstCluster({name})); };
  // The data area has 2847 clusters, 2 to 2848, so 2900 and 4000 both lie past it. A row may break
  // several rules and still expect one answer: DIR pointed at A.TXT's data has no dot entries
  // there either, yet counts as cross-linked.
  static const std::vector<DamageCase> cases{
      {"B.TXT starts inside A.TXT's chain",
       [=](F& f) { f.SetFirstCluster({"B.TXT"}, second(f, "A.TXT")); }, Damage::kCrossLinked},
      {"DIR starts at A.TXT's data",
       [](F& f) { f.SetFirstCluster({"DIR"}, f.FirstCluster({"A.TXT"})); }, Damage::kCrossLinked},
      {"A.TXT's chain runs on into DIR",
       [=](F& f) { f.SetFat(second(f, "A.TXT"), f.FirstCluster({"DIR"})); }, Damage::kCrossLinked},
      {"A.TXT's chain loops",
       [=](F& f) { f.SetFat(second(f, "A.TXT"), f.FirstCluster({"A.TXT"})); }, Damage::kChainLoops},
      {"A.TXT's chain points past the data area",
       [](F& f) { f.SetFat(f.FirstCluster({"A.TXT"}), 2900); }, Damage::kChainLeavesData},
      {"A.TXT starts past the data area", [](F& f) { f.SetFirstCluster({"A.TXT"}, 4000); },
       Damage::kChainLeavesData},
      {"DIR starts at cluster 0", [](F& f) { f.SetFirstCluster({"DIR"}, 0); },
       Damage::kChainLeavesData},
      {"A.TXT's chain leads to a free cluster",
       [](F& f) { f.SetFat(f.FirstCluster({"A.TXT"}), 2000); }, Damage::kChainEndsFree},
      {"A.TXT's chain leads to a bad cluster",
       [](F& f) { f.SetFat(f.FirstCluster({"A.TXT"}), 0xFF7); }, Damage::kChainEndsReserved},
      {"A.TXT's chain leads to a reserved cluster",
       [](F& f) { f.SetFat(f.FirstCluster({"A.TXT"}), 0xFF0); }, Damage::kChainEndsReserved},
      {"A.TXT's chain ends after one cluster",
       [](F& f) { f.SetFat(f.FirstCluster({"A.TXT"}), 0xFFF); }, Damage::kChainTooShort},
      {"B.TXT is one byte larger than its chain", [](F& f) { f.SetSize({"B.TXT"}, 1025); },
       Damage::kChainTooShort},
      {"B.TXT has bytes and no cluster", [](F& f) { f.SetFirstCluster({"B.TXT"}, 0); },
       Damage::kChainTooShort},
      {"C.TXT one slot behind DIR's end mark",
       [](F& f) {
         // C.TXT moves from slot 2 to slot 3 and slot 2 is zeroed, which makes it the end mark.
         // The copy has to come before the fill.
         const auto at = f.bytes().begin() + static_cast<std::ptrdiff_t>(f.SlotAt({"DIR"}, 2));
         std::copy_n(at, 32, at + 32);
         std::fill_n(at, 32, 0);
       },
       Damage::kEntryAfterEnd},
      {"a long-name part behind DIR's end mark",
       [](F& f) {
         // Slot 3 is the end mark, so slot 4 is behind it. The attribute 0x0F at offset 11 is what
         // makes the entry a long-name part.
         const std::size_t at = f.SlotAt({"DIR"}, 4);
         f.bytes()[at] = 0x41;
         f.bytes()[at + 11] = 0x0F;
       },
       Damage::kEntryAfterEnd},
      {"DIR's . points at the root",
       [](F& f) { fat::Put16(f.bytes(), f.SlotAt({"DIR"}, 0) + 26, 0); }, Damage::kWrongDotEntries},
      {"DIR's .. points at DIR",
       [](F& f) { fat::Put16(f.bytes(), f.SlotAt({"DIR"}, 1) + 26, f.FirstCluster({"DIR"})); },
       Damage::kWrongDotEntries},
      {"EMPTY's . is deleted", [](F& f) { f.bytes()[f.SlotAt({"EMPTY"}, 0)] = 0xE5; },
       Damage::kWrongDotEntries},
      {"DIR renamed .. in the root",
       [](F& f) {
         // The offset is taken first, since the name it is found by is overwritten next: eleven
         // spaces, then two dots.
         const std::size_t at = f.EntryAt({"DIR"});
         std::fill_n(f.bytes().begin() + static_cast<std::ptrdiff_t>(at), 11, ' ');
         std::fill_n(f.bytes().begin() + static_cast<std::ptrdiff_t>(at), 2, '.');
       },
       Damage::kWrongDotEntries},
  };
  return cases;
}

}  // namespace updisk::testing
