#include "fat/layout.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

#include "fat/boot_code.h"

namespace updisk::fat {

namespace {

constexpr std::uint32_t kMaxFat12Clusters = 4084;
constexpr std::uint32_t kMaxFat16Clusters = 65524;
constexpr std::uint32_t kMinFat16Clusters = 4087;
constexpr std::uint64_t kSmallestDisk = 4ull << 20;

bool IsPowerOfTwo(std::uint32_t value) {
  return value != 0 && (value & (value - 1)) == 0;
}

// The DOS diskette layouts, by image size.
struct DisketteLayout {
  std::uint64_t bytes;
  FatLayout layout;
};

constexpr FatLayout Diskette(std::uint32_t sectors, std::uint32_t cluster, std::uint32_t root,
                             std::uint8_t media, std::uint32_t fat, std::uint32_t track,
                             std::uint32_t heads) {
  FatLayout layout;
  layout.sectorsPerCluster = cluster;
  layout.rootEntries = root;
  layout.totalSectors = sectors;
  layout.media = media;
  layout.sectorsPerFat = fat;
  layout.sectorsPerTrack = track;
  layout.heads = heads;
  return layout;
}

// DMF (1.68M) is the distribution format of 80 tracks of 21 sectors with
// 2K clusters and a root directory of 16 entries; 1.72M is 82 tracks of 21
// sectors in the layout of the 1.44M diskette.
const std::array<DisketteLayout, 10> kDiskettes{{
    {160 * 1024, Diskette(320, 1, 64, 0xFE, 1, 8, 1)},
    {180 * 1024, Diskette(360, 1, 64, 0xFC, 2, 9, 1)},
    {320 * 1024, Diskette(640, 2, 112, 0xFF, 1, 8, 2)},
    {360 * 1024, Diskette(720, 2, 112, 0xFD, 2, 9, 2)},
    {720 * 1024, Diskette(1440, 2, 112, 0xF9, 3, 9, 2)},
    {1200 * 1024, Diskette(2400, 1, 224, 0xF9, 7, 15, 2)},
    {1440 * 1024, Diskette(2880, 1, 224, 0xF0, 9, 18, 2)},
    {1680 * 1024, Diskette(3360, 4, 16, 0xF0, 3, 21, 2)},
    {1722 * 1024, Diskette(3444, 1, 224, 0xF0, 10, 21, 2)},
    {2880 * 1024, Diskette(5760, 2, 240, 0xF0, 9, 36, 2)},
}};

constexpr std::uint32_t RoundUp(std::uint32_t value, std::uint32_t step) {
  return (value + step - 1) / step * step;
}

// The smallest FAT of `bits`-bit entries that numbers every cluster it
// leaves room for; false when no FAT leaves room for any.
bool FitSmallestFat(FatLayout& layout, int bits) {
  for (layout.sectorsPerFat = 1; layout.sectorsPerFat <= 256; ++layout.sectorsPerFat) {
    if (layout.FirstDataSector() >= layout.totalSectors) return false;
    const std::uint64_t entries = layout.ClusterCount() + 2ull;
    if (entries * bits <= layout.sectorsPerFat * 512ull * 8) return true;
  }
  return false;
}

// A layout for a medium of any other size, chosen the way mkfs.fat chooses
// it, so that the medium looks the same whichever of the two formatted it:
// 2K clusters, doubled until FAT12 or FAT16 can number them (FAT12 first at
// each size); a root directory of 512 entries; one reserved sector. On a
// medium above 4 MB the reserved sectors, the root directory and each FAT
// are rounded up to whole clusters, so that every cluster starts at a
// multiple of its size on the medium. A FAT16 needs at least 4087 clusters,
// a margin above the 4085 that makes FAT16 of it, as mkfs.fat keeps.
dos::Result<FatLayout> FillingLayout(std::uint64_t bytes) {
  FatLayout layout;
  layout.totalSectors = static_cast<std::uint32_t>(bytes / 512);
  layout.media = 0xF8;
  layout.sectorsPerTrack = 63;
  layout.heads = 255;
  for (std::uint32_t cluster = 4; cluster <= 64; cluster *= 2) {
    const std::uint32_t align = layout.totalSectors > 8192 ? cluster : 1;
    layout.sectorsPerCluster = cluster;
    layout.reservedSectors = RoundUp(1, align);
    layout.rootEntries = RoundUp(32, align) * (512 / 32);
    for (const int bits : {12, 16}) {
      if (!FitSmallestFat(layout, bits)) continue;
      layout.sectorsPerFat = RoundUp(layout.sectorsPerFat, align);
      if (layout.FirstDataSector() >= layout.totalSectors) continue;
      const std::uint32_t clusters = layout.ClusterCount();
      if (bits == 12 ? clusters <= kMaxFat12Clusters
                     : clusters >= kMinFat16Clusters && clusters <= kMaxFat16Clusters) {
        return layout;
      }
    }
  }
  return dos::DosError::kUnknownMedia;
}

}  // namespace

std::uint32_t FatLayout::RootSectors() const {
  return (rootEntries * 32 + bytesPerSector - 1) / bytesPerSector;
}

std::uint32_t FatLayout::ClusterCount() const {
  if (totalSectors <= FirstDataSector()) return 0;
  return (totalSectors - FirstDataSector()) / sectorsPerCluster;
}

dos::Result<FatLayout> ParseBootSector(std::span<const std::uint8_t> sector,
                                       std::uint64_t mediumSectors) {
  if (sector.size() < 512 || (sector[0] != 0xEB && sector[0] != 0xE9)) {
    return dos::DosError::kReadFault;
  }
  FatLayout layout;
  layout.bytesPerSector = Get16(sector, 11);
  layout.sectorsPerCluster = sector[13];
  layout.reservedSectors = Get16(sector, 14);
  layout.fatCount = sector[16];
  layout.rootEntries = Get16(sector, 17);
  layout.totalSectors = Get16(sector, 19);
  if (layout.totalSectors == 0) layout.totalSectors = Get32(sector, 32);
  layout.media = sector[21];
  layout.sectorsPerFat = Get16(sector, 22);
  layout.sectorsPerTrack = Get16(sector, 24);
  layout.heads = Get16(sector, 26);
  if (layout.bytesPerSector < 512 || layout.bytesPerSector > 4096 ||
      !IsPowerOfTwo(layout.bytesPerSector) || !IsPowerOfTwo(layout.sectorsPerCluster) ||
      layout.reservedSectors == 0 || layout.fatCount == 0 || layout.fatCount > 4) {
    return dos::DosError::kReadFault;
  }
  if (layout.media != 0xF0 && layout.media < 0xF8) return dos::DosError::kUnknownMedia;
  // No root directory of its own, or no FAT size here: FAT32.
  if (layout.rootEntries == 0 || layout.sectorsPerFat == 0) return dos::DosError::kUnknownMedia;
  const std::uint32_t clusters = layout.ClusterCount();
  if (clusters == 0) return dos::DosError::kReadFault;
  if (clusters > kMaxFat16Clusters) return dos::DosError::kUnknownMedia;
  const std::uint64_t fatBits = std::uint64_t{layout.sectorsPerFat} * layout.bytesPerSector * 8;
  const std::uint64_t sectors512 = std::uint64_t{layout.totalSectors} * layout.MediumSectorsPer();
  if (fatBits < (clusters + 2ull) * layout.FatBits() || sectors512 > mediumSectors) {
    return dos::DosError::kReadFault;
  }
  return layout;
}

dos::Result<FatLayout> FormatLayout(std::uint64_t bytes) {
  for (const auto& diskette : kDiskettes) {
    if (diskette.bytes == bytes) return diskette.layout;
  }
  // Only a disk-sized medium, from the smallest memory card (4 MB) up to
  // what FAT16 holds with 32K clusters, gets a layout of its own; any other
  // size is no diskette a drive could take, and no geometry is made up for
  // it.
  if (bytes < kSmallestDisk || bytes / 512 > 64ull * kMaxFat16Clusters) {
    return dos::DosError::kUnknownMedia;
  }
  return FillingLayout(bytes);
}

bool IsDisketteLayout(const FatLayout& layout, std::uint64_t bytes) {
  if (layout.bytesPerSector != 512 || layout.FatBits() != 12 || layout.media == 0xF8 ||
      std::uint64_t{layout.totalSectors} * 512 != bytes || layout.heads < 1 || layout.heads > 2 ||
      layout.sectorsPerTrack < 8 || layout.sectorsPerTrack > 36) {
    return false;
  }
  const std::uint32_t cylinder = layout.sectorsPerTrack * layout.heads;
  const std::uint32_t tracks = layout.totalSectors / cylinder;
  return layout.totalSectors % cylinder == 0 && tracks >= 40 && tracks <= 84;
}

namespace {

struct NamedSize {
  std::string_view name;
  std::uint64_t bytes;
};

constexpr NamedSize kSizeNames[] = {
    {"160K", 160 * 1024},   {"180K", 180 * 1024},   {"320K", 320 * 1024},   {"360K", 360 * 1024},
    {"720K", 720 * 1024},   {"1.2M", 1200 * 1024},  {"1.44M", 1440 * 1024}, {"1.68M", 1680 * 1024},
    {"1.72M", 1722 * 1024}, {"2.88M", 2880 * 1024},
};

}  // namespace

std::string_view DisketteSizeName(std::uint64_t bytes) {
  for (const NamedSize& named : kSizeNames) {
    if (named.bytes == bytes) return named.name;
  }
  return {};
}

std::string DisketteSizeNames() {
  std::string names;
  for (const NamedSize& named : kSizeNames) {
    if (!names.empty()) names += ' ';
    names += named.name;
  }
  return names;
}

std::optional<std::uint64_t> ParseDisketteSize(std::string_view text) {
  for (const NamedSize& named : kSizeNames) {
    if (named.name.size() != text.size()) continue;
    if (std::equal(text.begin(), text.end(), named.name.begin(), [](char a, char b) {
          return std::toupper(static_cast<unsigned char>(a)) == b;
        })) {
      return named.bytes;
    }
  }
  return std::nullopt;
}

std::vector<std::uint8_t> MakeBootSector(const FatLayout& layout, std::uint32_t serial) {
  std::vector<std::uint8_t> sector(layout.bytesPerSector, 0);
  const std::span<std::uint8_t> bytes(sector);
  const std::uint8_t jump[] = {0xEB, 0x3C, 0x90};
  std::memcpy(&sector[0], jump, sizeof jump);
  std::memcpy(&sector[3], "UPDISK  ", 8);
  Put16(bytes, 11, layout.bytesPerSector);
  sector[13] = static_cast<std::uint8_t>(layout.sectorsPerCluster);
  Put16(bytes, 14, layout.reservedSectors);
  sector[16] = static_cast<std::uint8_t>(layout.fatCount);
  Put16(bytes, 17, layout.rootEntries);
  if (layout.totalSectors < 0x10000) {
    Put16(bytes, 19, layout.totalSectors);
  } else {
    Put32(bytes, 32, layout.totalSectors);
  }
  sector[21] = layout.media;
  Put16(bytes, 22, layout.sectorsPerFat);
  Put16(bytes, 24, layout.sectorsPerTrack);
  Put16(bytes, 26, layout.heads);
  sector[36] = layout.media == 0xF8 ? 0x80 : 0x00;  // BIOS drive: hard disk or diskette
  sector[38] = 0x29;                                // the fields below are present
  Put32(bytes, 39, serial);
  std::memcpy(&sector[43], "NO NAME    ", 11);
  std::memcpy(&sector[54], layout.FatBits() == 12 ? "FAT12   " : "FAT16   ", 8);
  // Booting from the diskette says what it is and waits for a key.
  static_assert(kBootCodeOffset + sizeof kBootCode <= 510);
  std::memcpy(&sector[kBootCodeOffset], kBootCode, sizeof kBootCode);
  sector[510] = 0x55;
  sector[511] = 0xAA;
  return sector;
}

}  // namespace updisk::fat
