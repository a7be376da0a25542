// A drive kept in a host folder. DOS names become host names here and only
// here: every component is looked up without regard to case among the
// folder's entries, and host entries whose names are no valid 8.3 name
// (dot files, long names, invalid characters) are invisible. A missing
// folder is a drive without a diskette; a folder we may not read is an
// unreadable diskette.
//
// Nothing outside the folder is ever reached: every host access resolves
// its path relative to an open handle of the folder (system/host_beneath.h),
// so a link, a rename or a mount swapped in while we work cannot lead out.
// A link that leads out of the folder is invisible; one that stays inside
// works as what it leads to.
#pragma once

#include <filesystem>

#include "dos/drive.h"
#include "host/beneath.h"

namespace updisk::system {

class FolderDrive : public Drive {
 public:
  explicit FolderDrive(std::filesystem::path folder);

  const std::filesystem::path& folder() const { return folder_; }

  Status CheckMedium() override;
  Result<DirEntry> Find(const PathComponents& path) override;
  Result<std::vector<DirEntry>> List(const PathComponents& directory) override;
  Result<std::unique_ptr<DriveFile>> Open(const PathComponents& path, OpenMode mode) override;
  Result<std::unique_ptr<DriveFile>> Create(const PathComponents& path) override;
  // The new contents go to a host file of our own beside the target, whose
  // name is no 8.3 name, and rename(2) puts it over the target at the
  // commit: a link named like the target is replaced, never written
  // through. Where the host file system cannot hold both (by statvfs
  // before, or a full disk while writing), the target is emptied and
  // written in place. Temporary files of ours that an interrupted writer
  // left in the folder are removed first.
  Result<std::unique_ptr<Replacement>> OpenReplacement(
      const PathComponents& path, std::optional<std::uint32_t> expectedSize) override;
  Status Remove(const PathComponents& path) override;
  // Reads the directory once, then unlinks the files by their host names.
  Status RemoveFiles(const PathComponents& directory, std::span<const std::string> names) override;
  Status Rename(const PathComponents& from, const PathComponents& to) override;
  // rename(2) over the old file: a link named like the target is replaced,
  // never written through.
  Status Replace(const PathComponents& from, const PathComponents& to) override;
  Status MakeDirectory(const PathComponents& path) override;
  Status RemoveDirectory(const PathComponents& path) override;
  Result<std::uint64_t> FreeBytes() override;
  // Removes everything inside the folder, invisible entries too. Links are
  // removed, never followed, and a mount point inside is never descended
  // into (it stays, and the format reports access denied). /U and /Q change
  // nothing here. A missing folder is not made: kNotReady.
  Status Format(const FormatOptions& options) override;
  std::optional<std::filesystem::path> HostFolder(const PathComponents& directory) override;
  std::optional<FileIdentity> Identity(const PathComponents& path) override;

 private:
  struct HostEntry {
    std::string hostName;
    bool link = false;
    DirEntry entry;
  };
  // Where a path's last component is: its directory, open, and the entry
  // of that name there, if any.
  struct Located {
    HostFd parent;
    std::string parentPath;          // host path of the directory below the folder
    std::optional<HostEntry> entry;  // empty when the directory holds no such name
    std::string HostPath() const;
  };

  Result<HostFd> OpenFolder() const;
  HostResult<HostFd> OpenBelow(int root, std::string_view relative, int flags) const;
  // The visible entries of a host directory; with `only`, just the one of
  // that DOS name (the others are not even looked at).
  Result<std::vector<HostEntry>> ReadFolder(int root, const std::string& directory,
                                            const std::string* only = nullptr) const;
  // ReadFolder of the directory's handle `folder`, opened for this reading.
  Result<std::vector<HostEntry>> ReadOpenFolder(int root, int folder, const std::string& directory,
                                                const std::string* only = nullptr) const;
  Result<std::string> HostDirectory(int root, const PathComponents& directory) const;
  Result<Located> Locate(int root, const PathComponents& path) const;
  // Locate for a path that must name an entry: kFileNotFound otherwise.
  Result<Located> LocateEntry(int root, const PathComponents& path) const;
  struct Move {
    Located source;  // names an entry
    Located target;
  };
  Result<Move> LocateMove(const PathComponents& from, const PathComponents& to) const;
  // Unlinks a file of the open directory `folder`; a directory is refused.
  static Status Unlink(int folder, const HostEntry& entry);
  Result<std::unique_ptr<DriveFile>> OpenEntry(int root, const Located& located, int flags) const;
  // Removes the temporary files of ours in an open host directory that no
  // writer holds locked any more; a user's file is never touched.
  static void RemoveLeftovers(int folder);

  std::filesystem::path folder_;
};

}  // namespace updisk::system
