#include "fat/format.h"

#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <optional>

#include "dos/dos_time.h"
#include "fat/entry.h"
#include "fat/layout.h"
#include "fat/table.h"

namespace updisk::fat {

namespace {

// Writes zeros over `count` medium sectors from `first`, 512K at a time.
dos::Status Clear(Medium& medium, std::uint64_t first, std::uint64_t count) {
  constexpr std::uint64_t kStretch = 1024;
  const std::vector<std::uint8_t> zeros(kStretch * kMediumSectorSize, 0);
  for (std::uint64_t done = 0; done < count;) {
    const std::uint64_t now = std::min<std::uint64_t>(count - done, kStretch);
    if (auto written = medium.Write(first + done, std::span(zeros).first(now * kMediumSectorSize));
        !written) {
      return written;
    }
    done += now;
  }
  return dos::Done{};
}

// Writes `bytes` from medium sector `first` and makes them durable before
// anything that depends on them is written.
dos::Status WriteAndFlush(Medium& medium, std::uint64_t first,
                          std::span<const std::uint8_t> bytes) {
  if (auto written = medium.Write(first, bytes); !written) return written;
  return medium.Flush();
}

// The layout of the file system the medium holds now, if it holds one we
// can read.
std::optional<FatLayout> PresentLayout(Medium& medium) {
  std::vector<std::uint8_t> sector(kMediumSectorSize);
  if (!medium.Read(0, sector)) return std::nullopt;
  auto layout = ParseBootSector(sector, medium.sectorCount());
  if (!layout) return std::nullopt;
  return *layout;
}

// The old root directory emptied of everything but its volume label, which
// stays so that it still agrees with the label in the old boot sector.
struct EmptiedRoot {
  std::uint64_t first = 0;  // medium sector
  std::vector<std::uint8_t> bytes;
  bool labelKept = false;
};

dos::Result<EmptiedRoot> EmptyRoot(Medium& medium, const FatLayout& old) {
  const std::uint32_t per = old.MediumSectorsPer();
  EmptiedRoot root{.first = std::uint64_t{old.FirstRootSector()} * per,
                   .bytes = std::vector<std::uint8_t>(
                       std::size_t{old.RootSectors()} * per * kMediumSectorSize, 0)};
  std::vector<std::uint8_t> entries(root.bytes.size());
  if (auto read = medium.Read(root.first, entries); !read) return read.error();
  for (std::size_t at = 0; at + kEntryBytes <= entries.size(); at += kEntryBytes) {
    const ConstEntry entry(entries.data() + at, kEntryBytes);
    const Kind kind = KindOf(entry);
    if (kind == Kind::kEnd) break;
    if (kind == Kind::kLabel) {
      std::copy(entry.begin(), entry.end(), root.bytes.begin());
      root.labelKept = true;
      break;
    }
  }
  return root;
}

// Whether two layouts put their FATs, root directory and clusters at the
// same places, with the same media byte in the FATs.
bool SameRegions(const FatLayout& a, const FatLayout& b) {
  return a.bytesPerSector == b.bytesPerSector && a.sectorsPerCluster == b.sectorsPerCluster &&
         a.reservedSectors == b.reservedSectors && a.fatCount == b.fatCount &&
         a.rootEntries == b.rootEntries && a.totalSectors == b.totalSectors && a.media == b.media &&
         a.sectorsPerFat == b.sectorsPerFat;
}

// The start of the new file system: the boot sector, the rest of the
// reserved sectors, every FAT copy and the empty root directory.
std::vector<std::uint8_t> MakeHead(const FatLayout& layout, std::uint32_t serial) {
  std::vector<std::uint8_t> head(std::size_t{layout.FirstDataSector()} * kMediumSectorSize, 0);
  const auto boot = MakeBootSector(layout, serial);
  std::copy(boot.begin(), boot.end(), head.begin());
  const FatTable fat = FatTable::Empty(layout);
  for (std::uint32_t copy = 0; copy < layout.fatCount; ++copy) {
    const std::size_t at =
        (layout.reservedSectors + std::size_t{copy} * layout.sectorsPerFat) * kMediumSectorSize;
    std::copy(fat.bytes().begin(), fat.bytes().end(), head.begin() + static_cast<long>(at));
  }
  return head;
}

}  // namespace

std::uint32_t VolumeSerial(std::uint64_t mediumBytes) {
  const std::optional<std::time_t> epoch = dos::SourceDateEpoch();
  if (!epoch) {
    return static_cast<std::uint32_t>(std::time(nullptr)) ^
           static_cast<std::uint32_t>(::getpid() << 16);
  }
  // The moment and the size mixed (splitmix64's finaliser), so that
  // diskettes of other sizes in one release tell apart.
  std::uint64_t mixed =
      static_cast<std::uint64_t>(*epoch) ^ (mediumBytes << 32 | mediumBytes >> 32);
  mixed = (mixed ^ (mixed >> 30)) * 0xBF58476D1CE4E5B9ULL;
  mixed = (mixed ^ (mixed >> 27)) * 0x94D049BB133111EBULL;
  return static_cast<std::uint32_t>(mixed ^ (mixed >> 31));
}

// The writes come in an order that leaves a consistent file system after
// any of them, should the medium be pulled or the power fail in between:
// 1. The old root directory is emptied (but for its volume label, which
//    must agree with the old boot sector's). Its files and subdirectories
//    are then unreachable and their clusters lost (still taken in the old
//    FATs), never free while an entry still points at them.
// 2. When the old boot sector already describes the new layout and the
//    emptied root is the new one, the FATs follow, every copy in one write
//    so that the copies never differ; then the new boot sector. Otherwise
//    (another layout, a label, or no file system) the boot sector, the FATs
//    and the root directory go out in one write: until it lands the old
//    boot sector describes the old, emptied file system; after it the new
//    one.
// 3. Only then, with every cluster free, /U clears the data area.
// Each step is flushed before the next begins.
dos::Status FormatMedium(Medium& medium, const dos::FormatOptions& options) {
  if (!medium.writable()) return dos::DosError::kWriteProtected;
  const std::uint64_t bytes = medium.sectorCount() * kMediumSectorSize;
  const std::optional<FatLayout> present = PresentLayout(medium);
  // A diskette keeps the layout it has (DMF stays DMF); anything else gets
  // the standard layout of its size.
  dos::Result<FatLayout> layout = present && IsDisketteLayout(*present, bytes)
                                      ? dos::Result<FatLayout>(*present)
                                      : FormatLayout(bytes);
  if (!layout) return layout.error();
  // Another file system or a partition table means a medium that is no
  // diskette (a disk, a partition, a file named by mistake), and nothing
  // is written to it. No option overrides that: /U is DOS's unconditional
  // format (nothing kept to unformat from), which updisk's answer F always
  // asks for, not a wish to write over whatever the medium holds.
  auto foreign = medium.ForeignContents();
  if (!foreign) return foreign.error();
  if (*foreign) return dos::DosError::kUnknownMedia;
  const std::uint32_t serial = VolumeSerial(medium.sectorCount() * kMediumSectorSize);
  bool labelKept = false;
  if (present) {
    auto root = EmptyRoot(medium, *present);
    if (!root) return root.error();
    if (auto emptied = WriteAndFlush(medium, root->first, root->bytes); !emptied) return emptied;
    labelKept = root->labelKept;
  }
  const std::vector<std::uint8_t> head = MakeHead(*layout, serial);
  const std::span<const std::uint8_t> headBytes(head);
  if (present && SameRegions(*present, *layout) && !labelKept) {
    const std::size_t fatsEnd = std::size_t{layout->FirstRootSector()} * kMediumSectorSize;
    if (auto fats = WriteAndFlush(
            medium, 1, headBytes.subspan(kMediumSectorSize, fatsEnd - kMediumSectorSize));
        !fats) {
      return fats;
    }
    if (auto boot = WriteAndFlush(medium, 0, headBytes.first(kMediumSectorSize)); !boot)
      return boot;
  } else if (auto written = WriteAndFlush(medium, 0, headBytes); !written) {
    return written;
  }
  if (!options.unconditional || options.quick) return dos::Done{};
  if (auto cleared = Clear(medium, layout->FirstDataSector(),
                           layout->totalSectors - layout->FirstDataSector());
      !cleared) {
    return cleared;
  }
  return medium.Flush();
}

}  // namespace updisk::fat
