// A drive as the program and the commands use it: the DOS rules over the
// storage primitives of a Drive. Every operation checks, in this order and
// stopping at the first that fails:
//   1. a readable medium in the drive (kNotReady, kReadFault, kUnknownMedia);
//   2. a valid name where one is made (kInvalidName: wild cards, an empty
//      or cut name) and a path that names something (the root is no file:
//      kAccessDenied);
//   3. the parent directory is there (kPathNotFound);
//   4. the target exists (kFileNotFound), or is free where one is made;
//   5. directory or file as the operation wants it;
//   6. read-only (kAccessDenied);
// and only then calls the drive. A DOS device name (CON, NUL, LPT1, ...)
// names no entry on any drive: an entry of that name is neither listed nor
// found (kFileNotFound; kPathNotFound for a directory on the way to a
// name), and none is made (kAccessDenied). Free space is capped at
// 2147483647 bytes.
#pragma once

#include <cstdint>
#include <memory>

#include "dos/drive.h"

namespace updisk::dos {

// The most free space DOS shows, whatever the drive below reports: the one
// cap of every kind of drive.
inline constexpr std::uint32_t kMaxFreeBytes = 2147483647;

// Whether an existing entry may be made anew under its name (emptied,
// written over, replaced): DOS's create refuses a directory and a
// read-only, hidden or system file with "Access denied", though its open
// reads a hidden or system file by name like any other.
inline bool MayBeCreatedOver(const DirEntry& entry) {
  return !entry.directory && !entry.readOnly && !entry.hidden && !entry.system;
}

// What a lookup of a directory means to DOS: a missing name, or a file
// where a directory must be, is kPathNotFound.
Status AsDirectory(const Result<DirEntry>& found);

class DosDrive {
 public:
  explicit DosDrive(std::unique_ptr<Drive> storage);

  Drive& storage() { return *storage_; }

  Status CheckMedium();
  // True once CheckMedium has found the drive not ready in this process (no
  // folder, image or diskette behind it), for the program to say why as it
  // ends.
  bool metNotReady() const { return metNotReady_; }
  void MediumMayHaveChanged();
  void BeginCommand();
  void EndCommand();

  // The entries of a directory, "." and ".." first in a subdirectory.
  // kPathNotFound when it is missing or a file.
  Result<std::vector<DirEntry>> List(const PathComponents& directory);
  // The ordinary files of a directory whose names match `pattern` ("*"
  // and "?" as wild cards), in the order the directory holds them.
  Result<std::vector<DirEntry>> OrdinaryFiles(const PathComponents& directory,
                                              std::string_view pattern);
  // The entry a path names; the root is a directory with an empty name.
  Result<DirEntry> Find(const PathComponents& path);
  // That `directory` is one: kPathNotFound when the name is missing or names
  // a file, as DOS says of every directory on the way to a name.
  Status FindDirectory(const PathComponents& directory);
  // kRead: the file must exist; kReadWrite creates a missing file, and a
  // read-only one opens for reading only; kWrite creates a missing file or
  // empties an existing one (kAccessDenied unless MayBeCreatedOver). A
  // directory is kAccessDenied.
  Result<std::unique_ptr<DriveFile>> Open(const PathComponents& path, OpenMode mode);
  // Starts writing a file that takes the place of `path` in one step when
  // it is committed (see Replacement); a missing file is made then.
  // kAccessDenied unless an existing `path` MayBeCreatedOver.
  Result<std::unique_ptr<Replacement>> OpenReplacement(const PathComponents& path,
                                                       std::optional<std::uint32_t> expectedSize);
  // Removes an ordinary file: kAccessDenied for a directory or a read-only
  // file.
  Status Remove(const PathComponents& path);
  // Removes files of one directory in the order given, as Remove would one
  // after the other: the first that may not go or fails stops it there
  // with its error, and the files before it stay removed. The directory is
  // read once for all of them.
  Status RemoveFiles(const PathComponents& directory, std::span<const std::string> names);
  // kFileExists when the new name is taken.
  Status Rename(const PathComponents& from, const PathComponents& to);
  // Puts the file `from` in the place of `to` in one step (see
  // Drive::Replace): kAccessDenied when `to` exists and not
  // MayBeCreatedOver.
  Status Replace(const PathComponents& from, const PathComponents& to);
  // kAccessDenied when the name is taken.
  Status MakeDirectory(const PathComponents& path);
  // kPathNotFound when it is no directory, kAccessDenied when not empty.
  Status RemoveDirectory(const PathComponents& path);
  Result<std::uint32_t> FreeBytes();
  // The lost clusters' bytes (Drive::LostBytes), and freeing them.
  Result<std::uint64_t> LostBytes();
  Result<std::uint64_t> FreeLostClusters();
  Status Format(const FormatOptions& options = {});

  std::optional<std::filesystem::path> HostFolder(const PathComponents& directory);
  bool IsSlowMedium() { return storage_->IsSlowMedium(); }
  // Whether `path` here and `otherPath` on `other` name one file.
  bool SameFile(const PathComponents& path, DosDrive& other, const PathComponents& otherPath);

 private:
  // Steps 1 to 3 for a path whose last component is to be made.
  Status CheckNewName(const PathComponents& path);
  // Steps 1 and 3 and the root check for a path naming an existing entry.
  Result<DirEntry> FindExisting(const PathComponents& path);
  Status CheckParent(const PathComponents& path);
  // Steps 1 to 3 for giving the entry `from` the name `to`.
  Status CheckMove(const PathComponents& from, const PathComponents& to);

  std::unique_ptr<Drive> storage_;
  bool metNotReady_ = false;
};

}  // namespace updisk::dos
