// Our FAT12/FAT16 file system over a Medium. Paths are canonical 8.3
// components from the root, as drives get them. Searches skip deleted
// entries, long-name parts and the volume label; directories are listed in
// the order the medium holds them.
//
// Writes go in a safe order, so that a medium taken out at any moment holds
// a file system that a checker finds clean, with lost clusters at most:
// new data first, then the FAT (every copy), then the directory entry that
// points at it; an entry is cleared before the clusters it held are freed.
// A file's FAT and entry are written when it is closed; a replacement's
// data and its new chain, which no entry holds yet, make one step. The
// medium is flushed between these steps, so that a device that caches writes keeps
// their order, and after the last; a flush with nothing written since the
// last one is left out. The FAT is read once, when the volume is mounted,
// and each directory sector once while it stays mounted (kept as written
// since): a volume must be mounted afresh whenever the medium may have
// changed.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dos/drive.h"
#include "fat/layout.h"
#include "fat/medium.h"
#include "fat/table.h"

namespace updisk::fat {

class FatVolume;

// A directory read whole from the medium, with the logical sectors it came
// from, so that changed entries go back where they were.
struct Directory {
  std::uint32_t cluster = 0;  // 0: the root directory
  std::vector<std::uint64_t> sectors;
  std::vector<std::uint8_t> bytes;
  std::size_t slots = 0;

  std::span<std::uint8_t, 32> Slot(std::size_t slot) {
    return std::span<std::uint8_t, 32>(bytes.data() + slot * 32, 32);
  }
};

// Where a path's last component is, or would be.
struct Located {
  Directory directory;
  std::optional<std::size_t> slot;  // the entry, when the name is there
  std::size_t firstPart = 0;        // the first of its long-name parts (== slot without)
  std::string name;                 // the last component
};

// The entry of a name in a directory and the first of the long-name parts
// just before it: files and subdirectories only, so deleted entries,
// long-name parts and the volume label are never found.
std::optional<std::pair<std::size_t, std::size_t>> FindName(Directory& directory,
                                                            std::string_view name);

// An open file of a FatVolume. Reads and writes go at a given offset.
class FatFile {
 public:
  ~FatFile();
  FatFile(const FatFile&) = delete;
  FatFile& operator=(const FatFile&) = delete;

  std::uint32_t length() const { return length_; }
  bool readOnly() const { return readOnly_; }
  // Up to buffer.size() bytes at `offset`; 0 at or past the end.
  // kReadFault when the file's clusters cannot be read.
  dos::Result<std::size_t> Read(std::uint32_t offset, std::span<char> buffer);
  // Writes at `offset`, filling any gap past the end with zeros. When the
  // disk fills up, writes what fits and returns kDiskFull. kAccessDenied
  // for a read-only file. Data that follows on from the write before is
  // kept and goes to the medium with it in one run, before the file is
  // read, cut, closed or committed; a failure to write it is reported
  // there.
  dos::Status Write(std::uint32_t offset, std::string_view bytes);
  // Cuts the file to `length` bytes or extends it with zeros.
  dos::Status Truncate(std::uint32_t length);
  // Writes the FAT and the directory entry and flushes the medium. Also
  // done, errors ignored, when the file is destroyed unclosed. A
  // replacement not committed is discarded instead.
  dos::Status Close();
  // Puts a replacement in its target's place (see OpenReplacement),
  // stamped `written` (now without one), and closes it.
  dos::Status Commit(std::optional<dos::DosTimestamp> written);
  // Flushes the medium and reads the file back from the medium itself (see
  // Replacement::ReadBackFromMedium), clusters that follow each other on
  // the medium in one read.
  dos::Result<bool> ReadBackFromMedium(const std::function<bool(std::string_view)>& take);

 private:
  friend class FatVolume;

  FatFile(FatVolume& volume, std::uint32_t directory, std::size_t slot, std::uint32_t first,
          std::uint32_t length, std::vector<std::uint32_t> chain, bool readOnly);
  dos::Status Transfer(std::uint32_t offset, std::span<std::uint8_t> bytes, bool write);
  // Writes the data kept unwritten.
  dos::Status WriteOut();
  dos::Status Grow(std::uint32_t end);
  dos::Status WriteEntry();
  // Gives back the clusters taken beyond the end (a write that failed half
  // way) in memory.
  void TrimChain();
  // Frees a replacement's chain, which no entry holds.
  dos::Status Discard();
  // Switches the target's entry to the new chain in one sector write.
  dos::Status SwitchEntry();

