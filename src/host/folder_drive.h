// A drive kept in a host folder. DOS names become host names here and only
// here: every component is looked up without regard to case among the
// folder's entries, and host entries whose names are no valid 8.3 name
// (dot files, long names, invalid characters) are invisible. A missing
// folder is a drive without a diskette; a folder we may not read is an
// unreadable diskette.
//
// Nothing outside the folder is ever reached: every host access resolves
// its path relative to an open handle of the folder (host/beneath.h),
// so a link, a rename or a mount swapped in while we work cannot lead out.
// A link that leads out of the folder is invisible; one that stays inside
// works as what it leads to.
#pragma once

#include <filesystem>

#include "dos/drive.h"
#include "host/beneath.h"
#include "host/host_directories.h"

namespace updisk::host {

class FolderDrive : public dos::Drive {
 public:
  explicit FolderDrive(std::filesystem::path folder);

  const std::filesystem::path& folder() const { return folder_; }

  dos::Status CheckMedium() override;
  // Forgets the host directories kept for the command.
  void MediumMayHaveChanged() override;
  // While a command holds the drive, each host directory it looks into is
  // read once and kept (host/host_directories.h), the drive's own changes
  // written into what is kept; the outermost EndCommand drops it all.
  void BeginCommand() override;
  void EndCommand() override;
  dos::Result<dos::DirEntry> Find(const dos::PathComponents& path) override;
  dos::Result<std::vector<dos::DirEntry>> List(const dos::PathComponents& directory) override;
  dos::Result<std::unique_ptr<dos::DriveFile>> Open(const dos::PathComponents& path,
                                                    dos::OpenMode mode) override;
  dos::Result<std::unique_ptr<dos::DriveFile>> Create(const dos::PathComponents& path) override;
  // The new contents go to a host file of our own beside the target, whose
  // name is no 8.3 name, and rename(2) puts it over the target at the
  // commit: a link named like the target is replaced, never written
  // through. Where the host file system cannot hold both (by statvfs
  // before, or a full disk while writing), the target is emptied and
  // written in place. Temporary files of ours that an interrupted writer
  // left in the folder are removed first.
  dos::Result<std::unique_ptr<dos::Replacement>> OpenReplacement(
      const dos::PathComponents& path, std::optional<std::uint32_t> expectedSize) override;
  dos::Status Remove(const dos::PathComponents& path) override;
  // Reads the directory once, then unlinks the files by their host names.
  dos::Status RemoveFiles(const dos::PathComponents& directory,
                          std::span<const std::string> names) override;
  dos::Status Rename(const dos::PathComponents& from, const dos::PathComponents& to) override;
  // rename(2) over the old file: a link named like the target is replaced,
  // never written through.
  dos::Status Replace(const dos::PathComponents& from, const dos::PathComponents& to) override;
  dos::Status MakeDirectory(const dos::PathComponents& path) override;
  dos::Status RemoveDirectory(const dos::PathComponents& path) override;
  dos::Result<std::uint64_t> FreeBytes() override;
  // Removes everything inside the folder, invisible entries too. Links are
  // removed, never followed, and a mount point inside is never descended
  // into (it stays, and the format reports access denied). /U and /Q change
  // nothing here. A missing folder is not made: kNotReady.
  dos::Status Format(const dos::FormatOptions& options) override;
  std::optional<std::filesystem::path> HostFolder(const dos::PathComponents& directory) override;
  std::optional<dos::FileIdentity> Identity(const dos::PathComponents& path) override;

  // How many times a host directory's names were read (for the tests).
  std::size_t directoryReadings() const { return directories_.readings(); }

 private:
  // Where a path's last component is: its directory, open, and the entry
  // of that name there, if any.
  struct Located {
    HostFd parent;
    std::string parentPath;          // host path of the directory below the folder
    std::optional<HostEntry> entry;  // empty when the directory holds no such name
    std::string HostPath() const;
  };

  dos::Result<HostFd> OpenFolder() const;
  HostResult<HostFd> OpenBelow(int root, std::string_view relative, int flags) const;
  dos::Result<std::string> HostDirectory(int root, const dos::PathComponents& directory);
  dos::Result<Located> Locate(int root, const dos::PathComponents& path);
  // Locate for a path that must name an entry: kFileNotFound otherwise.
  dos::Result<Located> LocateEntry(int root, const dos::PathComponents& path);
  // Deletes `found`, the entry DOS name `name` shows in `at`, and then the
  // other host names of `name` there that are no directory (a.txt beside
  // A.TXT), so that DEL leaves none of them to be shipped.
  dos::Status RemoveEveryHostName(DirectoryHandle& at, const std::string& name,
                                  const HostEntry& found);
  struct Move {
    Located source;  // names an entry
    Located target;
  };
  dos::Result<Move> LocateMove(const dos::PathComponents& from, const dos::PathComponents& to);
  // Writes a move the host made (its new host name `targetName`) into the
  // directories kept.
  void Moved(const Move& move, const std::string& targetName, const dos::PathComponents& from,
             const dos::PathComponents& to);
  // Unlinks a file of the open directory `folder`; a directory is refused.
  static dos::Status Unlink(int folder, const HostEntry& entry);
  dos::Result<std::unique_ptr<dos::DriveFile>> OpenEntry(int root, const Located& located,
                                                         int flags) const;
  // Removes the temporary files of ours among the host names of an open
  // host directory that no writer holds locked any more; a user's file is
  // never touched.
  static void RemoveLeftovers(int folder, const std::vector<std::string>& hostNames);
  // Makes `attempt` (a primitive's work); when it fails after a lookup took
  // something kept from earlier in the command, someone else may have
  // changed the folder since: what was kept is dropped and the attempt
  // made once more on fresh readings, whose answer stands. So a name that
  // vanished or changed its kind meanwhile fails as it would have without
  // anything kept.
  template <typename Attempt>
  auto Afresh(Attempt attempt) {
    directories_.ClearHits();
    auto result = attempt();
    if (result.ok() || !directories_.hits()) return result;
    directories_.Forget();
    return attempt();
  }

  std::filesystem::path folder_;
  HostDirectories directories_;
};

}  // namespace updisk::host
