// Media that are no diskettes, made by the tests: a disk with a partition
// table, an ext2 file system.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace updisk::testing {

// `bytes` bytes of a disk whose master boot record lists one Linux
// partition from sector 2048 to the end, and zeros elsewhere.
std::string PartitionedDiskBytes(std::size_t bytes);

// Makes `path` an ext2 file system of `bytes` bytes with mkfs.ext2; false
// when mkfs.ext2 is missing or fails.
bool MakeExt2Image(const std::filesystem::path& path, std::size_t bytes);

}  // namespace updisk::testing
