// The drive letters and the drives behind them, read from UPDISK_DRIVES:
// entries LETTER=PATH separated by ";" (letters in either case, a relative
// PATH taken from the start directory). Without UPDISK_DRIVES, C: is the
// start directory.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos_drive.h"
#include "fat/disk_changer.h"
#include "fat/image_drive.h"

namespace updisk::system {

struct DriveMapping {
  char letter = 0;                 // upper-case
  std::filesystem::path hostPath;  // absolute; a changer's with its run of "#" and "@start"
  std::optional<fat::ChangerImages> changer = std::nullopt;
};

// Parses a drive table text; a malformed one is an error saying why.
dos::Result<std::vector<DriveMapping>, dos::ErrorText> ParseDriveTable(
    std::string_view text, const std::filesystem::path& startDirectory);

// The drive for what a host path names: a regular file is a diskette image
// drive, a block device a device drive (both FAT12/FAT16), a folder a
// folder drive. A path that names nothing yet is an image drive when its
// extension is an image's (.IMG, .IMA, .VFD, .DSK), else a folder drive;
// either has no diskette until one is made.
std::unique_ptr<dos::Drive> MakeDrive(const std::filesystem::path& hostPath);

// A disk changer over numbered images, each made by MakeDrive, a missing
// one first created as a blank 1.44M diskette.
std::unique_ptr<fat::DiskChanger> MakeDiskChanger(const fat::ChangerImages& images);

class DriveTable {
 public:
  // Builds the drives of a parsed table, each by MakeDrive.
  static DriveTable FromMappings(const std::vector<DriveMapping>& mappings);

  void Add(char letter, std::unique_ptr<dos::Drive> drive, std::filesystem::path hostPath = {});
  // nullptr when the letter names no drive.
  dos::DosDrive* Find(char letter) const;
  // Tells every drive that its medium may have changed.
  void MediumMayHaveChanged() const;
  // Tells every drive that a command starts, or has ended (see
  // Drive::BeginCommand).
  void BeginCommand() const;
  void EndCommand() const;
  const std::filesystem::path& HostPath(char letter) const;
  // The disk changer behind a letter, nullptr when it is none.
  fat::DiskChanger* Changer(char letter) const;
  // True when the letter is a diskette drive: a disk changer, an image or a
  // device.
  bool IsDiskette(char letter) const;
  std::vector<char> Letters() const;
  // For each device drive the host refused this user in this run, the line
  // that says who may open it (DeviceAccessNote), in the order of the
  // letters; for the program to give on standard error as it ends.
  std::vector<std::string> DeviceAccessNotes() const;
  // For each drive found not ready in this run whose host folder does not
  // exist, in the order of the letters, the line that says so:
  // "C: /srv/c (UPDISK_DRIVES): no such folder", and where the path holds
  // what looks like another entry behind a wrong separator, that too.
  std::vector<std::string> MissingFolderNotes() const;

 private:
  struct Entry {
    std::unique_ptr<dos::DosDrive> drive;
    std::filesystem::path hostPath;
    fat::DiskChanger* changer = nullptr;     // the drive itself, when it is a changer
    const fat::ImageDrive* image = nullptr;  // the same, when it is an image or device drive
  };
  const Entry* EntryFor(char letter) const;

  std::map<char, Entry> drives_;
};

}  // namespace updisk::system