  FatVolume& volume_;
  std::uint32_t directory_;  // first cluster of the directory holding it, 0 for the root
  std::size_t slot_;         // its entry there
  std::uint32_t first_;
  std::uint32_t length_;
  std::vector<std::uint32_t> chain_;
  bool readOnly_;
  bool changed_ = false;
  bool closed_ = false;
  // A replacement whose data goes to clusters that no entry holds until it
  // is committed: the chain the target held (0 for none), and for a new
  // file the name its entry gets then.
  struct Pending {
    std::uint32_t oldFirst = 0;
    std::optional<std::array<std::uint8_t, 11>> newName;
  };
  std::optional<Pending> pending_;
  std::optional<dos::DosTimestamp> stamp_;  // the last write's time Close gives the entry
  // Data written to the file and not yet to the medium, from unwrittenAt_.
  std::uint32_t unwrittenAt_ = 0;
  std::vector<std::uint8_t> unwritten_;
};

class FatVolume {
 public:
  // Reads the boot sector and the FAT. kReadFault for a medium that holds
  // no FAT file system (unformatted, damaged), kUnknownMedia for one of a
  // kind we do not know, kNotReady for an empty medium.
  static dos::Result<std::unique_ptr<FatVolume>> Mount(Medium& medium);

  const FatLayout& layout() const { return layout_; }

  // Every entry of a directory in medium order: "." and ".." first in a
  // subdirectory, hidden and system files flagged, the volume label flagged
  // as such. kPathNotFound for a missing directory.
  dos::Result<std::vector<dos::DirEntry>> List(const dos::PathComponents& directory);
  // The entry a path names (never the volume label); the root is a
  // directory with an empty name. kFileNotFound / kPathNotFound.
  dos::Result<dos::DirEntry> Find(const dos::PathComponents& path);
  // The volume label of the root directory, if it has one.
  dos::Result<std::optional<std::string>> VolumeLabel();
  // Free space: sectors per cluster times bytes per sector times free
  // clusters (what DOS shows of it is capped above the drive).
  std::uint64_t FreeBytes() const;

  // Opens an existing file (kAccessDenied for a directory). `forWriting`
  // on a read-only file gives kAccessDenied.
  dos::Result<std::unique_ptr<FatFile>> Open(const dos::PathComponents& path, bool forWriting);
  // Creates an empty file (kFileExists when the name is taken, kCannotMake
  // when the directory has no room for another entry).
  dos::Result<std::unique_ptr<FatFile>> Create(const dos::PathComponents& path);
  // Starts writing a file that takes the place of `path` when committed.
  // The data goes to free clusters that no entry holds; Commit writes the
  // FAT, switches the existing entry (first cluster, size, date and time)
  // in one sector write and then frees the old chain, so an interruption
  // leaves the old or the new file and lost clusters at most. A new file
  // gets its entry at the commit too, but its slot is found (kCannotMake)
  // before anything is written. When `expectedSize` fits only once the old
  // chain is gone, the old file is emptied and written in place.
  dos::Result<std::unique_ptr<FatFile>> OpenReplacement(const dos::PathComponents& path,
                                                        std::optional<std::uint32_t> expectedSize);
  // Deletes a file; kAccessDenied for a read-only file or a directory.
  dos::Status Remove(const dos::PathComponents& path);
  // Deletes files of one directory in the order given, as Remove would one
  // after the other, and stops at the first that fails; the FAT is written
  // and the medium flushed once, for all of them.
  dos::Status RemoveFiles(const dos::PathComponents& directory, std::span<const std::string> names);
  // Gives an entry a new name, in its directory or another one (a
  // subdirectory only within its directory). kFileExists when `to` exists.
  dos::Status Rename(const dos::PathComponents& from, const dos::PathComponents& to);
  // Puts the file `from` in the place of the file `to` in one write of
  // `to`'s directory entry, then frees what `to` held. Without `to`, a
  // rename. kAccessDenied when `to` is read-only or a directory.
  dos::Status Replace(const dos::PathComponents& from, const dos::PathComponents& to);
  dos::Status MakeDirectory(const dos::PathComponents& path);
  // Sets or clears an entry's read-only attribute.
  dos::Status SetReadOnly(const dos::PathComponents& path, bool readOnly);
  // kAccessDenied unless the directory is empty.
  dos::Status RemoveDirectory(const dos::PathComponents& path);
  // The bytes of the lost clusters (fat/consistency.h: FindLostClusters),
  // and freeing them: those the FAT still holds are freed, the FAT written
  // and flushed. Returns the bytes freed.
  dos::Result<std::uint64_t> LostBytes();
  dos::Result<std::uint64_t> FreeLostClusters();
  // Makes what was written durable on the medium; nothing to do when
  // nothing was written since the last flush.
  dos::Status Flush();

