#include "system/drive_table.h"

#include <sys/stat.h>

#include "system/folder_drive.h"

namespace updisk::system {

namespace {

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

bool ParseDriveTable(std::string_view text, const std::filesystem::path& startDirectory,
                     std::vector<DriveMapping>& mappings, std::string& error) {
  std::vector<DriveMapping> parsed;
  while (true) {
    const std::size_t end = std::min(text.find(';'), text.size());
    const std::string_view entry = TrimBlanks(text.substr(0, end));
    if (!entry.empty()) {
      const std::string quoted = "\"" + std::string(entry) + "\"";
      const std::size_t equals = entry.find('=');
      if (equals == std::string_view::npos) {
        error = "UPDISK_DRIVES: entry " + quoted + " has no \"=\" (expected LETTER=PATH)";
        return false;
      }
      const std::string_view letterText = TrimBlanks(entry.substr(0, equals));
      const std::string_view pathText = TrimBlanks(entry.substr(equals + 1));
      char letter = letterText.size() == 1 ? letterText.front() : 0;
      if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
      if (letter < 'A' || letter > 'Z') {
        error = "UPDISK_DRIVES: entry " + quoted + ": \"" + std::string(letterText) +
                "\" is no drive letter (A to Z)";
        return false;
      }
      if (pathText.empty()) {
        error = "UPDISK_DRIVES: entry " + quoted + " names no folder";
        return false;
      }
      for (const auto& earlier : parsed) {
        if (earlier.letter == letter) {
          error = std::string("UPDISK_DRIVES: drive ") + letter + ": is named twice";
          return false;
        }
      }
      std::filesystem::path hostPath(pathText);
      if (hostPath.is_relative()) hostPath = startDirectory / hostPath;
      parsed.push_back(DriveMapping{letter, hostPath.lexically_normal()});
    }
    if (end == text.size()) break;
    text.remove_prefix(end + 1);
  }
  if (parsed.empty()) {
    error = "UPDISK_DRIVES names no drive (expected LETTER=PATH;LETTER=PATH)";
    return false;
  }
  mappings = std::move(parsed);
  return true;
}

std::unique_ptr<Drive> MakeDrive(const std::filesystem::path& hostPath) {
  // The kind of drive is chosen by what the path names. A path with a run
  // of "#" (one image per diskette of a changer) will be recognised here
  // before the path is looked at.
  struct stat st {};
  if (::stat(hostPath.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) {
    // A diskette image or a floppy device: its drive will be made here.
    // Until then the folder drive reports an unknown medium for it.
    return std::make_unique<FolderDrive>(hostPath);
  }
  // A folder, or nothing yet (a drive without a diskette).
  return std::make_unique<FolderDrive>(hostPath);
}

DriveTable DriveTable::FromMappings(const std::vector<DriveMapping>& mappings) {
  DriveTable table;
  for (const auto& mapping : mappings) {
    table.Add(mapping.letter, MakeDrive(mapping.hostPath), mapping.hostPath);
  }
  return table;
}

void DriveTable::Add(char letter, std::unique_ptr<Drive> drive, std::filesystem::path hostPath) {
  drives_[letter] = Entry{std::make_unique<DosDrive>(std::move(drive)), std::move(hostPath)};
}

void DriveTable::MediumMayHaveChanged() const {
  for (const auto& [letter, entry] : drives_) entry.drive->MediumMayHaveChanged();
}

DosDrive* DriveTable::Find(char letter) const {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  auto found = drives_.find(letter);
  return found == drives_.end() ? nullptr : found->second.drive.get();
}

const std::filesystem::path& DriveTable::HostPath(char letter) const {
  static const std::filesystem::path kNone;
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  auto found = drives_.find(letter);
  return found == drives_.end() ? kNone : found->second.hostPath;
}

std::vector<char> DriveTable::Letters() const {
  std::vector<char> letters;
  for (const auto& [letter, entry] : drives_) letters.push_back(letter);
  return letters;
}

}  // namespace updisk::system
