// Replacing a file on a FAT volume without a second directory entry: the
// new data goes into clusters that no entry holds, and one write of the
// target's entry sector switches the file over.
#include "fat/entry.h"
#include "fat/volume.h"

namespace updisk::fat {

namespace {

// The most one read-back request takes: 2.8 seconds of a floppy drive, so
// that a copy's progress still moves while it is read back.
constexpr std::uint64_t kReadBackRequestBytes = 128 * 1024;

}  // namespace

dos::Result<std::unique_ptr<FatFile>> FatVolume::OpenReplacement(
    const dos::PathComponents& path, std::optional<std::uint32_t> expectedSize) {
  if (path.empty() || path.back() == "." || path.back() == "..")
    return dos::DosError::kAccessDenied;
  auto located = Locate(path);
  if (!located) return located.error();
  if (!located->slot) {
    const auto name = EncodeName(located->name);
    if (!name) return dos::DosError::kInvalidName;
    // The slot is found now, so that a full directory is known before any
    // data is written; the entry is made only at the commit.
    auto slot = FreeSlot(located->directory);
    if (!slot) return slot.error();
    auto file = std::unique_ptr<FatFile>(
        new FatFile(*this, located->directory.cluster, *slot, 0, 0, {}, false));
    file->pending_ = FatFile::Pending{.oldFirst = 0, .newName = *name};
    return file;
  }
  const auto entry = located->directory.Slot(*located->slot);
  if ((Attributes(entry) & (kDirectory | kReadOnly)) != 0) {
    return dos::DosError::kAccessDenied;
  }
  const std::uint32_t oldFirst = FirstCluster(entry);
  if (expectedSize) {
    // Room for the new file only once the old one is gone: as DOS does,
    // the old file is emptied and the new one written in its place.
    const std::uint32_t clusterBytes = layout_.ClusterBytes();
    const std::uint64_t needed = (std::uint64_t{*expectedSize} + clusterBytes - 1) / clusterBytes;
    const std::uint64_t free = fat_.FreeClusters();
    const auto old = fat_.Chain(oldFirst);
    if (old && needed > free && needed <= free + old->size()) {
      auto file = Open(path, true);
      if (!file) return file.error();
      if (auto emptied = (*file)->Truncate(0); !emptied) return emptied.error();
      return file;
    }
  }
  auto file = std::unique_ptr<FatFile>(
      new FatFile(*this, located->directory.cluster, *located->slot, 0, 0, {}, false));
  file->pending_ = FatFile::Pending{.oldFirst = oldFirst, .newName = std::nullopt};
  return file;
}

dos::Status FatFile::Discard() {
  pending_.reset();
  volume_.fat_.Release(chain_);
  chain_.clear();
  first_ = 0;
  // Nothing points at the chain; where its clusters reached the FAT on the
  // medium, they are free there again.
  return volume_.FlushFat();
}

dos::Status FatFile::SwitchEntry() {
  auto directory = volume_.LoadDirectory(directory_);
  if (!directory) return directory.error();
  std::size_t slot = slot_;
  if (pending_->newName) {
    // The slot found at the start, unless an entry has taken it since.
    const bool taken = slot >= directory->slots || (KindOf(directory->Slot(slot)) != Kind::kEnd &&
                                                    KindOf(directory->Slot(slot)) != Kind::kFree);
    if (taken) {
      auto free = volume_.FreeSlot(*directory);
      if (!free) return free.error();
      slot = *free;
    }
    MakeEntry(directory->Slot(slot), *pending_->newName, kArchive, first_);
  } else {
    // The target must still be the file whose chain is to be freed.
    if (slot >= directory->slots || KindOf(directory->Slot(slot)) != Kind::kFile ||
        FirstCluster(directory->Slot(slot)) != pending_->oldFirst) {
      return dos::DosError::kAccessDenied;
    }
    SetFirstCluster(directory->Slot(slot), first_);
  }
  const auto entry = directory->Slot(slot);
  SetSize(entry, length_);
  if (stamp_) {
    SetWritten(entry, *stamp_);
  } else {
    StampWritten(entry);
  }
  slot_ = slot;
  return volume_.WriteSlots(*directory, {slot});
}

dos::Status FatFile::Commit(std::optional<dos::DosTimestamp> written) {
  if (closed_) return dos::DosError::kAccessDenied;
  stamp_ = written;
  if (!pending_) {
    // Written in place: the entry is stamped as the file is closed.
    changed_ = true;
    return Close();
  }
  closed_ = true;
  // The data and the new chain, in one step: no entry holds either yet, so
  // an interruption now leaves lost clusters at most.
  dos::Status switched = WriteOut();
  TrimChain();
  if (switched) switched = volume_.FlushFat(false);
  if (switched) switched = SwitchEntry();
  if (!switched) {
    (void)Discard();
    return switched;
  }
  const std::uint32_t oldFirst = pending_->oldFirst;
  pending_.reset();
  if (auto flushed = volume_.Flush(); !flushed) return flushed;
  // Nothing points at the old chain any more.
  if (auto released = volume_.ReleaseChain(oldFirst); !released) return released;
  return volume_.Flush();
}

dos::Result<bool> FatFile::ReadBackFromMedium(const std::function<bool(std::string_view)>& take) {
  if (closed_) return dos::DosError::kAccessDenied;
  if (auto written = WriteOut(); !written) return written.error();
  if (auto flushed = volume_.Flush(); !flushed) return flushed.error();
  const FatLayout& layout = volume_.layout_;
  const std::uint32_t clusterBytes = layout.ClusterBytes();
  std::vector<std::uint8_t> block;
  std::size_t index = 0;
  for (std::uint64_t position = 0; position < length_;) {
    if (index >= chain_.size()) return dos::DosError::kReadFault;  // a chain shorter than the file
    const std::uint64_t left = length_ - position;
    std::size_t run = 1;
    while (index + run < chain_.size() && chain_[index + run] == chain_[index + run - 1] + 1 &&
           std::uint64_t{run} * clusterBytes < std::min(left, kReadBackRequestBytes)) {
      ++run;
    }
    const std::uint64_t count = std::min<std::uint64_t>(left, std::uint64_t{run} * clusterBytes);
    // Whole sectors of the medium; a cluster is made of them.
    block.resize((count + kMediumSectorSize - 1) / kMediumSectorSize * kMediumSectorSize);
    const std::uint64_t first = volume_.ClusterSector(chain_[index]) * layout.MediumSectorsPer();
    if (auto read = volume_.medium_.ReadFromMedium(first, block); !read) return read.error();
    if (!take(std::string_view(reinterpret_cast<const char*>(block.data()), count))) return false;
    position += count;
    index += run;
  }
  return true;
}

}  // namespace updisk::fat
