// The file allocation table of a FAT12/FAT16 volume, held in memory as the
// first FAT copy's bytes. Changes are kept until `TakeDirtySectors`; the
// volume then writes those sectors to every copy, so the copies stay equal.
// No entry read from the medium is trusted: chains are followed only
// through valid cluster numbers and at most once around the disk.
#pragma once

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "dos/result.h"
#include "fat/layout.h"

namespace updisk::fat {

class FatTable {
 public:
  FatTable(const FatLayout& layout, std::vector<std::uint8_t> bytes);

  // A fresh table: every cluster free, the first two entries holding the
  // media descriptor and the end mark.
  static FatTable Empty(const FatLayout& layout);

  std::uint32_t Get(std::uint32_t cluster) const;
  void Set(std::uint32_t cluster, std::uint32_t value);

  bool IsValidCluster(std::uint32_t cluster) const {
    return cluster >= 2 && cluster <= maxCluster_;
  }
  std::uint32_t EndMark() const { return bits_ == 12 ? 0xFFF : 0xFFFF; }

  // The clusters of the chain starting at `first` (empty for 0). kReadFault
  // when the chain leads to a free, bad or invalid cluster or loops.
  dos::Result<std::vector<std::uint32_t>> Chain(std::uint32_t first) const;
  // A free cluster, searching from the last one handed out; 0 when the disk
  // is full. The cluster is marked as a chain's end.
  std::uint32_t Allocate();
  // Marks the clusters free.
  void Release(const std::vector<std::uint32_t>& clusters);
  std::uint32_t FreeClusters() const;

  // The FAT sectors (counted from the FAT's start) changed since last taken.
  std::set<std::uint32_t> TakeDirtySectors();
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  void MarkDirty(std::size_t byte);

  std::uint32_t bytesPerSector_;
  int bits_;
  std::uint32_t maxCluster_;
  std::vector<std::uint8_t> bytes_;
  std::set<std::uint32_t> dirty_;
  std::uint32_t next_ = 2;
};

}  // namespace updisk::fat
