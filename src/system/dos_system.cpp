#include "system/dos_system.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "dos/ascii.h"
#include "dos/dos_time.h"
#include "host/beneath.h"

namespace updisk::system {

namespace fs = std::filesystem;

namespace {

// The number of leading components `folder` shares with `path` when it holds
// it, or nullopt.
std::optional<std::size_t> DepthInside(const fs::path& path, const fs::path& folder) {
  // Whole components are compared, so /a/b does not hold /a/bc. For the folder /a/b and the path
  // /a/b/c the walk uses up the folder after "/", "a" and "b", which gives a depth of 3.
  auto [folderAt, pathAt] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  // A trailing separator gives an empty last element; it does not count.
  if (folderAt != folder.end() && !(std::next(folderAt) == folder.end() && folderAt->empty())) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(std::distance(folder.begin(), folderAt));
}

// Resolves links in the part of the path that exists, so a folder not made yet can still be
// compared. When the host reports an error, the path is only tidied as text.
fs::path CanonicalOrNormal(const fs::path& path) {
  std::error_code error;
  fs::path canonical = fs::weakly_canonical(path, error);
  return error ? path.lexically_normal() : canonical;
}

// The drive a program starts on when no drive holds its start directory:
// C:, or else the lowest letter that is no diskette drive, so that nothing
// is looked for or made on a diskette before anyone asked for one; the
// lowest letter when every drive is one.
char DefaultStartDrive(const DriveTable& drives) {
  const auto letters = drives.Letters();
  if (drives.Find('C') != nullptr || letters.empty()) return 'C';
  const auto folder = std::find_if(letters.begin(), letters.end(),
                                   [&](char letter) { return !drives.IsDiskette(letter); });
  return folder == letters.end() ? letters.front() : *folder;
}

}  // namespace

DosSystem::DosSystem(DriveTable drives) : drives_(std::move(drives)) {
  const auto letters = drives_.Letters();
  state_.currentDrive = DefaultStartDrive(drives_);
  for (const char letter : letters) {
    if (fat::DiskChanger* changer = drives_.Changer(letter)) {
      changer->FollowInserted([this, letter]() -> std::optional<int> {
        const auto found = state_.diskettes.find(letter);
        if (found == state_.diskettes.end()) return std::nullopt;
        return found->second;
      });
    }
  }
}

void DosSystem::InsertNextDiskette(char letter) {
  letter = dos::AsciiUpper(letter);
  if (const fat::DiskChanger* changer = drives_.Changer(letter)) {
    state_.diskettes[letter] = changer->NextNumber();
  }
  MediumMayHaveChanged();
}

void DosSystem::StartIn(const fs::path& startDirectory) {
  state_.currentDirectories.clear();
  const fs::path start = CanonicalOrNormal(startDirectory);
  char bestLetter = 0;
  std::size_t bestDepth = 0;
  for (char letter : drives_.Letters()) {
    const fs::path folder = CanonicalOrNormal(drives_.HostPath(letter));
    if (folder.empty()) continue;
    const auto depth = DepthInside(start, folder);
    if (depth && (bestLetter == 0 || *depth > bestDepth)) {
      bestLetter = letter;
      bestDepth = *depth;
    }
  }
  if (bestLetter == 0) {
    state_.currentDrive = DefaultStartDrive(drives_);
    return;
  }
  state_.currentDrive = bestLetter;
  // The rest of the start directory becomes the current directory, as far
  // as the drive shows it: each host name matched without regard to case,
  // stopping at the first one that is no visible directory.
  dos::DosDrive* drive = drives_.Find(bestLetter);
  dos::PathComponents directory;
  auto part = start.begin();
  std::advance(part, bestDepth);
  for (; part != start.end(); ++part) {
    const std::string name = part->string();
    if (name.empty()) continue;
    if (!dos::IsValidShortName(name)) break;
    dos::PathComponents candidate = directory;
    candidate.push_back(*dos::CanonicalName(name));
    auto entry = drive->Find(candidate);
    if (!entry || !entry->directory) break;
    directory = std::move(candidate);
  }
  if (!directory.empty()) state_.currentDirectories[bestLetter] = std::move(directory);
}

bool DosSystem::DriveLiesWithin(char inner, char outer) const {
  dos::DosDrive* const innerDrive = drives_.Find(inner);
  dos::DosDrive* const outerDrive = drives_.Find(outer);
  if (innerDrive == nullptr || outerDrive == nullptr) return false;
  if (innerDrive == outerDrive) return true;
  const fs::path& innerHost = drives_.HostPath(inner);
  if (innerHost.empty()) return false;
  return FolderLiesWithin(innerHost, outer);
}

bool DosSystem::DirectoryLiesWithin(std::string_view directory, char outer) const {
  auto resolved = Resolve(directory);
  if (!resolved) return false;
  // A changer's diskette is not made for the question: nothing is asked of it.
  if (drives_.Changer(resolved->path.drive) != nullptr) return false;
  const auto folder = resolved->drive->HostFolder(resolved->path.components);
  return folder && FolderLiesWithin(*folder, outer);
}

bool DosSystem::FolderLiesWithin(const fs::path& folder, char outer) const {
  if (drives_.Find(outer) == nullptr) return false;
  const fs::path& outerHost = drives_.HostPath(outer);
  if (outerHost.empty()) return false;
  // The paths tell for folders not made yet; the folders' identities tell
  // for one folder reached by two paths (a bind mount among them).
  return DepthInside(CanonicalOrNormal(folder), CanonicalOrNormal(outerHost)).has_value() ||
         host::FolderIsOrHolds(outerHost, folder);
}

const dos::PathComponents& DosSystem::CurrentDirectory(char letter) const {
  static const dos::PathComponents kRoot;
  auto found = state_.currentDirectories.find(letter);
  return found == state_.currentDirectories.end() ? kRoot : found->second;
}

dos::Result<ResolvedPath> DosSystem::Resolve(std::string_view path) const {
  auto resolved = dos::ResolveDosPath(path, state_.currentDrive,
                                      [this](char letter) { return CurrentDirectory(letter); });
  if (!resolved) return resolved.error();
  auto drive = DriveFor(resolved->drive);
  if (!drive) return drive.error();
  return ResolvedPath{std::move(*resolved), *drive};
}

bool DosSystem::FileExists(std::string_view path) const {
  auto resolved = Resolve(path);
  if (!resolved) return false;
  // A changer's diskette is not made for the question: nothing is asked of it.
  if (drives_.Changer(resolved->path.drive) != nullptr) return false;
  auto entry = resolved->drive->Find(resolved->path.components);
  return entry && !entry->directory;
}

dos::Result<dos::DosDrive*> DosSystem::DriveFor(char letter) const {
  dos::DosDrive* drive = drives_.Find(letter);
  if (drive == nullptr) return dos::DosError::kInvalidDrive;
  return drive;
}

dos::Status DosSystem::ChangeDirectory(std::string_view path) {
  auto resolved = Resolve(path);
  if (!resolved) return resolved.error();
  return ChangeDirectory(std::move(resolved).value());
}

dos::Status DosSystem::ChangeDirectory(ResolvedPath resolved) {
  if (auto found = resolved.drive->FindDirectory(resolved.path.components); !found) return found;
  if (resolved.path.components.empty()) {
    state_.currentDirectories.erase(resolved.path.drive);
  } else {
    state_.currentDirectories[resolved.path.drive] = std::move(resolved.path.components);
  }
  return dos::Done{};
}

dos::Status DosSystem::ChangeDrive(char letter) {
  letter = dos::AsciiUpper(letter);
  if (drives_.Find(letter) == nullptr) return dos::DosError::kInvalidDrive;
  state_.currentDrive = letter;
  return dos::Done{};
}

std::optional<fs::path> DosSystem::CurrentHostFolder() const {
  dos::DosDrive* drive = drives_.Find(state_.currentDrive);
  if (drive == nullptr) return std::nullopt;
  return drive->HostFolder(CurrentDirectory(state_.currentDrive));
}

host::HostResult<host::HostFd> DosSystem::OpenCurrentHostFolder() const {
  dos::DosDrive* drive = drives_.Find(state_.currentDrive);
  if (drive == nullptr) return host::HostFd();
  const auto root = drive->HostFolder({});
  const auto folder = drive->HostFolder(CurrentDirectory(state_.currentDrive));
  if (!root || !folder) return host::HostFd();
  auto rootFd = host::OpenedFd(::open(root->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!rootFd) return rootFd.error();
  const fs::path relative = folder->lexically_relative(*root);
  if (relative.empty()) return host::HostError{EXDEV};
  return host::OpenBeneath(rootFd->get(), *root, relative == "." ? "" : relative.string(),
                           O_PATH | O_DIRECTORY);
}

dos::Result<std::unique_ptr<DosSystem>, dos::ErrorText> DosSystemFromEnvironment(
    const std::optional<host::SharedState>& handed) {
  // Every program writes dates; a SOURCE_DATE_EPOCH it cannot read would
  // make a release that only looks reproducible.
  if (auto problem = dos::SourceDateEpochProblem()) return dos::ErrorText{*problem};
  std::error_code cwdError;
  const fs::path start = fs::current_path(cwdError);
  if (cwdError) return dos::ErrorText{"cannot tell the start directory: " + cwdError.message()};
  std::vector<DriveMapping> mappings;
  if (const char* table = std::getenv(host::kDrivesVariable)) {
    auto parsed = ParseDriveTable(table, start);
    if (!parsed) return parsed.error();
    mappings = std::move(parsed).value();
  } else {
    mappings.push_back(DriveMapping{'C', start});
  }
  auto dos = std::make_unique<DosSystem>(DriveTable::FromMappings(mappings));
  // A parent hands its current drive and directories down; the start
  // directory counts only without them.
  if (handed && dos->drives().Find(handed->currentDrive) != nullptr) {
    dos->state() = *handed;
  } else {
    dos->StartIn(start);
  }
  return dos;
}

dos::Result<std::unique_ptr<DosSystem>, dos::ErrorText> DosSystemForRun(
    const host::HandedDownState& handed) {
  std::optional<host::SharedState> taken = handed.state();
  if (taken) taken->diskettes.clear();
  auto made = DosSystemFromEnvironment(taken);
  if (!made) return made;
  std::unique_ptr<DosSystem> dos = std::move(made).value();
  if (dos->drives().Changer(dos->currentDrive()) != nullptr) {
    std::error_code cwdError;
    dos->StartIn(fs::current_path(cwdError));
  }
  return dos;
}

dos::Result<std::unique_ptr<DosSystem>, dos::ErrorText> DosSystemFromEnvironment() {
  return DosSystemFromEnvironment(host::HandedDownState::FromEnvironment().state());
}

}  // namespace updisk::system
