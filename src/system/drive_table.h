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

#include "system/dos_drive.h"

namespace updisk::system {

struct DriveMapping {
  char letter = 0;                 // upper-case
  std::filesystem::path hostPath;  // absolute
};

// Parses a drive table text. On a malformed text returns false and says why
// in `error`.
bool ParseDriveTable(std::string_view text, const std::filesystem::path& startDirectory,
                     std::vector<DriveMapping>& mappings, std::string& error);

// The drive for what a host path names: a folder is a folder drive. A
// regular file or a block device is meant for a diskette image; until
// images are read, such a drive reports a medium of a kind it does not know.
std::unique_ptr<Drive> MakeDrive(const std::filesystem::path& hostPath);

class DriveTable {
 public:
  // Builds the drives of a parsed table, each by MakeDrive.
  static DriveTable FromMappings(const std::vector<DriveMapping>& mappings);

  void Add(char letter, std::unique_ptr<Drive> drive, std::filesystem::path hostPath = {});
  // nullptr when the letter names no drive.
  DosDrive* Find(char letter) const;
  // Tells every drive that its medium may have changed.
  void MediumMayHaveChanged() const;
  const std::filesystem::path& HostPath(char letter) const;
  std::vector<char> Letters() const;

 private:
  struct Entry {
    std::unique_ptr<DosDrive> drive;
    std::filesystem::path hostPath;
  };
  std::map<char, Entry> drives_;
};

}  // namespace updisk::system
