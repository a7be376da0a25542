/*
 * Reads, writes, resizes and closes one open file on a FAT volume. Reads and writes go through
 * Transfer, which maps file offsets to clusters by chain_. Write collects adjoining data in
 * unwritten_, and Read, Truncate and Close send it out with WriteOut before they rely on the
 * medium. The directory entry is not touched by Write: Truncate and Close bring it up to date, so
 * a changed file needs Close to be complete.
 */
#include <utility>

#include "fat/entry.h"
#include "fat/volume.h"

namespace updisk::fat {

// `first` and `chain` have to agree, as Grow sets first_ only when the chain is empty. The volume
// is held by reference and used again by the destructor, so it must outlive the file.
FatFile::FatFile(FatVolume& volume, std::uint32_t directory, std::size_t slot, std::uint32_t first,
                 std::uint32_t length, std::vector<std::uint32_t> chain, bool readOnly)
    : volume_(volume),
      directory_(directory),
      slot_(slot),
      first_(first),
      length_(length),
      chain_(std::move(chain)),
      readOnly_(readOnly) {}

// The status is dropped here. A caller that needs to know whether the data arrived calls Close
// itself; the second call then does nothing.
FatFile::~FatFile() {
  (void)Close();
}

namespace {

// The most data a file keeps unwritten: its writes go to the medium in
// runs of up to this much (a diskette's file in one).
constexpr std::size_t kUnwrittenLimit = 2 * 1024 * 1024;

}  // namespace

// With 512-byte clusters and the chain 5, 6, 7, 9, a transfer of 2000 bytes at offset 100 first
// moves 3 * 512 - 100 = 1436 bytes from clusters 5 to 7, then the other 564 from cluster 9.
dos::Status FatFile::Transfer(std::uint32_t offset, std::span<std::uint8_t> bytes, bool write) {
  const FatLayout& layout = volume_.layout_;
  const std::uint32_t clusterBytes = layout.ClusterBytes();
  std::uint64_t position = offset;
  while (!bytes.empty()) {
    const std::size_t index = position / clusterBytes;
    const std::uint32_t within = position % clusterBytes;
    if (index >= chain_.size()) return dos::DosError::kReadFault;  // a chain shorter than the file
    // Clusters that follow each other on the medium go in one transfer.
    std::size_t run = 1;
    while (index + run < chain_.size() && chain_[index + run] == chain_[index + run - 1] + 1 &&
           run * clusterBytes - within < bytes.size()) {
      ++run;
    }
    const std::size_t count = std::min<std::size_t>(bytes.size(), run * clusterBytes - within);
    const std::uint64_t sector =
        volume_.ClusterSector(chain_[index]) + within / layout.bytesPerSector;
    const std::uint32_t inSector = within % layout.bytesPerSector;
    const auto part = bytes.first(count);
    // What follows the file's end in its last sector is no data of it.
    const bool toTheEnd = position + count >= length_;
    if (auto done = write ? volume_.WriteBytes(sector, inSector, part, toTheEnd)
                          : volume_.ReadBytes(sector, inSector, part);
        !done) {
      return done;
    }
    position += count;
    bytes = bytes.subspan(count);
  }
  return dos::Done{};
}

// One offset is enough for the whole buffer because Write only ever appends bytes that follow on
// from it.
dos::Status FatFile::WriteOut() {
  if (unwritten_.empty()) return dos::Done{};
  std::vector<std::uint8_t> bytes = std::exchange(unwritten_, {});
  return Transfer(unwrittenAt_, bytes, true);
}

dos::Result<std::size_t> FatFile::Read(std::uint32_t offset, std::span<char> buffer) {
  // Bytes still in the buffer are not on the medium yet, and Transfer would read what was there
  // before them.
  if (auto written = WriteOut(); !written) return written.error();
  if (offset >= length_) return std::size_t{0};
  // Cut at the file's end: 512 bytes asked for at offset 900 of a 1000-byte file give 100.
  const std::size_t count = std::min<std::size_t>(buffer.size(), length_ - offset);
  auto bytes = std::span(reinterpret_cast<std::uint8_t*>(buffer.data()), count);
  if (auto read = Transfer(offset, bytes, false); !read) return read.error();
  return count;
}

// Rounds up to whole clusters: with 1024-byte clusters an end of 2500 needs 3. When the disk fills
// up, the clusters gained so far stay in the chain, and Write uses them.
dos::Status FatFile::Grow(std::uint32_t end) {
  const std::uint32_t clusterBytes = volume_.layout_.ClusterBytes();
  const std::size_t needed = (std::uint64_t{end} + clusterBytes - 1) / clusterBytes;
  while (chain_.size() < needed) {
    const std::uint32_t cluster = volume_.fat_.Allocate();
    if (cluster == 0) return dos::DosError::kDiskFull;
    if (chain_.empty()) {
      first_ = cluster;
    } else {
      volume_.fat_.Set(chain_.back(), cluster);
    }
    chain_.push_back(cluster);
  }
  return dos::Done{};
}

dos::Status FatFile::Write(std::uint32_t offset, std::string_view bytes) {
  if (readOnly_) return dos::DosError::kAccessDenied;
  // A write past the end fills the gap with zeros, so old contents of the clusters never show as
  // file data. Each inner call starts at length_ and so does not come back into this branch. A gap
  // of 70000 bytes takes two calls, of 65536 and 4464.
  if (offset > length_) {
    const std::string zeros(std::min<std::uint32_t>(offset - length_, 65536), '\0');
    while (length_ < offset) {
      const std::size_t count = std::min<std::size_t>(zeros.size(), offset - length_);
      if (auto filled = Write(length_, std::string_view(zeros).substr(0, count)); !filled) {
        return filled;
      }
    }
  }
  const std::uint64_t wanted = std::uint64_t{offset} + bytes.size();
  // The size field of an entry has 32 bits, so the end is capped there; the last line then reports
  // kDiskFull because `fits` falls short of `wanted`.
  const std::uint32_t end = static_cast<std::uint32_t>(std::min<std::uint64_t>(wanted, UINT32_MAX));
  const dos::Status grown = Grow(end);
  // When the disk is full, what fits is written.
  const std::uint64_t room = std::uint64_t{chain_.size()} * volume_.layout_.ClusterBytes();
  // Say 1000 bytes go to offset 1500 and only two 1024-byte clusters can be had: `fits` is 2048,
  // 548 bytes are kept, and kDiskFull is returned.
  const std::uint32_t fits = static_cast<std::uint32_t>(std::min<std::uint64_t>(end, room));
  if (fits > offset) {
    changed_ = true;
    // Kept, to go to the medium with the writes that follow it on.
    const bool follows = offset == unwrittenAt_ + unwritten_.size();
    // A write that jumps elsewhere or overlaps the buffer sends the buffer out first, so the later
    // bytes land on top of the earlier ones.
    if (!unwritten_.empty() && (!follows || unwritten_.size() + bytes.size() > kUnwrittenLimit)) {
      if (auto written = WriteOut(); !written) return written;
    }
    if (unwritten_.empty()) unwrittenAt_ = offset;
    const auto* from = reinterpret_cast<const std::uint8_t*>(bytes.data());
    unwritten_.insert(unwritten_.end(), from, from + (fits - offset));
    length_ = std::max(length_, fits);
  }
  if (!grown) return grown;
  return fits == wanted ? dos::Status(dos::Done{}) : dos::Status(dos::DosError::kDiskFull);
}

dos::Status FatFile::Truncate(std::uint32_t length) {
  if (readOnly_) return dos::DosError::kAccessDenied;
  if (auto written = WriteOut(); !written) return written;
  // Lengthening is left to Write, whose gap filling adds the zeros although no bytes are passed.
  if (length >= length_) return length == length_ ? dos::Status(dos::Done{}) : Write(length, "");
  const std::uint32_t clusterBytes = volume_.layout_.ClusterBytes();
  const std::size_t keep = (std::uint64_t{length} + clusterBytes - 1) / clusterBytes;
  const std::vector<std::uint32_t> tail(chain_.begin() + static_cast<std::ptrdiff_t>(keep),
                                        chain_.end());
  chain_.resize(keep);
  length_ = length;
  // An empty file owns no cluster, and its entry says so with 0.
  if (keep == 0) first_ = 0;
  // The entry first: the clusters cut off are then lost at most.
  if (auto written = WriteEntry(); !written) return written;
  // The last cluster kept must end the chain, or it would still lead into the clusters released
  // next.
  if (keep > 0) volume_.fat_.Set(chain_.back(), volume_.fat_.EndMark());
  volume_.fat_.Release(tail);
  changed_ = true;
  return volume_.FlushFat();
}

// Loads the directory afresh and changes only this file's slot. A time set in stamp_ wins over the
// present moment.
dos::Status FatFile::WriteEntry() {
  auto directory = volume_.LoadDirectory(directory_);
  if (!directory) return directory.error();
  if (slot_ >= directory->slots) return dos::DosError::kReadFault;
  const auto entry = directory->Slot(slot_);
  SetFirstCluster(entry, first_);
  SetSize(entry, length_);
  if (stamp_) {
    SetWritten(entry, *stamp_);
  } else {
    StampWritten(entry);
  }
  return volume_.WriteSlots(*directory, {slot_});
}

// The chain can be longer than the data needs: it may have been so when opened, or Write may have
// grown it and then failed to send out the buffer.
void FatFile::TrimChain() {
  const std::uint32_t clusterBytes = volume_.layout_.ClusterBytes();
  const std::size_t keep = (std::uint64_t{length_} + clusterBytes - 1) / clusterBytes;
  if (chain_.size() > keep) {
    volume_.fat_.Release(std::vector<std::uint32_t>(
        chain_.begin() + static_cast<std::ptrdiff_t>(keep), chain_.end()));
    chain_.resize(keep);
    if (keep == 0) {
      first_ = 0;
    } else {
      volume_.fat_.Set(chain_.back(), volume_.fat_.EndMark());
    }
  }
}

dos::Status FatFile::Close() {
  if (closed_) return dos::Done{};
  // Set before any work, so that the destructor does not repeat a Close that failed.
  closed_ = true;
  if (pending_) {
    unwritten_.clear();
    return Discard();
  }
  if (!changed_) return dos::Done{};
  if (auto written = WriteOut(); !written) return written;
  // Comes before the FAT is flushed, so that the same flush carries the released clusters.
  TrimChain();
  // The data is on the medium; now the FAT, then the entry pointing at it.
  if (auto flushed = volume_.FlushFat(); !flushed) return flushed;
  if (auto written = WriteEntry(); !written) return written;
  return volume_.Flush();
}

}  // namespace updisk::fat
