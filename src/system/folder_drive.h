// A drive kept in a host folder. DOS names become host names here and only
// here: every component is looked up without regard to case among the
// folder's entries, and host entries whose names are no valid 8.3 name
// (dot files, long names, invalid characters) are invisible. A missing
// folder is a drive without a diskette; a folder we may not read is an
// unreadable diskette. Nothing outside the folder is ever reached: the
// components are canonical 8.3 names (no ".."), and a symbolic link that
// leads out of the folder is invisible.
#pragma once

#include <filesystem>

#include "system/drive.h"

namespace updisk::system {

class FolderDrive : public Drive {
 public:
  explicit FolderDrive(std::filesystem::path folder);

  const std::filesystem::path& folder() const { return folder_; }

  Status CheckMedium() override;
  Result<std::vector<DirEntry>> List(const PathComponents& directory) override;
  // The root itself is found as a directory entry with an empty name.
  Result<DirEntry> Find(const PathComponents& path) override;
  Result<std::unique_ptr<DriveFile>> Open(const PathComponents& path, OpenMode mode) override;
  Status Remove(const PathComponents& path) override;
  // Reads the directory once, then removes the files by their host names.
  Status RemoveFiles(const PathComponents& directory, std::span<const std::string> names) override;
  Status Rename(const PathComponents& from, const PathComponents& to) override;
  Status MakeDirectory(const PathComponents& path) override;
  Status RemoveDirectory(const PathComponents& path) override;
  Result<std::uint32_t> FreeBytes() override;
  // Removes everything inside the folder (links are removed, never
  // followed); creates a missing folder.
  Status Format() override;
  std::optional<std::filesystem::path> HostFolder(const PathComponents& directory) override;
  std::optional<std::filesystem::path> HostFile(const PathComponents& path) override;

 private:
  struct HostEntry {
    std::string hostName;
    bool link = false;
    DirEntry entry;
  };
  struct Located {
    std::filesystem::path parent;    // host folder of the directory holding it
    std::optional<HostEntry> entry;  // empty when the directory holds no such name
  };

  // The visible entries of a host folder; with `only`, just the one of that
  // DOS name (the others are not even looked at, so a lookup in a large
  // folder stays cheap).
  Result<std::vector<HostEntry>> ReadFolder(const std::filesystem::path& hostFolder,
                                            const std::string* only = nullptr) const;
  Result<std::filesystem::path> HostDirectory(const PathComponents& directory) const;
  // The directory of a path's last component and the entry it names there;
  // kPathNotFound when the directory is missing.
  Result<Located> Locate(const PathComponents& path) const;
  // Unlinks a located file (`host` is taken from `folderFd`); a directory
  // or a read-only file is refused.
  static Status RemoveHostFile(int folderFd, const std::filesystem::path& host,
                               const HostEntry& entry);

  std::filesystem::path folder_;
};

}  // namespace updisk::system
