#include "fat/consistency.h"

#include <algorithm>
#include <deque>
#include <vector>

#include "fat/entry.h"
#include "fat/table.h"

namespace updisk::fat {

namespace {

// A directory still to be read: its chain, and where its ".." must point.
struct PendingDirectory {
  std::uint32_t cluster = 0;  // 0: the root directory
  std::uint32_t parent = 0;
  // Filled by Claim when the entry was checked, so Load need not follow the FAT again; it stays
  // empty for the root, which has a fixed area of its own.
  std::vector<std::uint32_t> chain;
};

class Checker {
 public:
  // `owners_` is indexed by the cluster number itself, hence one element more than the highest
  // number. In a FAT12 table, values from 0xFF8 end a chain and 0xFF0 to 0xFF7 are reserved or
  // bad; FAT16 has the same limits with one more leading F.
  Checker(Medium& medium, const FatLayout& layout, FatTable table)
      : medium_(medium),
        layout_(layout),
        table_(std::move(table)),
        owners_(std::size_t{layout.MaxCluster()} + 1, kNoOwner),
        endFrom_(layout.FatBits() == 12 ? 0xFF8 : 0xFFF8),
        reservedFrom_(layout.FatBits() == 12 ? 0xFF0 : 0xFFF0) {}

  dos::Result<std::optional<Damage>> Run() {
    std::deque<PendingDirectory> pending{PendingDirectory{}};
    while (!pending.empty()) {
      PendingDirectory directory = std::move(pending.front());
      pending.pop_front();
      auto bytes = Load(directory);
      if (!bytes) return bytes.error();
      if (auto damage = CheckEntries(directory, *bytes, pending)) return damage;
    }
    return std::optional<Damage>();
  }

  // After a Run that found no damage: the clusters the FAT holds that no
  // chain claimed.
  std::vector<std::uint32_t> Unclaimed() const {
    std::vector<std::uint32_t> lost;
    for (std::uint32_t cluster = 2; cluster <= layout_.MaxCluster(); ++cluster) {
      const std::uint32_t value = table_.Get(cluster);
      // A link or an end mark; bad and reserved marks are no chain's.
      const bool chained = value >= endFrom_ || table_.IsValidCluster(value);
      if (chained && owners_[cluster] == kNoOwner) {
        lost.push_back(cluster);
      }
    }
    return lost;
  }

 private:
  static constexpr std::uint32_t kNoOwner = 0;

  dos::Result<std::vector<std::uint8_t>> Load(const PendingDirectory& directory) {
    const std::uint32_t perSector = layout_.MediumSectorsPer();
    if (directory.cluster == 0) {
      std::vector<std::uint8_t> bytes(std::size_t{layout_.RootSectors()} * layout_.bytesPerSector);
      if (auto read = medium_.Read(std::uint64_t{layout_.FirstRootSector()} * perSector, bytes);
          !read) {
        return read.error();
      }
      return bytes;
    }
    const std::size_t clusterBytes = layout_.ClusterBytes();
    std::vector<std::uint8_t> bytes(directory.chain.size() * clusterBytes);
    for (std::size_t at = 0; at < directory.chain.size(); ++at) {
      const std::uint64_t sector =
          layout_.FirstDataSector() +
          std::uint64_t{directory.chain[at] - 2} * layout_.sectorsPerCluster;
      const auto part = std::span(bytes).subspan(at * clusterBytes, clusterBytes);
      if (auto read = medium_.Read(sector * perSector, part); !read) return read.error();
    }
    return bytes;
  }

  std::optional<Damage> CheckEntries(const PendingDirectory& directory,
                                     std::span<std::uint8_t> bytes,
                                     std::deque<PendingDirectory>& pending) {
    const std::size_t slots = bytes.size() / kEntryBytes;
    bool ended = false;
    for (std::size_t slot = 0; slot < slots; ++slot) {
      const ConstEntry entry(bytes.data() + slot * kEntryBytes, kEntryBytes);
      const Kind kind = KindOf(entry);
      if (directory.cluster != 0 && slot < 2) {
        // A subdirectory begins with "." (itself) and ".." (its parent,
        // 0 for the root).
        if (!IsDotEntry(entry, slot + 1, slot == 0 ? directory.cluster : directory.parent)) {
          return Damage::kWrongDotEntries;
        }
        continue;
      }
      if (ended) {
        // Behind the end mark everything counts as free; a new entry put
        // at the mark would bring this one back.
        if (kind == Kind::kFile || kind == Kind::kLabel || kind == Kind::kLongName) {
          return Damage::kEntryAfterEnd;
        }
        continue;
      }
      if (kind == Kind::kEnd) {
        ended = true;
        continue;
      }
      if (kind != Kind::kFile) continue;
      const std::string name = NameOf(entry);
      if (name == "." || name == "..") return Damage::kWrongDotEntries;
      if (auto damage = CheckEntry(entry, directory.cluster, pending)) return damage;
    }
    return std::nullopt;
  }

