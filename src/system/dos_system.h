// The DOS-compatible system as the program and the commands see it: the
// drive table, the current drive, a current directory per drive and the
// verify switch. Every path is resolved here before a drive is asked.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "host/beneath.h"
#include "host/shared_state.h"
#include "system/drive_table.h"

namespace updisk::system {

struct ResolvedPath {
  dos::DosPath path;
  dos::DosDrive* drive = nullptr;
};

class DosSystem {
 public:
  // Every disk changer of the table follows the diskette numbers of the
  // state, so the system stays where it is made (no copy, no move).
  explicit DosSystem(DriveTable drives);
  DosSystem(const DosSystem&) = delete;
  DosSystem& operator=(const DosSystem&) = delete;

  // Sets the current drive to the drive whose folder holds `startDirectory`
  // (the deepest one), its current directory from the rest of the path;
  // otherwise C: at its root, or, when there is no C:, the lowest letter
  // that is no diskette drive (the lowest letter when all are).
  void StartIn(const std::filesystem::path& startDirectory);

  const DriveTable& drives() const { return drives_; }
  host::SharedState& state() { return state_; }
  const host::SharedState& state() const { return state_; }

  char currentDrive() const { return state_.currentDrive; }
  const dos::PathComponents& CurrentDirectory(char letter) const;

  // Resolves a DOS path: kInvalidName for a bad name or a path over 128
  // bytes, kInvalidDrive for a letter that names no drive.
  dos::Result<ResolvedPath> Resolve(std::string_view path) const;
  // kInvalidDrive for a letter that names no drive.
  dos::Result<dos::DosDrive*> DriveFor(char letter) const;

  // True when `path` names an existing file, not a directory; false also
  // when the drive cannot tell (no diskette in it), and on a disk changer,
  // whose diskette is not looked at. Nothing is made to find out.
  bool FileExists(std::string_view path) const;

  // "CD": makes the directory current on its drive (kPathNotFound when it is
  // no directory).
  dos::Status ChangeDirectory(std::string_view path);
  // The same for a path already resolved.
  dos::Status ChangeDirectory(ResolvedPath resolved);
  // "C:": makes the drive current (kInvalidDrive when there is none).
  dos::Status ChangeDrive(char letter);

  // True when every file of drive `inner` is also one of drive `outer`: the
  // same drive, or a host folder that is `outer`'s folder or lies inside it
  // (links resolved; a folder seen through a bind mount is the folder it
  // shows). False when either letter names no drive.
  bool DriveLiesWithin(char inner, char outer) const;
  // True when the host folder of the DOS directory `directory` (with its
  // drive) is drive `outer`'s folder or lies inside it, by the same rules.
  // False for a directory that is not there, one on a drive without host
  // folders, and one on a disk changer, whose diskette is not looked at.
  bool DirectoryLiesWithin(std::string_view directory, char outer) const;
  // True when the host folder `folder` is drive `outer`'s folder or lies
  // inside it, by the same rules.
  bool FolderLiesWithin(const std::filesystem::path& folder, char outer) const;

  // The host folder of the current directory of the current drive, where
  // there is one (the host working directory follows it).
  std::optional<std::filesystem::path> CurrentHostFolder() const;
  // That folder, opened (O_PATH) below the drive's own folder, so that no
  // link or rename swapped in on the way leads out of it: an invalid
  // descriptor where CurrentHostFolder gives none, an error when the folder
  // cannot be opened so (a way out of the drive is EXDEV).
  host::HostResult<host::HostFd> OpenCurrentHostFolder() const;

  // Every drive is told that its medium may have changed: after each
  // command that ran, and whenever the operator is asked for a diskette.
  void MediumMayHaveChanged() const { drives_.MediumMayHaveChanged(); }
  // The operator has been asked to insert a diskette into drive `letter`:
  // a disk changer there moves to its next image (the first request finds
  // its first one in), and every medium may have changed.
  void InsertNextDiskette(char letter);

 private:
  DriveTable drives_;
  host::SharedState state_;
};

// One command's hold on every drive of a system while it lives (see
// Drive::BeginCommand): the drives it works on are opened once for it, and
// let go when it ends, however it ends.
class CommandOnDrives {
 public:
  explicit CommandOnDrives(const DosSystem& dos) : drives_(dos.drives()) { drives_.BeginCommand(); }
  ~CommandOnDrives() { drives_.EndCommand(); }
  CommandOnDrives(const CommandOnDrives&) = delete;
  CommandOnDrives& operator=(const CommandOnDrives&) = delete;

 private:
  const DriveTable& drives_;
};

// Builds the system from the environment: the drive table (UPDISK_DRIVES),
// and the current drive and directories from the state `handed` down by the
// program that started this one, or else from the start directory. A
// malformed drive table is an error saying why.
// The system for a run of updisk, from the state `handed` down by the
// updisk-cmd that started it (its memory file; a state file of the user's
// own is none): the current drive, the current directories and the verify
// switch, never the diskettes, so every disk changer starts at its first
// number. A current drive that is a disk changer is not taken either: the
// run then starts in the start directory, as without a state, so the load
// of "\update.rem" makes no file on a diskette.
dos::Result<std::unique_ptr<DosSystem>, dos::ErrorText> DosSystemForRun(
    const host::HandedDownState& handed);

dos::Result<std::unique_ptr<DosSystem>, dos::ErrorText> DosSystemFromEnvironment(
    const std::optional<host::SharedState>& handed);
// The same with the state handed down in UPDISK_STATE, for a program that
// gives nothing back.
dos::Result<std::unique_ptr<DosSystem>, dos::ErrorText> DosSystemFromEnvironment();

}  // namespace updisk::system
