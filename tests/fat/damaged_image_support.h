// Small damaged diskettes for tests: a fresh 1.44M diskette with a few
// files, as bytes, and the ways of damaging it, each a patch of a few bytes
// of its FAT or its directories.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dos/dos_path.h"
#include "fat/consistency.h"
#include "fat/layout.h"

namespace updisk::testing {

// A.TXT and B.TXT (1000 bytes, two clusters each), DIR\C.TXT (10 bytes)
// and the empty directory EMPTY, in this order in the root.
class FixtureImage {
 public:
  FixtureImage();

  std::vector<std::uint8_t>& bytes() { return bytes_; }

  // The directory entry a path names (never "." or ".."), by its offset.
  std::size_t EntryAt(const dos::PathComponents& path) const;
  // The entry in slot `slot` of a subdirectory.
  std::size_t SlotAt(const dos::PathComponents& directory, std::size_t slot) const;
  std::uint32_t FirstCluster(const dos::PathComponents& path) const;
  void SetFirstCluster(const dos::PathComponents& path, std::uint32_t cluster);
  void SetSize(const dos::PathComponents& path, std::uint32_t size);
  std::uint32_t Fat(std::uint32_t cluster) const;
  // Sets a FAT entry in every copy.
  void SetFat(std::uint32_t cluster, std::uint32_t value);

 private:
  std::size_t DirectoryAt(const dos::PathComponents& directory) const;
  std::size_t ClusterAt(std::uint32_t cluster) const;

  std::vector<std::uint8_t> bytes_;
  fat::FatLayout layout_;
};

struct DamageCase {
  const char* what;
  std::function<void(FixtureImage&)> damage;
  fat::Damage expected;
};

// Every kind of damage, each done to the fixture in a way of its own.
const std::vector<DamageCase>& DamageCases();

}  // namespace updisk::testing