  std::optional<Damage> CheckEntry(ConstEntry entry, std::uint32_t directory,
                                   std::deque<PendingDirectory>& pending) {
    const std::uint32_t first = FirstCluster(entry);
    const bool isDirectory = (Attributes(entry) & kDirectory) != 0;
    std::vector<std::uint32_t> chain;
    if (first == 0) {
      // Cluster 0 is the root's: no subdirectory, and no file with data.
      if (isDirectory) return Damage::kChainLeavesData;
      if (Size(entry) > 0) return Damage::kChainTooShort;
      return std::nullopt;
    }
    if (auto damage = Claim(first, chain)) return damage;
    if (isDirectory) {
      pending.push_back(PendingDirectory{first, directory, std::move(chain)});
    } else if (std::uint64_t{chain.size()} * layout_.ClusterBytes() < Size(entry)) {
      return Damage::kChainTooShort;
    }
    return std::nullopt;
  }

  // Follows the chain from `first`, marking its clusters as held by one
  // new owner; a cluster held already is a loop or a cross-link.
  std::optional<Damage> Claim(std::uint32_t first, std::vector<std::uint32_t>& chain) {
    // Counting up before use makes the first owner 1, which keeps every owner distinct from
    // kNoOwner.
    const std::uint32_t owner = ++lastOwner_;
    std::uint32_t cluster = first;
    for (;;) {
      if (!table_.IsValidCluster(cluster)) return Damage::kChainLeavesData;
      // The chain 5, 6, 5 finds its own number at the second 5 and is a loop. Had an earlier entry
      // claimed 6, the next test would report a cross-link there.
      if (owners_[cluster] == owner) return Damage::kChainLoops;
      if (owners_[cluster] != kNoOwner) return Damage::kCrossLinked;
      owners_[cluster] = owner;
      chain.push_back(cluster);
      const std::uint32_t next = table_.Get(cluster);
      // The end must be tested before the reserved values, since 0xFFF also lies above 0xFF0 and
      // would otherwise pass for a reserved cluster. Other values outside the data area are caught
      // by IsValidCluster on the next turn.
      if (next >= endFrom_) return std::nullopt;
      if (next == 0) return Damage::kChainEndsFree;
      if (next >= reservedFrom_) return Damage::kChainEndsReserved;
      cluster = next;
    }
  }

  static bool IsDotEntry(ConstEntry entry, std::size_t dots, std::uint32_t cluster) {
    std::array<std::uint8_t, 11> name;
    name.fill(' ');
    std::fill_n(name.begin(), dots, '.');
    return std::equal(name.begin(), name.end(), entry.begin()) &&
           (Attributes(entry) & kDirectory) != 0 && FirstCluster(entry) == cluster;
  }

  Medium& medium_;
  const FatLayout& layout_;
  FatTable table_;
  std::vector<std::uint32_t> owners_;  // by cluster: which entry's chain holds it
  std::uint32_t lastOwner_ = kNoOwner;
  std::uint32_t endFrom_;
  std::uint32_t reservedFrom_;
};

}  // namespace

namespace {

dos::Result<FatTable> ReadFirstFat(Medium& medium, const FatLayout& layout) {
  std::vector<std::uint8_t> fat(std::size_t{layout.sectorsPerFat} * layout.bytesPerSector);
  if (auto read =
          medium.Read(std::uint64_t{layout.reservedSectors} * layout.MediumSectorsPer(), fat);
      !read) {
    return read.error();
  }
  return FatTable(layout, std::move(fat));
}

}  // namespace

dos::Result<std::optional<Damage>> FindDamage(Medium& medium, const FatLayout& layout) {
  auto table = ReadFirstFat(medium, layout);
  if (!table) return table.error();
  return Checker(medium, layout, std::move(*table)).Run();
}

dos::Result<std::vector<std::uint32_t>> FindLostClusters(Medium& medium, const FatLayout& layout) {
  auto table = ReadFirstFat(medium, layout);
  if (!table) return table.error();
  Checker checker(medium, layout, std::move(*table));
  auto damage = checker.Run();
  if (!damage) return damage.error();
  if (*damage) return std::vector<std::uint32_t>();
  return checker.Unclaimed();
}

}  // namespace updisk::fat
