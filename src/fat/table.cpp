/*
 * Reads and changes FAT entries of 12 or 16 bits directly in the table's bytes. Get and Set alone
 * know how entries are packed; the chain walk, allocation, release and free count build on them.
 * Set also notes the FAT sectors it touched, which gather until TakeDirtySectors hands them over
 * for writing.
 */
#include "fat/table.h"

namespace updisk::fat {

FatTable::FatTable(const FatLayout& layout, std::vector<std::uint8_t> bytes)
    : bytesPerSector_(layout.bytesPerSector),
      bits_(layout.FatBits()),
      maxCluster_(layout.MaxCluster()),
      bytes_(std::move(bytes)) {}

FatTable FatTable::Empty(const FatLayout& layout) {
  FatTable table(layout, std::vector<std::uint8_t>(
                             std::size_t{layout.sectorsPerFat} * layout.bytesPerSector, 0));
  // The media byte replaces the low eight bits of the end mark: 0xF8 gives 0xFF8 in a 12-bit
  // table.
  table.Set(0, (table.EndMark() & ~0xFFu) | layout.media);
  table.Set(1, table.EndMark());
  return table;
}

std::uint32_t FatTable::Get(std::uint32_t cluster) const {
  if (bits_ == 16) return Get16(bytes_, std::size_t{cluster} * 2);
  // Two 12-bit entries share three bytes. Cluster 5 starts at byte 7 (5 * 3 / 2) and, being odd,
  // takes the upper 12 bits of the pair.
  const std::uint32_t pair = Get16(bytes_, std::size_t{cluster} * 3 / 2);
  return cluster % 2 == 0 ? pair & 0xFFF : pair >> 4;
}

void FatTable::Set(std::uint32_t cluster, std::uint32_t value) {
  if (bits_ == 16) {
    Put16(bytes_, std::size_t{cluster} * 2, value);
    MarkDirty(std::size_t{cluster} * 2);
    return;
  }
  const std::size_t at = std::size_t{cluster} * 3 / 2;
  const std::uint32_t pair = Get16(bytes_, at);
  // The four bits kept belong to the neighbouring entry.
  const std::uint32_t updated =
      cluster % 2 == 0 ? (pair & 0xF000) | (value & 0xFFF) : (pair & 0x000F) | (value << 4);
  Put16(bytes_, at, updated);
  // An entry of 12 bits may straddle two sectors.
  MarkDirty(at);
  MarkDirty(at + 1);
}

void FatTable::MarkDirty(std::size_t byte) {
  dirty_.insert(static_cast<std::uint32_t>(byte / bytesPerSector_));
}

dos::Result<std::vector<std::uint32_t>> FatTable::Chain(std::uint32_t first) const {
  std::vector<std::uint32_t> chain;
  if (first == 0) return chain;
  const std::uint32_t endFrom = bits_ == 12 ? 0xFF8 : 0xFFF8;
  std::uint32_t cluster = first;
  for (;;) {
    // A chain longer than the disk has clusters runs in a loop.
    if (!IsValidCluster(cluster) || chain.size() >= maxCluster_ - 1)
      return dos::DosError::kReadFault;
    chain.push_back(cluster);
    const std::uint32_t next = Get(cluster);
    if (next >= endFrom) return chain;
    // A link of 0 or 1 is caught by the check at the top of the next round.
    cluster = next;
  }
}

std::uint32_t FatTable::Allocate() {
  for (std::uint32_t step = 0; step < maxCluster_ - 1; ++step) {
    // Wraps within 2..maxCluster_: with maxCluster_ 10 and next_ 9 it tries 9, 10, 2, 3 and so on.
    const std::uint32_t cluster = 2 + (next_ - 2 + step) % (maxCluster_ - 1);
    if (Get(cluster) == 0) {
      Set(cluster, EndMark());
      next_ = cluster + 1 > maxCluster_ ? 2 : cluster + 1;
      return cluster;
    }
  }
  return 0;
}

void FatTable::Release(const std::vector<std::uint32_t>& clusters) {
  for (const std::uint32_t cluster : clusters) Set(cluster, 0);
}

std::uint32_t FatTable::FreeClusters() const {
  std::uint32_t free = 0;
  for (std::uint32_t cluster = 2; cluster <= maxCluster_; ++cluster) free += Get(cluster) == 0;
  return free;
}

std::set<std::uint32_t> FatTable::TakeDirtySectors() {
  return std::exchange(dirty_, {});
}

}  // namespace updisk::fat
