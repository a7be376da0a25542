/*
 * Builds media that hold no diskette file system: one by writing a partition table into a zeroed
 * string, the other by running the installed mkfs.ext2 on a file stretched to the wanted size.
 */
#include "fat/foreign_media_support.h"

#include <fstream>

#include "e2e/e2e_support.h"

namespace updisk::testing {

namespace {

void Put32(std::string& bytes, std::size_t at, std::uint32_t value) {
  // Lowest byte first, so 2048 is stored as 00 08 00 00.
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

}  // namespace

std::string PartitionedDiskBytes(std::size_t bytes) {
  std::string disk(bytes, '\0');
  constexpr std::size_t kEntry = 446;          // the first of four partition entries
  disk[kEntry + 2] = 0x21;                     // CHS of sector 2048, as fdisk writes it
  disk[kEntry + 4] = static_cast<char>(0x83);  // Linux
  Put32(disk, kEntry + 8, 2048);
  // The length in sectors; `bytes` must be at least 2048 * 512, or the subtraction wraps.
  Put32(disk, kEntry + 12, static_cast<std::uint32_t>(bytes / 512 - 2048));
  disk[510] = 0x55;
  disk[511] = static_cast<char>(0xAA);
  return disk;
}

bool MakeExt2Image(const std::filesystem::path& path, std::size_t bytes) {
  std::filesystem::path tool = "/usr/sbin/mkfs.ext2";
  if (!std::filesystem::exists(tool)) tool = "/sbin/mkfs.ext2";
  if (!std::filesystem::exists(tool)) return false;
  { std::ofstream(path, std::ios::binary | std::ios::trunc); }
  std::filesystem::resize_file(path, bytes);
  return RunBuiltProgram(tool, {"-q", "-F", path.string()}, "", {}, path.parent_path())
             .exitStatus == 0;
}

}  // namespace updisk::testing
