// One drive of the DOS-compatible layer. A folder drive maps the drive to a
// host folder; a diskette image drive (FAT12/FAT16 image file) plugs in
// beside it through the same interface. Paths given to a drive are already
// resolved: canonical upper-case 8.3 components from the drive's root.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "system/dos_path.h"
#include "system/result.h"

namespace updisk::system {

struct DirEntry {
  std::string name;  // canonical 8.3 name, "." and ".." for a subdirectory's own entries
  bool directory = false;
  bool readOnly = false;
  bool hidden = false;
  bool system = false;
  bool volumeLabel = false;
  std::uint32_t size = 0;
};

enum class OpenMode {
  kReadWrite,  // opens for reading and writing, creating a missing file
  kRead,       // the file must exist
  kWrite,      // creates a missing file, empties an existing one
};

class DriveFile {
 public:
  virtual ~DriveFile() = default;
  // Reads up to buffer.size() bytes at the file position; 0 at the end.
  virtual Result<std::size_t> Read(std::span<char> buffer) = 0;
  virtual Status Write(std::string_view bytes) = 0;
  // Moves the file position; a position past the end is allowed, as on DOS.
  virtual Status Seek(std::uint32_t position) = 0;
  virtual Result<std::uint32_t> Length() = 0;
  // Flushes and closes; kDiskFull when the data did not fit.
  virtual Status Close() = 0;
  // True when the file was opened for reading only (a read-only file opened
  // read-write).
  virtual bool readOnly() const = 0;
  // The open host file behind it, where there is one (a folder drive's
  // file), so that bulk copies between host files can stay in the kernel.
  virtual std::optional<int> HostDescriptor() const { return std::nullopt; }
};

class Drive {
 public:
  virtual ~Drive() = default;

  // kNotReady without a diskette, kReadFault for an unreadable one,
  // kUnknownMedia for a medium of a kind it does not know.
  virtual Status CheckMedium() = 0;
  // The entries of a directory in the order the directory holds them
  // ("." and ".." first in a subdirectory). kPathNotFound for a missing
  // directory.
  virtual Result<std::vector<DirEntry>> List(const PathComponents& directory) = 0;
  // The entry a path names, kFileNotFound / kPathNotFound when there is none.
  virtual Result<DirEntry> Find(const PathComponents& path) = 0;
  virtual Result<std::unique_ptr<DriveFile>> Open(const PathComponents& path, OpenMode mode) = 0;
  virtual Status Remove(const PathComponents& path) = 0;
  virtual Status Rename(const PathComponents& from, const PathComponents& to) = 0;
  virtual Status MakeDirectory(const PathComponents& path) = 0;
  virtual Status RemoveDirectory(const PathComponents& path) = 0;
  // Free space in bytes, capped at 2147483647.
  virtual Result<std::uint32_t> FreeBytes() = 0;
  // Makes the drive an empty diskette.
  virtual Status Format() = 0;
  // The host folder behind a directory, where the drive has one (a folder
  // drive); external programs are started there.
  virtual std::optional<std::filesystem::path> HostFolder(const PathComponents& directory) = 0;
  // The host file behind an entry, where the drive has one; two paths with
  // the same host file (a link and what it leads to) name one file.
  virtual std::optional<std::filesystem::path> HostFile(const PathComponents&) {
    return std::nullopt;
  }
};

}  // namespace updisk::system
