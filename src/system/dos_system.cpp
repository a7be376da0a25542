/*
 * Joins a table of drives to the state of one session: the current drive, a current directory per
 * drive and the diskette numbers. A path goes through Resolve, which completes it from that state
 * and finds its drive, and the directory commands store their result only after the drive has
 * confirmed it. A drive at its root has no entry among the current directories. The functions at
 * the end build a system: they read the drive table, then take a handed state or let StartIn
 * derive one from the start directory.
 */
#include "system/dos_system.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "dos/ascii.h"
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

}  // namespace

DosSystem::DosSystem(DriveTable drives) : drives_(std::move(drives)) {
  const auto letters = drives_.Letters();
  if (!letters.empty() && drives_.Find('C') == nullptr) state_.currentDrive = letters.front();
  for (const char letter : letters) {
    if (DiskChanger* changer = drives_.Changer(letter)) {
      // The callback reads the number from state_ at each call and keeps no copy, so a state
      // assigned whole later on is followed too. It gives nullopt while no number is recorded for
      // the letter.
      changer->FollowInserted([this, letter]() -> std::optional<int> {
        const auto found = state_.diskettes.find(letter);
        if (found == state_.diskettes.end()) return std::nullopt;
        return found->second;
      });
    }
  }
}

void DosSystem::InsertNextDiskette(char letter) {
  letter = AsciiUpper(letter);
  if (const DiskChanger* changer = drives_.Changer(letter)) {
    // The changer itself is not altered here: the new number goes into the state, where its
    // callback finds it. It must be stored before the drives are told of a change below.
    state_.diskettes[letter] = changer->NextNumber();
  }
  MediumMayHaveChanged();
}

// Forgets the current directories of all drives, not just of the one it picks. The rest of the
// state, such as the diskette numbers, stays.
void DosSystem::StartIn(const fs::path& startDirectory) {
  state_.currentDirectories.clear();
  const fs::path start = CanonicalOrNormal(startDirectory);
  char bestLetter = 0;
  std::size_t bestDepth = 0;
  for (char letter : drives_.Letters()) {
    const fs::path folder = CanonicalOrNormal(drives_.HostPath(letter));
    if (folder.empty()) continue;
    const auto depth = DepthInside(start, folder);
    // With C on /work and D on /work/disk, a start in /work/disk/sub gives the depths 2 and 3, so
    // D wins. At equal depth the earlier letter stays.
    if (depth && (bestLetter == 0 || *depth > bestDepth)) {
      bestLetter = letter;
      bestDepth = *depth;
    }
  }
  if (bestLetter == 0) {
    const auto letters = drives_.Letters();
    // An empty table also ends up with C, although no such drive can then be found.
    state_.currentDrive = drives_.Find('C') != nullptr || letters.empty() ? 'C' : letters.front();
    return;
  }
  state_.currentDrive = bestLetter;
  // The rest of the start directory becomes the current directory, as far
  // as the drive shows it: each host name matched without regard to case,
  // stopping at the first one that is no visible directory.
  DosDrive* drive = drives_.Find(bestLetter);
  PathComponents directory;
  auto part = start.begin();
  // Skips the components that belong to the drive's own folder. The start path has at least that
  // many, since they matched.
  std::advance(part, bestDepth);
  for (; part != start.end(); ++part) {
    const std::string name = part->string();
    if (name.empty()) continue;
    // This check must come before CanonicalName, whose result is used without a test of its own.
    if (!IsValidShortName(name)) break;
    PathComponents candidate = directory;
    candidate.push_back(*CanonicalName(name));
    // Each longer path is looked up before it is kept, so the directory stays at the last level
    // the drive confirmed.
    auto entry = drive->Find(candidate);
    if (!entry || !entry->directory) break;
    directory = std::move(candidate);
  }
  if (!directory.empty()) state_.currentDirectories[bestLetter] = std::move(directory);
}

bool DosSystem::DriveLiesWithin(char inner, char outer) const {
  DosDrive* const innerDrive = drives_.Find(inner);
  DosDrive* const outerDrive = drives_.Find(outer);
  if (innerDrive == nullptr || outerDrive == nullptr) return false;
  // Comes before the host paths are looked at, so a drive lies within itself even when it has no
  // host path.
  if (innerDrive == outerDrive) return true;
  const fs::path& innerHost = drives_.HostPath(inner);
  const fs::path& outerHost = drives_.HostPath(outer);
  if (innerHost.empty() || outerHost.empty()) return false;
  // The paths tell for folders not made yet; the folders' identities tell
  // for one folder reached by two paths (a bind mount among them).
  return DepthInside(CanonicalOrNormal(innerHost), CanonicalOrNormal(outerHost)).has_value() ||
         FolderIsOrHolds(outerHost, innerHost);
}

// The letter is looked up as given, without a change to upper case. The reference may point into
// the state, so do not hold it across a change of directories.
const PathComponents& DosSystem::CurrentDirectory(char letter) const {
  static const PathComponents kRoot;
  auto found = state_.currentDirectories.find(letter);
  return found == state_.currentDirectories.end() ? kRoot : found->second;
}

