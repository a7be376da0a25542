// An in-memory drive for tests: files, subdirectories, hidden and system
// files, a volume label, read-only files, a drive without a diskette or with
// an unreadable one, a free-space figure and a disk that fills up. It holds
// storage only; the DOS rules come from the DosDrive above it. Paths in
// the set-up calls are written as DOS paths from the root ("APP\X.TXT").
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/drive.h"
#include "system/drive_table.h"

namespace updisk::testing {

struct FileAttributes {
  bool readOnly = false;
  bool hidden = false;
  bool system = false;
};

class MemoryDrive : public dos::Drive {
 public:
  MemoryDrive();
  ~MemoryDrive() override;

  // Set-up. Missing parent directories are made on the way.
  void AddFile(std::string_view path, std::string contents = {}, FileAttributes attributes = {});
  void AddDirectory(std::string_view path);
  void SetVolumeLabel(std::string label);
  void SetReadOnly(std::string_view path, bool readOnly);
  // kNone for a ready diskette; kNotReady, kReadFault, kUnknownMedia, ...
  void SetMedium(dos::DosError condition) { medium_ = condition; }
  void SetFreeBytes(std::uint64_t bytes) { freeBytes_ = bytes; }
  // Writes beyond this many further bytes fail with kDiskFull.
  void SetSpaceLeft(std::size_t bytes) { spaceLeft_ = bytes; }
  // The next removal of this path fails with `error`.
  void FailRemove(std::string_view path, dos::DosError error);

  // Inspection.
  bool Exists(std::string_view path) const;
  std::string Contents(std::string_view path) const;
  // The names in a directory in their order, "." and ".." not included.
  std::vector<std::string> Names(std::string_view directory = "") const;
  int formatCount() const { return formatCount_; }

  const dos::FormatOptions& lastFormat() const { return lastFormat_; }
  int mediumChangeNotices() const { return mediumChangeNotices_; }

  dos::Status CheckMedium() override;
  void MediumMayHaveChanged() override { ++mediumChangeNotices_; }
  dos::Result<dos::DirEntry> Find(const dos::PathComponents& path) override;
  dos::Result<std::vector<dos::DirEntry>> List(const dos::PathComponents& directory) override;
  dos::Result<std::unique_ptr<dos::DriveFile>> Open(const dos::PathComponents& path,
                                                    dos::OpenMode mode) override;
  dos::Result<std::unique_ptr<dos::DriveFile>> Create(const dos::PathComponents& path) override;
  dos::Result<std::unique_ptr<dos::Replacement>> OpenReplacement(
      const dos::PathComponents& path, std::optional<std::uint32_t> expectedSize) override;
  dos::Status Remove(const dos::PathComponents& path) override;
  dos::Status Rename(const dos::PathComponents& from, const dos::PathComponents& to) override;
  dos::Status Replace(const dos::PathComponents& from, const dos::PathComponents& to) override;
  dos::Status MakeDirectory(const dos::PathComponents& path) override;
  dos::Status RemoveDirectory(const dos::PathComponents& path) override;
  dos::Result<std::uint64_t> FreeBytes() override;
  dos::Status Format(const dos::FormatOptions& options) override;

  struct Node {
    dos::DirEntry entry;
    std::string contents;
    std::vector<std::shared_ptr<Node>> children;
  };

 private:
  friend class MemoryFile;
  friend class MemoryReplacement;
  // Puts a replacement's node in the place of `path`'s.
  dos::Status PutInPlace(const dos::PathComponents& path, std::shared_ptr<Node> node);
  Node* Directory(const dos::PathComponents& directory) const;
  std::shared_ptr<Node> Child(const Node& directory, const std::string& name) const;
  std::shared_ptr<Node> Lookup(std::string_view path) const;
  Node& MakeParents(const dos::PathComponents& directory);
  // The directory holding a path's last component and the entry there.
  struct Place {
    Node* parent = nullptr;
    std::shared_ptr<Node> node;
  };
  Place Locate(const dos::PathComponents& path) const;

  std::shared_ptr<Node> root_;
  dos::DosError medium_ = dos::DosError::kNone;
  std::uint64_t freeBytes_ = 1457664;
  std::optional<std::size_t> spaceLeft_;
  std::map<std::string, dos::DosError> removeFailures_;
  int formatCount_ = 0;
  dos::FormatOptions lastFormat_;
  int mediumChangeNotices_ = 0;
};

// Splits a set-up path ("APP\X.TXT") into canonical components.
dos::PathComponents MemoryPath(std::string_view path);

// One memory drive of a drive table: its letter, where the test keeps its
// address for set-up and inspection (nullptr: nowhere), and the host folder
// the table names for it (empty: none).
struct MemoryDriveAt {
  char letter;
  MemoryDrive** drive = nullptr;
  std::filesystem::path hostPath = {};
};

// A drive table of fresh memory drives, added in the order given; the table
// owns them.
system::DriveTable MemoryDriveTable(std::initializer_list<MemoryDriveAt> drives);

}  // namespace updisk::testing
