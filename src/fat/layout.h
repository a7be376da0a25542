// Where things lie on a FAT12/FAT16 medium: the boot sector's parameter
// block, read with every field checked (nothing of a medium is trusted), and
// the layouts that formatting writes for the diskette sizes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dos/result.h"

namespace updisk::fat {

struct FatLayout {
  // As the boot sector gives them.
  std::uint32_t bytesPerSector = 512;  // 512, 1024, 2048 or 4096
  std::uint32_t sectorsPerCluster = 1;
  std::uint32_t reservedSectors = 1;
  std::uint32_t fatCount = 2;
  std::uint32_t rootEntries = 224;
  std::uint32_t totalSectors = 2880;
  std::uint8_t media = 0xF0;
  std::uint32_t sectorsPerFat = 9;
  std::uint32_t sectorsPerTrack = 18;
  std::uint32_t heads = 2;

  // Derived from the above.
  std::uint32_t RootSectors() const;
  std::uint32_t FirstRootSector() const { return reservedSectors + fatCount * sectorsPerFat; }
  std::uint32_t FirstDataSector() const { return FirstRootSector() + RootSectors(); }
  std::uint32_t ClusterCount() const;
  std::uint32_t ClusterBytes() const { return sectorsPerCluster * bytesPerSector; }
  // 12 or 16, by the number of clusters as every FAT implementation decides.
  int FatBits() const { return ClusterCount() < 4085 ? 12 : 16; }
  // The highest cluster number in use (clusters are numbered from 2).
  std::uint32_t MaxCluster() const { return ClusterCount() + 1; }
  // The medium sectors (512 bytes) of one logical sector.
  std::uint32_t MediumSectorsPer() const { return bytesPerSector / 512; }
};

// Reads the parameter block of a boot sector (at least 512 bytes) on a
// medium of `mediumSectors` 512-byte sectors. kReadFault when it is no FAT
// file system or does not fit the medium (an unformatted or damaged disk),
// kUnknownMedia for a media descriptor or a FAT kind (FAT32) we do not know.
dos::Result<FatLayout> ParseBootSector(std::span<const std::uint8_t> sector,
                                       std::uint64_t mediumSectors);

// The layout formatting writes on a medium of `bytes` bytes: the diskette
// sizes from 160K to 2.88M, DMF (1.68M) and 1.72M get their standard
// layouts, a disk-sized medium (4 MB or more: a block device, a memory
// card) the FAT12 or FAT16 layout mkfs.fat gives it. kUnknownMedia for any
// other size, which no diskette drive takes, and for one too large.
dos::Result<FatLayout> FormatLayout(std::uint64_t bytes);

// Whether `layout` is that of a diskette filling a medium of `bytes` bytes:
// FAT12 in 512-byte sectors, a diskette's media byte, one or two heads,
// 8 to 36 sectors a track and 40 to 84 whole tracks. Formatting keeps such
// a layout (a DMF diskette stays DMF).
bool IsDisketteLayout(const FatLayout& layout, std::uint64_t bytes);

// The bytes of a diskette named by its size: 160K, 180K, 320K, 360K, 720K,
// 1.2M, 1.44M, 1.68M, 1.72M or 2.88M (letters in either case); nothing
// for any other text.
std::optional<std::uint64_t> ParseDisketteSize(std::string_view text);
// The name ParseDisketteSize takes for a diskette of `bytes` bytes ("720K"),
// empty for any other size.
std::string_view DisketteSizeName(std::uint64_t bytes);
// Every name ParseDisketteSize takes, from the smallest diskette up, one
// blank between two: "160K 180K ... 2.88M".
std::string DisketteSizeNames();

// A boot sector (bytesPerSector bytes) holding `layout`, with a volume
// serial number, the label "NO NAME" and the boot code of boot_code.h.
std::vector<std::uint8_t> MakeBootSector(const FatLayout& layout, std::uint32_t serial);

// Little-endian fields of on-medium structures.
inline std::uint32_t Get16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at] | (bytes[at + 1] << 8));
}
inline std::uint32_t Get32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return Get16(bytes, at) | (Get16(bytes, at + 2) << 16);
}
inline void Put16(std::span<std::uint8_t> bytes, std::size_t at, std::uint32_t value) {
  bytes[at] = static_cast<std::uint8_t>(value);
  bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}
inline void Put32(std::span<std::uint8_t> bytes, std::size_t at, std::uint32_t value) {
  Put16(bytes, at, value & 0xFFFF);
  Put16(bytes, at + 2, value >> 16);
}

}  // namespace updisk::fat
