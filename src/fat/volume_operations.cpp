// The operations of a FatVolume on paths; fat_volume.cpp holds the sectors,
// the FAT and the directories they work on.
#include <algorithm>

#include "fat/entry.h"
#include "fat/volume.h"

namespace updisk::fat {

namespace {

// An empty path stands for the root, which has no entry of its own to open, remove or rename. The
// empty test has to come first, since back() on an empty vector is undefined; callers also rely on
// it before they use path.end() - 1.
bool Bad(const dos::PathComponents& path) {
  return path.empty() || path.back() == "." || path.back() == "..";
}

bool IsDirectory(ConstEntry entry) {
  return (Attributes(entry) & kDirectory) != 0;
}

// Builds the blank-padded name field of a directory's own two entries: DotName(2) gives two dots
// followed by nine blanks.
std::array<std::uint8_t, 11> DotName(std::size_t dots) {
  std::array<std::uint8_t, 11> name;
  name.fill(' ');
  std::fill_n(name.begin(), dots, '.');
  return name;
}

}  // namespace

// Scans the slots in order and stops at the end mark, because what lies behind it is not part of
// the directory. Volume labels are returned along with files; slots of other kinds are skipped.
dos::Result<std::vector<dos::DirEntry>> FatVolume::List(const dos::PathComponents& directory) {
  auto found = Walk(directory);
  if (!found) return found.error();
  std::vector<dos::DirEntry> entries;
  for (std::size_t slot = 0; slot < found->slots; ++slot) {
    const Kind kind = KindOf(found->Slot(slot));
    if (kind == Kind::kEnd) break;
    if (kind == Kind::kFile || kind == Kind::kLabel) {
      entries.push_back(ToDirEntry(found->Slot(slot)));
    }
  }
  return entries;
}

// Splits the path into parent and last name: for A, B the directory A is resolved first and B is
// then sought in it. Seek answers in two layers, an error when the search itself failed and an
// empty optional when the name is absent.
dos::Result<dos::DirEntry> FatVolume::Find(const dos::PathComponents& path) {
  // The root is described by a made-up entry, since no slot on the disk holds one for it.
  if (path.empty()) return dos::DirEntry{.name = "", .directory = true};
  auto directory = FindDirectory(dos::PathComponents(path.begin(), path.end() - 1));
  if (!directory) return directory.error();
  auto found = Seek(*directory, path.back());
  if (!found) return found.error();
  if (!*found) return dos::DosError::kFileNotFound;
  return ToDirEntry((*found)->entry);
}

// The first label in the root, which is loaded as cluster 0. A volume without a label is a success
// with an empty optional, not an error.
dos::Result<std::optional<std::string>> FatVolume::VolumeLabel() {
  auto root = LoadDirectory(0);
  if (!root) return root.error();
  for (std::size_t slot = 0; slot < root->slots; ++slot) {
    const Kind kind = KindOf(root->Slot(slot));
    if (kind == Kind::kEnd) break;
    if (kind == Kind::kLabel) return std::optional(NameOf(root->Slot(slot)));
  }
  return std::optional<std::string>();
}

std::uint64_t FatVolume::FreeBytes() const {
  // The count is widened before multiplying, so the product is formed in 64 bits: 1,048,576 free
  // clusters of 4,096 bytes give 4,294,967,296, one more than 32 bits can hold.
  return std::uint64_t{fat_.FreeClusters()} * layout_.ClusterBytes();
}

// The cluster chain is read here and handed to the file, so a broken chain fails the open rather
// than a later read. The file also gets its directory's cluster and its slot number, which
// together identify its entry.
dos::Result<std::unique_ptr<FatFile>> FatVolume::Open(const dos::PathComponents& path,
                                                      bool forWriting) {
  if (Bad(path)) return dos::DosError::kAccessDenied;
  auto directory = FindDirectory(dos::PathComponents(path.begin(), path.end() - 1));
  if (!directory) return directory.error();
  auto found = Seek(*directory, path.back());
  if (!found) return found.error();
  if (!*found) return dos::DosError::kFileNotFound;
  const ConstEntry entry((*found)->entry);
  if (IsDirectory(entry)) return dos::DosError::kAccessDenied;
  // A read-only file can still be opened for reading.
  if (forWriting && (Attributes(entry) & kReadOnly) != 0) return dos::DosError::kAccessDenied;
  auto chain = fat_.Chain(FirstCluster(entry));
  if (!chain) return chain.error();
  return std::unique_ptr<FatFile>(new FatFile(*this, *directory, (*found)->slot,
                                              FirstCluster(entry), Size(entry), std::move(*chain),
                                              !forWriting));
}

dos::Result<std::unique_ptr<FatFile>> FatVolume::Create(const dos::PathComponents& path) {
  auto target = LocateTarget(path);
  if (!target) return target.error();
  auto slot = FreeSlot(target->directory);
  if (!slot) return slot.error();
  // The new entry has first cluster 0, meaning that no cluster is allocated yet; the FatFile below
  // starts to match, with size 0 and an empty chain.
  MakeEntry(target->directory.Slot(*slot), *EncodeName(target->name), kArchive, 0);
  if (auto written = WriteSlots(target->directory, {*slot}); !written) return written.error();
  return std::unique_ptr<FatFile>(
      new FatFile(*this, target->directory.cluster, *slot, 0, 0, {}, false));
}

dos::Status FatVolume::Remove(const dos::PathComponents& path) {
  if (Bad(path)) return dos::DosError::kAccessDenied;
  return RemoveFiles(dos::PathComponents(path.begin(), path.end() - 1), std::span(&path.back(), 1));
}

// Removes several names of one directory while loading that directory once. It stops at the first
// name that fails but still completes the names before it: for A, B, C with B missing, A is
// removed, C is not tried and the result is kFileNotFound.
dos::Status FatVolume::RemoveFiles(const dos::PathComponents& directory,
                                   std::span<const std::string> names) {
  if (names.empty()) return dos::Done{};
  auto found = Walk(directory);
  if (!found) return found.error();
  // Every entry is cleared in memory first; then each changed sector is
  // written once, in the directory's order, so a name's long-name parts
  // go before or with its entry.
  dos::Status cleared = dos::Done{};
  std::vector<std::size_t> slots;
  std::vector<std::uint32_t> chains;
  Located located{std::move(*found), std::nullopt, 0, ""};
  for (const std::string& name : names) {
    if (name == "." || name == "..") {
      cleared = dos::DosError::kAccessDenied;
      break;
    }
    const auto at = FindName(located.directory, name);
    if (!at) {
      cleared = dos::DosError::kFileNotFound;
      break;
    }
    // One Located serves all names; only its slot and the start of the long-name parts change, so
    // the marks pile up in the same loaded directory.
    located.slot = at->first;
    located.firstPart = at->second;
    const auto entry = located.directory.Slot(at->first);
    if (IsDirectory(entry) || (Attributes(entry) & kReadOnly) != 0) {
      cleared = dos::DosError::kAccessDenied;
      break;
    }
    chains.push_back(FirstCluster(entry));
    const auto marked = MarkCleared(located);
    slots.insert(slots.end(), marked.begin(), marked.end());
  }
  // No chain noted means the very first name failed, so nothing was marked and there is nothing to
  // write.
  if (chains.empty()) return cleared;
  // The slots were gathered in the order of the names: 20, 3, 4 becomes 3, 4, 20, which brings
  // slots of one sector together.
  std::sort(slots.begin(), slots.end());
  // A failure here returns before any chain is released, so an entry that may still be on the disk
  // keeps its clusters.
  if (auto written = WriteSlots(located.directory, slots); !written) return written;
  // What was cleared before a failure stays cleared, and its clusters free.
  // A damaged chain is left alone (lost clusters at most): freeing it could
  // free clusters of another file.
  for (const std::uint32_t first : chains) {
    if (auto chain = fat_.Chain(first)) fat_.Release(*chain);
  }
  if (auto flushed = FlushFat(); !flushed) return flushed;
  if (auto synced = Flush(); !synced) return synced;
  return cleared;
}

// Within one directory only the name changes, for directories too; between directories the entry
// is moved. The two cases are told apart by the directories' clusters, not by the spelling of the
// paths.
dos::Status FatVolume::Rename(const dos::PathComponents& from, const dos::PathComponents& to) {
  if (Bad(from)) return dos::DosError::kAccessDenied;
  auto source = Locate(from);
  if (!source) return source.error();
  if (!source->slot) return dos::DosError::kFileNotFound;
  auto target = LocateTarget(to);
  if (!target) return target.error();
  if (target->directory.cluster == source->directory.cluster) {
    return RenameInPlace(*source, target->name);
  }
  // A directory's ".." entry holds the cluster of its parent, and MoveEntry does not rewrite it,
  // so a moved directory would still point at the old parent.
  if (IsDirectory(source->directory.Slot(*source->slot))) return dos::DosError::kAccessDenied;
  return MoveEntry(*source, *target);
}

// The name must be one that EncodeName accepts, as its result is used unchecked. Attributes, first
// cluster and size stay as they are. With firstPart 4 and the entry in slot 6, slots 4 and 5 are
// marked deleted and 4, 5, 6 are written.
dos::Status FatVolume::RenameInPlace(Located& entry, const std::string& name) {
  // The long-name parts are dropped: they no longer belong to the name.
  std::vector<std::size_t> slots;
  for (std::size_t slot = entry.firstPart; slot < *entry.slot; ++slot) {
    entry.directory.Slot(slot)[0] = kDeleted;
    slots.push_back(slot);
  }
  const auto bytes = *EncodeName(name);
  std::copy(bytes.begin(), bytes.end(), entry.directory.Slot(*entry.slot).begin());
  slots.push_back(*entry.slot);
  if (auto written = WriteSlots(entry.directory, slots); !written) return written;
  return Flush();
}

dos::Status FatVolume::MoveEntry(Located& from, Located& to) {
  // The slot is secured before the source is touched, so a failure here leaves the file where it
  // was.
  auto slot = FreeSlot(to.directory);
  if (!slot) return slot.error();
  const auto source = from.directory.Slot(*from.slot);
  const auto target = to.directory.Slot(*slot);
  std::copy(source.begin(), source.end(), target.begin());
  const auto name = *EncodeName(to.name);
  std::copy(name.begin(), name.end(), target.begin());
  // The old entry goes first: between the two writes the file's clusters
  // are lost, never held by two entries.
  if (auto cleared = WriteSlots(from.directory, MarkCleared(from)); !cleared) return cleared;
  if (auto flushed = Flush(); !flushed) return flushed;
  if (auto written = WriteSlots(to.directory, {*slot}); !written) return written;
  return Flush();
}

// Puts the source file in the place of an existing target, which keeps its short name but takes
// the source's attributes, clusters and size. Without a target it is a plain Rename.
dos::Status FatVolume::Replace(const dos::PathComponents& from, const dos::PathComponents& to) {
  if (Bad(from) || Bad(to)) return dos::DosError::kAccessDenied;
  auto source = Locate(from);
  if (!source) return source.error();
  if (!source->slot) return dos::DosError::kFileNotFound;
  if (IsDirectory(source->directory.Slot(*source->slot))) return dos::DosError::kAccessDenied;
  auto target = Locate(to);
  if (!target) return target.error();
  if (!target->slot) return Rename(from, to);
  const bool sameDirectory = target->directory.cluster == source->directory.cluster;
  // Slot numbers repeat from one directory to the next, so they are compared only when the
  // directory is the same.
  if (sameDirectory && target->slot == source->slot) return dos::Done{};
  const auto old = target->directory.Slot(*target->slot);
  if (IsDirectory(old) || (Attributes(old) & kReadOnly) != 0) {
    return dos::DosError::kAccessDenied;
  }
  // Read now because old is a view into the target's slot, which is overwritten below.
  const std::uint32_t oldFirst = FirstCluster(old);
  // The entry is built in a copy, since the source's slot is marked deleted before the target's
  // slot is filled.
  std::array<std::uint8_t, kEntryBytes> entry;
  const auto sourceEntry = source->directory.Slot(*source->slot);
  std::copy(sourceEntry.begin(), sourceEntry.end(), entry.begin());
  std::copy(old.begin(), old.begin() + 11, entry.begin());
  // The source's entry is cleared before or with the write that puts the
  // file in the target's place: in one sector that is one write, else the
  // new clusters are lost in between, never held by two entries.
  std::vector<std::size_t> slots;
  // The marks go into the target's loaded directory because that is the one written below. The
  // source's slots are listed first and left unsorted: with the source in slot 40 and the target
  // in slot 3, sorting would put the new entry ahead of the clearing.
  if (sameDirectory) {
    for (std::size_t slot = source->firstPart; slot <= *source->slot; ++slot) {
      target->directory.Slot(slot)[0] = kDeleted;
      slots.push_back(slot);
    }
  } else if (auto cleared = WriteSlots(source->directory, MarkCleared(*source)); !cleared) {
    return cleared;
  } else if (auto flushed = Flush(); !flushed) {
    return flushed;
  }
  for (std::size_t slot = target->firstPart; slot < *target->slot; ++slot) {
    target->directory.Slot(slot)[0] = kDeleted;
    slots.push_back(slot);
  }
  std::copy(entry.begin(), entry.end(), target->directory.Slot(*target->slot).begin());
  slots.push_back(*target->slot);
  if (auto written = WriteSlots(target->directory, slots); !written) return written;
  // Equal first clusters mean that both files are empty, or that two entries of a damaged disk
  // share a chain; releasing it would then free the clusters of the file just put in place.
  if (oldFirst == FirstCluster(entry)) return Flush();
  return ReleaseChain(oldFirst);
}

dos::Status FatVolume::MakeDirectory(const dos::PathComponents& path) {
  auto target = LocateTarget(path);
  // A name already in use is reported as access denied here; other errors pass through unchanged.
  if (!target)
    return target.error() == dos::DosError::kFileExists ? dos::DosError::kAccessDenied
                                                        : target.error();
  auto slot = FreeSlot(target->directory);
  if (!slot) return slot.error();
  const std::uint32_t cluster = fat_.Allocate();
  if (cluster == 0) return dos::DosError::kDiskFull;
  // The first bytes of the new cluster: "." names the cluster itself and ".." the parent's. The
  // rest is zeroed, and a zero first byte in a slot marks the directory's end.
  std::array<std::uint8_t, 2 * kEntryBytes> head{};
  MakeEntry(Entry(head.data(), kEntryBytes), DotName(1), kDirectory, cluster);
  MakeEntry(Entry(head.data() + kEntryBytes, kEntryBytes), DotName(2), kDirectory,
            target->directory.cluster);
  // Its clusters first, then the FAT, then the entry that points at them.
  if (auto zeroed = WriteZeroCluster(cluster, head); !zeroed) {
    // The FAT has not been flushed since the allocation, so giving the cluster back in memory
    // undoes it.
    fat_.Release({cluster});
    return zeroed;
  }
  if (auto flushed = FlushFat(); !flushed) return flushed;
  MakeEntry(target->directory.Slot(*slot), *EncodeName(target->name), kDirectory, cluster);
  if (auto written = WriteSlots(target->directory, {*slot}); !written) return written;
  return Flush();
}

dos::Status FatVolume::SetReadOnly(const dos::PathComponents& path, bool readOnly) {
  if (Bad(path)) return dos::DosError::kAccessDenied;
  auto located = Locate(path);
  if (!located) return located.error();
  if (!located->slot) return dos::DosError::kFileNotFound;
  // The attribute byte follows the 11 name bytes. It is taken by reference, so the assignment
  // changes the loaded directory that WriteSlots then writes; the other attribute bits are kept.
  std::uint8_t& attributes = located->directory.Slot(*located->slot)[11];
  attributes = readOnly ? attributes | kReadOnly : attributes & ~kReadOnly;
  if (auto written = WriteSlots(located->directory, {*located->slot}); !written) return written;
  return Flush();
}

// Removes a directory only when it holds nothing but "." and ".."; a label inside counts as
// content, while deleted slots do not. A missing name and a plain file both give kPathNotFound.
dos::Status FatVolume::RemoveDirectory(const dos::PathComponents& path) {
  if (Bad(path)) return dos::DosError::kAccessDenied;
  auto located = Locate(path);
  if (!located) return located.error();
  if (!located->slot) return dos::DosError::kPathNotFound;
  const auto entry = located->directory.Slot(*located->slot);
  if (!IsDirectory(entry)) return dos::DosError::kPathNotFound;
  const std::uint32_t first = FirstCluster(entry);
  if (first == 0) return dos::DosError::kAccessDenied;  // a damaged entry naming the root
  auto inside = LoadDirectory(first);
  if (!inside) return inside.error();
  for (std::size_t slot = 0; slot < inside->slots; ++slot) {
    const Kind kind = KindOf(inside->Slot(slot));
    if (kind == Kind::kEnd) break;
    if (kind == Kind::kFile || kind == Kind::kLabel) {
      const std::string name = NameOf(inside->Slot(slot));
      if (name != "." && name != "..") return dos::DosError::kAccessDenied;
    }
  }
  // The entry goes before its clusters are released, so that no entry on the disk points at free
  // clusters.
  if (auto written = WriteSlots(located->directory, MarkCleared(*located)); !written)
    return written;
  return ReleaseChain(first);
}

}  // namespace updisk::fat