Result<ResolvedPath> DosSystem::Resolve(std::string_view path) const {
  // The callback supplies the directory of whichever drive the path turns out to name, not just of
  // the current one.
  auto resolved = ResolveDosPath(path, state_.currentDrive,
                                 [this](char letter) { return CurrentDirectory(letter); });
  if (!resolved) return resolved.error();
  auto drive = DriveFor(resolved->drive);
  if (!drive) return drive.error();
  return ResolvedPath{std::move(*resolved), *drive};
}

Result<DosDrive*> DosSystem::DriveFor(char letter) const {
  DosDrive* drive = drives_.Find(letter);
  if (drive == nullptr) return DosError::kInvalidDrive;
  return drive;
}

Status DosSystem::ChangeDirectory(std::string_view path) {
  auto resolved = Resolve(path);
  if (!resolved) return resolved.error();
  return ChangeDirectory(std::move(resolved).value());
}

// The drive must confirm the directory first, so a failure leaves the state as it was. The current
// drive does not change, even when the path lies on another one.
Status DosSystem::ChangeDirectory(ResolvedPath resolved) {
  if (auto found = resolved.drive->FindDirectory(resolved.path.components); !found) return found;
  if (resolved.path.components.empty()) {
    state_.currentDirectories.erase(resolved.path.drive);
  } else {
    state_.currentDirectories[resolved.path.drive] = std::move(resolved.path.components);
  }
  return Done{};
}

Status DosSystem::ChangeDrive(char letter) {
  // The state keeps the letter in upper case, because CurrentDirectory looks it up without
  // converting it. The directories stay, so a later return to a drive finds its old one.
  letter = AsciiUpper(letter);
  if (drives_.Find(letter) == nullptr) return DosError::kInvalidDrive;
  state_.currentDrive = letter;
  return Done{};
}

std::optional<fs::path> DosSystem::CurrentHostFolder() const {
  DosDrive* drive = drives_.Find(state_.currentDrive);
  if (drive == nullptr) return std::nullopt;
  return drive->HostFolder(CurrentDirectory(state_.currentDrive));
}

HostResult<HostFd> DosSystem::OpenCurrentHostFolder() const {
  DosDrive* drive = drives_.Find(state_.currentDrive);
  if (drive == nullptr) return HostFd();
  const auto root = drive->HostFolder({});
  const auto folder = drive->HostFolder(CurrentDirectory(state_.currentDrive));
  if (!root || !folder) return HostFd();
  // Only the drive's own folder is opened by its full path; what lies below it is left to
  // OpenBeneath, starting from this descriptor.
  auto rootFd = OpenedFd(::open(root->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!rootFd) return rootFd.error();
  // Worked out from the text alone: /work/disk and /work/disk/SUB give "SUB", and the root itself
  // gives ".", which is passed on as an empty path. An empty result means that no relative path
  // exists.
  const fs::path relative = folder->lexically_relative(*root);
  if (relative.empty()) return HostError{EXDEV};
  return OpenBeneath(rootFd->get(), *root, relative == "." ? "" : relative.string(),
                     O_PATH | O_DIRECTORY);
}

Result<std::unique_ptr<DosSystem>, ErrorText> DosSystemFromEnvironment(
    const std::optional<SharedState>& handed) {
  std::error_code cwdError;
  const fs::path start = fs::current_path(cwdError);
  if (cwdError) return ErrorText{"cannot tell the start directory: " + cwdError.message()};
  std::vector<DriveMapping> mappings;
  // A variable that is set but names no drive is an error; only an unset one makes the start
  // directory drive C.
  if (const char* table = std::getenv(kDrivesVariable)) {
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
    // Replaces the whole state, diskette numbers included. Only the handed current drive is
    // checked against the table.
    dos->state() = *handed;
  } else {
    dos->StartIn(start);
  }
  return dos;
}

Result<std::unique_ptr<DosSystem>, ErrorText> DosSystemForRun(const HandedDownState& handed) {
  std::optional<SharedState> taken = handed.state();
  // Clears the numbers in the local copy, before the system is built from it.
  if (taken) taken->diskettes.clear();
  auto made = DosSystemFromEnvironment(taken);
  if (!made) return made;
  std::unique_ptr<DosSystem> dos = std::move(made).value();
  if (dos->drives().Changer(dos->currentDrive()) != nullptr) {
    std::error_code cwdError;
    // Drops the handed directories as well, but leaves the other settings of the state, such as
    // the verify switch, in place.
    dos->StartIn(fs::current_path(cwdError));
  }
  return dos;
}

// Unlike DosSystemForRun, this keeps the handed diskette numbers and accepts a disk changer as the
// current drive.
Result<std::unique_ptr<DosSystem>, ErrorText> DosSystemFromEnvironment() {
  return DosSystemFromEnvironment(HandedDownState::FromEnvironment().state());
}

}  // namespace updisk::system