 private:
  friend class FatFile;

  FatVolume(Medium& medium, FatLayout layout, FatTable fat);

  dos::Status ReadSectors(std::uint64_t sector, std::span<std::uint8_t> bytes);
  dos::Status WriteSectors(std::uint64_t sector, std::span<const std::uint8_t> bytes);
  // Bytes at an offset within a run of sectors, whole sectors or not.
  dos::Status ReadBytes(std::uint64_t sector, std::uint32_t offset, std::span<std::uint8_t> bytes);
  // `zeroTail`: what follows the bytes in their last sector is no data,
  // and is written as zeros without being read.
  dos::Status WriteBytes(std::uint64_t sector, std::uint32_t offset,
                         std::span<const std::uint8_t> bytes, bool zeroTail = false);
  std::uint64_t ClusterSector(std::uint32_t cluster) const;
  dos::Status WriteZeroCluster(std::uint32_t cluster, std::span<const std::uint8_t> head = {});
  // Writes the changed FAT sectors (every copy) and flushes. First the
  // medium is flushed, so that what was written before reaches it before
  // the FAT does, unless `afterEarlierWrites` is false: data in clusters
  // that no entry holds, which may arrive before or after the chain that
  // links them (lost clusters either way).
  dos::Status FlushFat(bool afterEarlierWrites = true);

  dos::Result<Directory> LoadDirectory(std::uint32_t cluster);
  dos::Status WriteSlots(const Directory& directory, const std::vector<std::size_t>& slots);
  // `count` directory sectors from `sector`, read from the medium the
  // first time only.
  dos::Status ReadDirectorySectors(std::uint64_t sector, std::size_t count,
                                   std::span<std::uint8_t> bytes);
  // An entry found where it lies, with its slot in its directory.
  struct Sought {
    std::array<std::uint8_t, 32> entry{};
    std::size_t slot = 0;
  };
  // The entry of a name in the directory that starts at `cluster` (0: the
  // root), searched in the directory sectors kept, up to the entry or the
  // end mark: a lookup reads no more of its directory than it needs.
  dos::Result<std::optional<Sought>> Seek(std::uint32_t cluster, std::string_view name);
  // The first cluster of a directory (0: the root); kPathNotFound.
  dos::Result<std::uint32_t> FindDirectory(const dos::PathComponents& directory);
  dos::Result<Directory> Walk(const dos::PathComponents& directory);
  dos::Result<Located> Locate(const dos::PathComponents& path);
  dos::Result<std::size_t> FreeSlot(Directory& directory);
  // Where a new entry of that name goes; kFileExists when the name is
  // taken, kInvalidName when it is no 8.3 name.
  dos::Result<Located> LocateTarget(const dos::PathComponents& path);
  // Marks an entry and its long-name parts deleted (in memory); the slots
  // to write, in the order to write them.
  std::vector<std::size_t> MarkCleared(Located& located);
  // Frees a chain once nothing points at it, writes the FAT, flushes.
  dos::Status ReleaseChain(std::uint32_t first);
  dos::Status MoveEntry(Located& from, Located& to);
  dos::Status RenameInPlace(Located& entry, const std::string& name);

  Medium& medium_;
  FatLayout layout_;
  FatTable fat_;
  bool unflushed_ = false;  // written since the last flush
  // The directory sectors read so far, by logical sector, as the medium
  // holds them.
  std::map<std::uint64_t, std::vector<std::uint8_t>> directorySectors_;
};

}  // namespace updisk::fat
