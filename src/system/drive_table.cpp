#include "system/drive_table.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "dos/ascii.h"
#include "fat/layout.h"
#include "fat/medium.h"
#include "host/folder_drive.h"

namespace updisk::system {

namespace {

// A changer's entry as it is handed to the commands: absolute, and with its
// start written out.
std::filesystem::path ChangerHostPath(const fat::ChangerImages& images) {
  std::string path = images.before + std::string(images.width, '#') + images.after + "@" +
                     std::to_string(images.start);
  if (images.blankBytes != fat::kDefaultImageBytes) {
    path += ":" + std::string(fat::DisketteSizeName(images.blankBytes));
  }
  return path;
}

// Where a path holds "X=" behind a character that cannot end a folder's
// name in a drive table, as in "/srv/c,A=/srv/out": that character and the
// "X=" (",A="), else nothing. The user meant two entries and wrote a
// separator other than ";".
std::string AnotherEntryIn(std::string_view path) {
  for (std::size_t i = 1; i + 1 < path.size(); ++i) {
    const unsigned char before = static_cast<unsigned char>(path[i - 1]);
    const bool letter = (path[i] >= 'A' && path[i] <= 'Z') || (path[i] >= 'a' && path[i] <= 'z');
    if (letter && path[i + 1] == '=' && std::isalnum(before) == 0 &&
        std::string_view("/_-.#@").find(static_cast<char>(before)) == std::string_view::npos) {
      return std::string(path.substr(i - 1, 3));
    }
  }
  return {};
}

}  // namespace

dos::Result<std::vector<DriveMapping>, dos::ErrorText> ParseDriveTable(
    std::string_view text, const std::filesystem::path& startDirectory) {
  std::vector<DriveMapping> parsed;
  while (true) {
    const std::size_t end = std::min(text.find(';'), text.size());
    const std::string_view entry = dos::Trim(text.substr(0, end));
    if (!entry.empty()) {
      const std::string quoted = "\"" + std::string(entry) + "\"";
      const std::size_t equals = entry.find('=');
      if (equals == std::string_view::npos) {
        return dos::ErrorText{"UPDISK_DRIVES: entry " + quoted +
                              " has no \"=\" (expected LETTER=PATH)"};
      }
      const std::string_view letterText = dos::Trim(entry.substr(0, equals));
      const std::string_view pathText = dos::Trim(entry.substr(equals + 1));
      const char letter = letterText.size() == 1 ? dos::AsciiUpper(letterText.front()) : 0;
      if (letter < 'A' || letter > 'Z') {
        return dos::ErrorText{"UPDISK_DRIVES: entry " + quoted + ": \"" + std::string(letterText) +
                              "\" is no drive letter (A to Z)"};
      }
      if (pathText.empty()) {
        return dos::ErrorText{"UPDISK_DRIVES: entry " + quoted + " names no folder"};
      }
      for (const auto& earlier : parsed) {
        if (earlier.letter == letter) {
          return dos::ErrorText{std::string("UPDISK_DRIVES: drive ") + letter + ": is named twice"};
        }
      }
      auto changer = fat::ParseChangerPath(pathText, startDirectory);
      if (!changer) {
        return dos::ErrorText{"UPDISK_DRIVES: entry " + quoted + " " + changer.error().message};
      }
      std::filesystem::path hostPath(pathText);
      if (hostPath.is_relative()) hostPath = startDirectory / hostPath;
      if (*changer) hostPath = ChangerHostPath(**changer);
      parsed.push_back(DriveMapping{letter, hostPath.lexically_normal(), *changer});
    }
    if (end == text.size()) break;
    text.remove_prefix(end + 1);
  }
  if (parsed.empty()) {
    return dos::ErrorText{"UPDISK_DRIVES names no drive (expected LETTER=PATH;LETTER=PATH)"};
  }
  return parsed;
}

std::unique_ptr<dos::Drive> MakeDrive(const std::filesystem::path& hostPath) {
  // The kind of drive is chosen by what the path names.
  struct stat st {};
  if (::stat(hostPath.c_str(), &st) == 0) {
    if (S_ISREG(st.st_mode))
      return std::make_unique<fat::ImageDrive>(hostPath, fat::ImageDrive::Kind::kImageFile);
    if (S_ISBLK(st.st_mode)) {
      return std::make_unique<fat::ImageDrive>(hostPath, fat::ImageDrive::Kind::kBlockDevice);
    }
  } else if (fat::HasImageExtension(hostPath)) {
    // An image not made yet: a drive without a diskette until formatted.
    return std::make_unique<fat::ImageDrive>(hostPath, fat::ImageDrive::Kind::kImageFile);
  }
  // A folder, or nothing yet (a drive without a diskette).
  return std::make_unique<host::FolderDrive>(hostPath);
}

std::unique_ptr<fat::DiskChanger> MakeDiskChanger(const fat::ChangerImages& images) {
  // What the images' folder allows for a blank is found once, for the run.
  auto folders = std::make_shared<fat::BlankFolderKinds>();
  return std::make_unique<fat::DiskChanger>(
      images, MakeDrive, [folders, bytes = images.blankBytes](const std::filesystem::path& image) {
        return fat::CreateBlankDiskette(image, bytes, *folders);
      });
}

DriveTable DriveTable::FromMappings(const std::vector<DriveMapping>& mappings) {
  DriveTable table;
  for (const auto& mapping : mappings) {
    table.Add(mapping.letter,
              mapping.changer ? MakeDiskChanger(*mapping.changer) : MakeDrive(mapping.hostPath),
              mapping.hostPath);
  }
  return table;
}

void DriveTable::Add(char letter, std::unique_ptr<dos::Drive> drive,
                     std::filesystem::path hostPath) {
  fat::DiskChanger* const changer = dynamic_cast<fat::DiskChanger*>(drive.get());
  const fat::ImageDrive* const image = dynamic_cast<const fat::ImageDrive*>(drive.get());
  drives_[letter] =
      Entry{std::make_unique<dos::DosDrive>(std::move(drive)), std::move(hostPath), changer, image};
}

void DriveTable::MediumMayHaveChanged() const {
  for (const auto& [letter, entry] : drives_) entry.drive->MediumMayHaveChanged();
}

// Must be paired with EndCommand; CommandOnDrives does this through its constructor and
// destructor.
void DriveTable::BeginCommand() const {
  for (const auto& [letter, entry] : drives_) entry.drive->BeginCommand();
}

void DriveTable::EndCommand() const {
  for (const auto& [letter, entry] : drives_) entry.drive->EndCommand();
}

const DriveTable::Entry* DriveTable::EntryFor(char letter) const {
  auto found = drives_.find(dos::AsciiUpper(letter));
  return found == drives_.end() ? nullptr : &found->second;
}

dos::DosDrive* DriveTable::Find(char letter) const {
  const Entry* entry = EntryFor(letter);
  return entry == nullptr ? nullptr : entry->drive.get();
}

const std::filesystem::path& DriveTable::HostPath(char letter) const {
  // A static empty path, so that the returned reference stays valid for an unknown letter.
  static const std::filesystem::path kNone;
  const Entry* entry = EntryFor(letter);
  return entry == nullptr ? kNone : entry->hostPath;
}

fat::DiskChanger* DriveTable::Changer(char letter) const {
  const Entry* entry = EntryFor(letter);
  return entry == nullptr ? nullptr : entry->changer;
}

bool DriveTable::IsDiskette(char letter) const {
  const Entry* entry = EntryFor(letter);
  return entry != nullptr && (entry->changer != nullptr || entry->image != nullptr);
}

std::vector<char> DriveTable::Letters() const {
  std::vector<char> letters;
  for (const auto& [letter, entry] : drives_) letters.push_back(letter);
  return letters;
}

std::vector<std::string> DriveTable::DeviceAccessNotes() const {
  std::vector<std::string> notes;
  for (const auto& [letter, entry] : drives_) {
    if (entry.image == nullptr || !entry.image->accessRefused()) continue;
    // One line a device, however many letters name it.
    std::string note = fat::DeviceAccessNote(entry.image->path());
    if (std::find(notes.begin(), notes.end(), note) == notes.end()) notes.push_back(note);
  }
  return notes;
}

std::vector<std::string> DriveTable::MissingFolderNotes() const {
  std::vector<std::string> notes;
  for (const auto& [letter, entry] : drives_) {
    if (!entry.drive->metNotReady() || entry.hostPath.empty()) continue;
    // A folder drive is its folder; an image and a changer's images lie in one.
    const std::filesystem::path folder =
        entry.changer != nullptr
            ? entry.changer->images().ImagePath(entry.changer->images().start).parent_path()
        : entry.image != nullptr ? entry.hostPath.parent_path()
                                 : entry.hostPath;
    std::error_code error;
    if (std::filesystem::is_directory(folder, error)) continue;
    std::string note = std::string(1, letter) + ": " + entry.hostPath.string() +
                       " (UPDISK_DRIVES): no such folder";
    if (folder != entry.hostPath) note += " " + folder.string();
    if (const std::string another = AnotherEntryIn(entry.hostPath.string()); !another.empty()) {
      note += "; \"" + another +
              "\" looks like the start of another entry, but UPDISK_DRIVES"
              " separates its entries by \";\"";
    }
    notes.push_back(note);
  }
  return notes;
}

}  // namespace updisk::system
