/*
 * Mounts a FAT volume and carries out its sector, directory and FAT access over the medium. Sector
 * numbers here are logical and become medium sectors in ReadSectors and WriteSectors. WriteSectors
 * also keeps the directory sectors held in memory equal to the medium and sets the flag that lets
 * Flush skip needless work. Lookups go through Seek, while changes load a whole Directory, alter
 * its bytes and write back the sectors of the changed slots. FAT changes stay in memory until
 * FlushFat, so a caller must order its entry writes around that call.
 */
#include "fat/volume.h"

#include <algorithm>
#include <cstring>

#include "fat/consistency.h"
#include "fat/entry.h"

namespace updisk::fat {

namespace {

bool IsDotName(const dos::PathComponents& path) {
  // The empty path, which is the root, has to be ruled out first, as back() needs an element.
  return !path.empty() && (path.back() == "." || path.back() == "..");
}

}  // namespace

FatVolume::FatVolume(Medium& medium, FatLayout layout, FatTable fat)
    : medium_(medium), layout_(layout), fat_(std::move(fat)) {}

dos::Result<std::unique_ptr<FatVolume>> FatVolume::Mount(Medium& medium) {
  if (medium.sectorCount() == 0) return dos::DosError::kReadFault;  // an empty image: unformatted
  // The logical sector size is known only once this sector is parsed, so it is read in the
  // medium's own sector size.
  std::vector<std::uint8_t> boot(kMediumSectorSize);
  if (auto read = medium.Read(0, boot); !read) return read.error();
  auto layout = ParseBootSector(boot, medium.sectorCount());
  if (!layout) return layout.error();
  std::vector<std::uint8_t> fat(std::size_t{layout->sectorsPerFat} * layout->bytesPerSector);
  if (auto read =
          medium.Read(std::uint64_t{layout->reservedSectors} * layout->MediumSectorsPer(), fat);
      !read) {
    return read.error();
  }
  FatTable table(*layout, std::move(fat));
  // The constructor is private, which std::make_unique could not reach.
  return std::unique_ptr<FatVolume>(new FatVolume(medium, *layout, std::move(table)));
}

dos::Status FatVolume::ReadSectors(std::uint64_t sector, std::span<std::uint8_t> bytes) {
  // With two medium sectors to a logical one, logical sector 5 starts at medium sector 10.
  return medium_.Read(sector * layout_.MediumSectorsPer(), bytes);
}

dos::Status FatVolume::WriteSectors(std::uint64_t sector, std::span<const std::uint8_t> bytes) {
  // Set before the write, because one that fails may still have changed part of the medium.
  unflushed_ = true;
  const dos::Status written = medium_.Write(sector * layout_.MediumSectorsPer(), bytes);
  // A directory sector kept in memory follows what is written over it; one
  // whose write failed is read again.
  const std::size_t size = layout_.bytesPerSector;
  // One past the last sector written: three sectors from 20 give 23, so kept sectors 20 to 22 are
  // updated. Sectors not yet kept are not added.
  const std::uint64_t end = sector + bytes.size() / size;
  for (auto kept = directorySectors_.lower_bound(sector);
       kept != directorySectors_.end() && kept->first < end;) {
    if (!written) {
      kept = directorySectors_.erase(kept);
      continue;
    }
    const auto from = bytes.subspan((kept->first - sector) * size, size);
    std::copy(from.begin(), from.end(), kept->second.begin());
    ++kept;
  }
  return written;
}

dos::Status FatVolume::Flush() {
  if (!unflushed_) return dos::Done{};
  if (auto flushed = medium_.Flush(); !flushed) return flushed;
  // Cleared only after success, so that a flush that failed is tried again by the next call.
  unflushed_ = false;
  return dos::Done{};
}

dos::Status FatVolume::ReadDirectorySectors(std::uint64_t sector, std::size_t count,
                                            std::span<std::uint8_t> bytes) {
  const std::size_t size = layout_.bytesPerSector;
  // The sectors kept lie in order in the map: one search finds the first,
  // and the run is kept whole when the next `count` follow it.
  const auto kept = directorySectors_.lower_bound(sector);
  std::size_t run = 0;
  // With sectors 40, 41 and 43 kept, a request for four from 40 stops at a run of 2 and goes to
  // the medium.
  for (auto at = kept; run < count && at != directorySectors_.end() && at->first == sector + run;
       ++at) {
    ++run;
  }
  if (run < count) {
    // The whole run is read again even when part of it is kept. Nothing is lost by replacing the
    // kept part, since WriteSectors has kept it equal to the medium.
    if (auto read = ReadSectors(sector, bytes); !read) return read;
    for (std::size_t at = 0; at < count; ++at) {
      const auto part = bytes.subspan(at * size, size);
      directorySectors_[sector + at].assign(part.begin(), part.end());
    }
    return dos::Done{};
  }
  auto part = kept;
  for (std::size_t at = 0; at < count; ++at, ++part) {
    std::copy(part->second.begin(), part->second.end(),
              bytes.begin() + static_cast<std::ptrdiff_t>(at * size));
  }
  return dos::Done{};
}

dos::Status FatVolume::ReadBytes(std::uint64_t sector, std::uint32_t offset,
                                 std::span<std::uint8_t> bytes) {
  const std::uint32_t size = layout_.bytesPerSector;
  if (offset == 0 && bytes.size() % size == 0) return ReadSectors(sector, bytes);
  // Rounded up to whole sectors: 100 bytes at offset 500 touch two sectors of 512 bytes, so 1024
  // bytes are read.
  std::vector<std::uint8_t> whole((offset + bytes.size() + size - 1) / size * size);
  if (auto read = ReadSectors(sector, whole); !read) return read;
  std::memcpy(bytes.data(), whole.data() + offset, bytes.size());
  return dos::Done{};
}

dos::Status FatVolume::WriteBytes(std::uint64_t sector, std::uint32_t offset,
                                  std::span<const std::uint8_t> bytes, bool zeroTail) {
  const std::uint32_t size = layout_.bytesPerSector;
  if (offset == 0 && bytes.size() % size == 0) return WriteSectors(sector, bytes);
  // Part of a sector: the rest of it stays as it is.
  std::vector<std::uint8_t> whole((offset + bytes.size() + size - 1) / size * size, 0);
  // With a non-zero offset the sectors are read even for `zeroTail`, because the bytes ahead of
  // the offset must survive.
  if (offset != 0 || !zeroTail) {
    if (auto read = ReadSectors(sector, whole); !read) return read;
  }
  std::memcpy(whole.data() + offset, bytes.data(), bytes.size());
  return WriteSectors(sector, whole);
}

std::uint64_t FatVolume::ClusterSector(std::uint32_t cluster) const {
  // Data clusters are numbered from 2: with four sectors per cluster, cluster 5 starts 12 sectors
  // into the data area. A number below 2 would wrap around in the unsigned subtraction.
  return layout_.FirstDataSector() + std::uint64_t{cluster - 2} * layout_.sectorsPerCluster;
}

// `head` must fit in one cluster; the rest of the cluster is written as zeros.
dos::Status FatVolume::WriteZeroCluster(std::uint32_t cluster, std::span<const std::uint8_t> head) {
  std::vector<std::uint8_t> bytes(layout_.ClusterBytes(), 0);
  std::copy(head.begin(), head.end(), bytes.begin());
  return WriteSectors(ClusterSector(cluster), bytes);
}

dos::Status FatVolume::FlushFat(bool afterEarlierWrites) {
  const auto dirty = fat_.TakeDirtySectors();
  if (dirty.empty()) return dos::Done{};
  // What was written before (data, cleared entries) reaches the medium
  // before the FAT does, and the FAT before anything written after it: a
  // device writes what it caches in any order.
  if (afterEarlierWrites) {
    if (auto flushed = Flush(); !flushed) return flushed;
  }
  // The copies lie one after another: one write from the first changed
  // sector of the first copy to the last changed one of the last copy
  // keeps them equal even when the medium is taken out in between.
  const std::uint32_t size = layout_.bytesPerSector;
  const std::uint32_t perFat = layout_.sectorsPerFat;
  const std::uint32_t first = *dirty.begin();
  // With two copies of 9 sectors and sectors 2 and 4 changed, the run goes from 2 to 13. Unchanged
  // sectors in between are written along with it.
  const std::uint32_t last = (layout_.fatCount - 1) * perFat + *dirty.rbegin();
  std::vector<std::uint8_t> bytes;
  bytes.reserve(std::size_t{last - first + 1} * size);
  for (std::uint32_t sector = first; sector <= last; ++sector) {
    // The remainder maps a sector of a later copy to the bytes in memory: with 9 sectors per FAT,
    // sector 11 takes its content from sector 2.
    const auto from = fat_.bytes().begin() + std::ptrdiff_t{sector % perFat} * size;
    bytes.insert(bytes.end(), from, from + size);
  }
  if (auto written = WriteSectors(layout_.reservedSectors + first, bytes); !written) return written;
  return Flush();
}

dos::Result<Directory> FatVolume::LoadDirectory(std::uint32_t cluster) {
  Directory directory;
  directory.cluster = cluster;
  if (cluster == 0) {
    directory.sectors.reserve(layout_.RootSectors());
    for (std::uint32_t at = 0; at < layout_.RootSectors(); ++at) {
      directory.sectors.push_back(layout_.FirstRootSector() + at);
    }
    // The root's size comes from the layout, whereas a subdirectory's follows from the length of
    // its chain.
    directory.slots = layout_.rootEntries;
  } else {
    auto chain = fat_.Chain(cluster);
    if (!chain) return chain.error();
    directory.sectors.reserve(chain->size() * layout_.sectorsPerCluster);
    for (const std::uint32_t link : *chain) {
      for (std::uint32_t at = 0; at < layout_.sectorsPerCluster; ++at) {
        directory.sectors.push_back(ClusterSector(link) + at);
      }
    }
    directory.slots = chain->size() * layout_.ClusterBytes() / kEntryBytes;
  }
  directory.bytes.resize(directory.sectors.size() * layout_.bytesPerSector);
  // The root's sectors lie together and are read in one run. A subdirectory's clusters may lie
  // anywhere, so each is a run of its own.
  const std::size_t perCluster =
      cluster == 0 ? directory.sectors.size() : layout_.sectorsPerCluster;
  for (std::size_t at = 0; at < directory.sectors.size(); at += perCluster) {
    const auto bytes =
        std::span(directory.bytes)
            .subspan(at * layout_.bytesPerSector, perCluster * layout_.bytesPerSector);
    if (auto read = ReadDirectorySectors(directory.sectors[at], perCluster, bytes); !read)
      return read.error();
  }
  return directory;
}

dos::Status FatVolume::WriteSlots(const Directory& directory,
                                  const std::vector<std::size_t>& slots) {
  // In the order given, each sector once: a sector holding several of the
  // changed entries is written once, with all of them. Between sectors the
  // medium is flushed, so that they arrive in this order.
  std::vector<std::size_t> written;
  const std::size_t size = layout_.bytesPerSector;
  for (const std::size_t slot : slots) {
    // In 512-byte sectors of 32-byte entries, slot 17 lies in sector index 1.
    const std::size_t index = slot * kEntryBytes / size;
    if (std::find(written.begin(), written.end(), index) != written.end()) continue;
    if (!written.empty()) {
      if (auto flushed = Flush(); !flushed) return flushed;
    }
    written.push_back(index);
    const auto bytes = std::span(directory.bytes).subspan(index * size, size);
    if (auto put = WriteSectors(directory.sectors[index], bytes); !put) return put;
  }
  // The last sector written is not flushed here; a caller that needs it on the medium before its
  // next step must flush.
  return dos::Done{};
}

// Gives the entry's slot and the slot where clearing it has to start. A file at slot 6 with
// long-name parts at 4 and 5 gives (6, 4); without parts it gives (6, 6).
std::optional<std::pair<std::size_t, std::size_t>> FindName(Directory& directory,
                                                            std::string_view name) {
  constexpr std::size_t kNoParts = SIZE_MAX;
  std::size_t parts = kNoParts;
  for (std::size_t slot = 0; slot < directory.slots; ++slot) {
    const Kind kind = KindOf(directory.Slot(slot));
    if (kind == Kind::kEnd) break;
    if (kind == Kind::kLongName) {
      if (parts == kNoParts) parts = slot;
      continue;
    }
    if (kind == Kind::kFile && HasName(directory.Slot(slot), name)) {
      return std::pair(slot, parts == kNoParts ? slot : parts);
    }
    // Parts count only when they directly precede the entry, so another kind of entry in between
    // drops them.
    parts = kNoParts;
  }
  return std::nullopt;
}

dos::Result<std::optional<FatVolume::Sought>> FatVolume::Seek(std::uint32_t cluster,
                                                              std::string_view name) {
  // The runs LoadDirectory reads: the whole root, or a subdirectory's
  // clusters one by one, so that the medium sees the same requests.
  std::vector<std::pair<std::uint64_t, std::size_t>> runs;
  if (cluster == 0) {
    runs.emplace_back(layout_.FirstRootSector(), layout_.RootSectors());
  } else {
    auto chain = fat_.Chain(cluster);
    if (!chain) return chain.error();
    for (const std::uint32_t link : *chain) {
      runs.emplace_back(ClusterSector(link), layout_.sectorsPerCluster);
    }
  }
  const std::size_t size = layout_.bytesPerSector;
  // The root stops at its fixed number of entries; a subdirectory is bounded by the runs of its
  // chain alone.
  const std::size_t slots = cluster == 0 ? layout_.rootEntries : SIZE_MAX;
  std::size_t slot = 0;
  for (const auto& [first, count] : runs) {
    for (std::uint64_t sector = first; sector < first + count; ++sector) {
      auto kept = directorySectors_.find(sector);
      if (kept == directorySectors_.end()) {
        std::vector<std::uint8_t> run(count * size);
        // Reads the whole run and keeps it, so the search of the map that follows must find the
        // sector.
        if (auto read = ReadDirectorySectors(first, count, run); !read) return read.error();
        kept = directorySectors_.find(sector);
      }
      for (std::size_t at = 0; at + kEntryBytes <= size && slot < slots; at += kEntryBytes) {
        const ConstEntry entry(kept->second.data() + at, kEntryBytes);
        const Kind kind = KindOf(entry);
        // An empty optional is a successful answer, meaning that the name is not there; a read
        // that failed comes back as an error instead.
        if (kind == Kind::kEnd) return std::optional<Sought>();
        if (kind == Kind::kFile && HasName(entry, name)) {
          Sought sought{.slot = slot};
          std::copy(entry.begin(), entry.end(), sought.entry.begin());
          return std::optional<Sought>(sought);
        }
        // Deleted entries and long-name parts are counted too, so the number matches the slots of
        // a Directory loaded from the same cluster.
        ++slot;
      }
    }
  }
  return std::optional<Sought>();
}

// Starts at the root and takes one Seek per component, so an empty path gives 0. A component that
// names a file fails just like a missing one.
dos::Result<std::uint32_t> FatVolume::FindDirectory(const dos::PathComponents& directory) {
  std::uint32_t cluster = 0;
  for (const auto& component : directory) {
    auto found = Seek(cluster, component);
    if (!found) return found.error();
    if (!*found || (Attributes((*found)->entry) & kDirectory) == 0) {
      return dos::DosError::kPathNotFound;
    }
    cluster = FirstCluster((*found)->entry);
  }
  return cluster;
}

dos::Result<Directory> FatVolume::Walk(const dos::PathComponents& directory) {
  auto cluster = FindDirectory(directory);
  if (!cluster) return cluster.error();
  return LoadDirectory(*cluster);
}

// `path` must have at least one component. A missing last name is no error: `slot` stays empty,
// and the directory loaded is where the name would go.
dos::Result<Located> FatVolume::Locate(const dos::PathComponents& path) {
  auto directory = Walk(dos::PathComponents(path.begin(), path.end() - 1));
  if (!directory) return directory.error();
  Located located{std::move(*directory), std::nullopt, 0, path.back()};
  if (const auto found = FindName(located.directory, path.back())) {
    located.slot = found->first;
    located.firstPart = found->second;
  }
  return located;
}

dos::Result<Located> FatVolume::LocateTarget(const dos::PathComponents& path) {
  if (path.empty() || IsDotName(path)) return dos::DosError::kAccessDenied;
  // Checked before Locate, so a name that cannot be stored costs no access to the medium.
  if (!EncodeName(path.back())) return dos::DosError::kInvalidName;
  auto located = Locate(path);
  if (located && located->slot) return dos::DosError::kFileExists;
  return located;
}

dos::Result<std::size_t> FatVolume::FreeSlot(Directory& directory) {
  for (std::size_t slot = 0; slot < directory.slots; ++slot) {
    const Kind kind = KindOf(directory.Slot(slot));
    // An end mark serves as well as a deleted entry. Being the first such slot, it has no free one
    // before it.
    if (kind == Kind::kEnd || kind == Kind::kFree) return slot;
  }
  // The root directory has a fixed size; a subdirectory grows by a cluster
  // of free entries, linked in before an entry is put there.
  if (directory.cluster == 0) return dos::DosError::kCannotMake;
  const std::uint32_t cluster = fat_.Allocate();
  if (cluster == 0) return dos::DosError::kCannotMake;
  auto chain = fat_.Chain(directory.cluster);
  if (!chain) return chain.error();
  // The zeros have to be there before the cluster is linked: a first byte of 0 reads as the end of
  // the directory, while old file data would read as entries.
  if (auto zeroed = WriteZeroCluster(cluster); !zeroed) {
    fat_.Release({cluster});
    return zeroed.error();
  }
  fat_.Set(chain->back(), cluster);
  // Flushes the zeroed cluster first and then writes the FAT, so the link never reaches the medium
  // ahead of the zeros.
  if (auto flushed = FlushFat(); !flushed) return flushed.error();
  // The old slot count is the index of the first entry in the new cluster: a directory of 64 slots
  // continues at slot 64.
  const std::size_t slot = directory.slots;
  for (std::uint32_t at = 0; at < layout_.sectorsPerCluster; ++at) {
    directory.sectors.push_back(ClusterSector(cluster) + at);
  }
  // The caller's copy grows in step with the medium, so that it can fill the slot and pass the
  // same Directory to WriteSlots.
  directory.bytes.resize(directory.bytes.size() + layout_.ClusterBytes(), 0);
  directory.slots += layout_.ClusterBytes() / kEntryBytes;
  return slot;
}

std::vector<std::size_t> FatVolume::MarkCleared(Located& located) {
  // The long-name parts go first: a short entry without them is sound, long
  // -name parts without their short entry are not.
  std::vector<std::size_t> slots;
  // `slot` must be set. With parts from 4 and the entry at 6, the slots come back as 4, 5, 6, the
  // order in which WriteSlots then writes their sectors.
  for (std::size_t slot = located.firstPart; slot <= *located.slot; ++slot) {
    located.directory.Slot(slot)[0] = kDeleted;
    slots.push_back(slot);
  }
  return slots;
}

dos::Result<std::uint64_t> FatVolume::LostBytes() {
  auto lost = FindLostClusters(medium_, layout_);
  if (!lost) return lost.error();
  return std::uint64_t{lost->size()} * layout_.ClusterBytes();
}

dos::Result<std::uint64_t> FatVolume::FreeLostClusters() {
  auto lost = FindLostClusters(medium_, layout_);
  if (!lost) return lost.error();
  std::vector<std::uint32_t> taken;
  for (const std::uint32_t cluster : *lost) {
    // The search works from the medium, so its result is checked against the table in memory; a
    // cluster already free there is neither released nor counted.
    if (fat_.IsValidCluster(cluster) && fat_.Get(cluster) != 0) taken.push_back(cluster);
  }
  if (taken.empty()) return std::uint64_t{0};
  fat_.Release(taken);
  if (auto flushed = FlushFat(); !flushed) return flushed.error();
  // Does nothing when FlushFat has just flushed, as nothing has been written since.
  if (auto flushed = Flush(); !flushed) return flushed.error();
  return std::uint64_t{taken.size()} * layout_.ClusterBytes();
}

// The entry that pointed at the chain must already be cleared or switched by a write: FlushFat
// flushes that write before the FAT goes out. With `first` 0 nothing is freed, but FAT changes
// made earlier are still written.
dos::Status FatVolume::ReleaseChain(std::uint32_t first) {
  // A damaged chain is left alone (lost clusters at most): freeing it could
  // free clusters of another file.
  if (auto chain = fat_.Chain(first)) fat_.Release(*chain);
  return FlushFat();
}

}  // namespace updisk::fat
