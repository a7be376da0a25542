/*
 * Puts the DOS rules in front of a storage. An operation on an existing entry goes through one
 * shared lookup, and one that makes or moves a name through shared checks of the medium, the name
 * and the parent; the entry's attributes are judged next, and the storage is asked to change
 * something only at the end. The order of the checks decides which error a caller sees when
 * several apply. Besides the storage, the only state is a flag that remembers a drive found not
 * ready.
 */
#include "dos/dos_drive.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "dos/dos_path.h"

namespace updisk::dos {

// Only a plain miss is renamed; other errors, such as kReadFault, pass through so that a failing
// medium is not reported as a missing path.
Status AsDirectory(const Result<DirEntry>& found) {
  if (!found.ok()) {
    return found.error() == DosError::kFileNotFound ? DosError::kPathNotFound : found.error();
  }
  if (!found->directory) return DosError::kPathNotFound;
  return Done{};
}

namespace {

// The path must not be empty, since its end is stepped back by one; CheckParent calls this only
// with two or more components.
PathComponents ParentOf(const PathComponents& path) {
  return PathComponents(path.begin(), path.end() - 1);
}

// A device name is no file or directory: an entry of that name on a drive
// (a host folder or file called CON, an image's entry NUL.TXT) cannot be
// reached, listed or made, as on DOS, where the device takes the name.
bool NamesDevice(PathComponents::const_iterator begin, PathComponents::const_iterator end) {
  return std::any_of(begin, end, [](const std::string& name) { return IsDeviceName(name); });
}

bool NamesDevice(const PathComponents& path) {
  return NamesDevice(path.begin(), path.end());
}

}  // namespace

// The drive owns the storage from here on. It must not be null, as the methods use it without a
// test.
DosDrive::DosDrive(std::unique_ptr<Drive> storage) : storage_(std::move(storage)) {}

Status DosDrive::CheckMedium() {
  Status medium = storage_->CheckMedium();
  // The other methods check the medium through this one and not through the storage directly, or a
  // drive that is not ready would go unrecorded. Nothing here clears the flag again.
  if (!medium && medium.error() == DosError::kNotReady) metNotReady_ = true;
  return medium;
}

void DosDrive::MediumMayHaveChanged() {
  storage_->MediumMayHaveChanged();
}

void DosDrive::BeginCommand() {
  storage_->BeginCommand();
}

void DosDrive::EndCommand() {
  storage_->EndCommand();
}

Status DosDrive::CheckParent(const PathComponents& path) {
  // A single component lies in the root, which needs no lookup. For a longer path only the
  // immediate parent is looked up, and the medium must have been checked before.
  if (path.size() < 2) return Done{};
  if (NamesDevice(path.begin(), path.end() - 1)) return DosError::kPathNotFound;
  return AsDirectory(storage_->Find(ParentOf(path)));
}

// Whether the name is already taken is left to the caller. The device test comes after the parent
// test, so NOSUCH\CON reports kPathNotFound while CON in a directory that exists reports
// kAccessDenied.
Status DosDrive::CheckNewName(const PathComponents& path) {
  if (auto medium = CheckMedium(); !medium) return medium;
  if (path.empty()) return DosError::kAccessDenied;
  if (!IsValidShortName(path.back())) return DosError::kInvalidName;
  if (auto parent = CheckParent(path); !parent) return parent;
  // The device has the name: no file or directory is made under it.
  if (IsDeviceName(path.back())) return DosError::kAccessDenied;
  return Done{};
}

Result<DirEntry> DosDrive::FindExisting(const PathComponents& path) {
  if (auto medium = CheckMedium(); !medium) return medium.error();
  if (path.empty()) return DosError::kAccessDenied;
  // The storage is not asked for the name itself, as it may well hold such an entry. SUB\NUL is
  // kFileNotFound when SUB exists and kPathNotFound when it does not; CON\X is kPathNotFound
  // because the device stands on the way.
  if (NamesDevice(path)) {
    if (auto parent = CheckParent(path); !parent) return parent.error();
    return DosError::kFileNotFound;
  }
  // A name found has a directory above it; only a miss asks whether the
  // directory is there, which decides what the miss is called.
  auto found = storage_->Find(path);
  if (found.ok()) return found;
  if (auto parent = CheckParent(path); !parent) return parent.error();
  return found;
}

Result<std::vector<DirEntry>> DosDrive::List(const PathComponents& directory) {
  if (auto medium = CheckMedium(); !medium) return medium.error();
  std::vector<DirEntry> listed;
  if (!directory.empty()) {
    if (auto found = AsDirectory(FindExisting(directory)); !found) return found.error();
    // The dot entries are made up here, so the storage's own listing must not contain them;
    // RemoveDirectory depends on that too.
    listed.push_back(DirEntry{.name = ".", .directory = true});
    listed.push_back(DirEntry{.name = "..", .directory = true});
  }
  auto entries = storage_->List(directory);
  if (!entries.ok()) return entries.error();
  // The test takes its entry by const reference and so moves nothing; only the entries that are
  // kept are moved out.
  std::copy_if(std::make_move_iterator(entries->begin()), std::make_move_iterator(entries->end()),
               std::back_inserter(listed),
               [](const DirEntry& entry) { return !IsDeviceName(entry.name); });
  return listed;
}

Result<std::vector<DirEntry>> DosDrive::OrdinaryFiles(const PathComponents& directory,
                                                      std::string_view pattern) {
  // A name without wildcards matches one entry at most: when a lookup finds
  // it, the directory need not be read and every entry in it looked at.
  if (pattern.find_first_of("*?") == std::string_view::npos) {
    PathComponents path = directory;
    path.emplace_back(pattern);
    // A miss, an error or an entry that does not qualify falls through to the listing, which then
    // decides the result: a missing directory is an error, no match an empty vector.
    if (auto found = Find(path);
        found.ok() && IsOrdinaryFile(*found) && MatchesPattern(found->name, pattern)) {
      return std::vector<DirEntry>{std::move(*found)};
    }
  }
  auto entries = List(directory);
  if (!entries.ok()) return entries.error();
  std::vector<DirEntry> files;
  for (DirEntry& entry : *entries) {
    if (IsOrdinaryFile(entry) && MatchesPattern(entry.name, pattern)) {
      files.push_back(std::move(entry));
    }
  }
  return files;
}

Result<DirEntry> DosDrive::Find(const PathComponents& path) {
  // The root has no entry of its own to look up, and FindExisting would refuse it with
  // kAccessDenied.
  if (path.empty()) {
    if (auto medium = CheckMedium(); !medium) return medium.error();
    return DirEntry{.name = "", .directory = true};
  }
  return FindExisting(path);
}

Status DosDrive::FindDirectory(const PathComponents& directory) {
  return AsDirectory(Find(directory));
}

Result<std::unique_ptr<DriveFile>> DosDrive::Open(const PathComponents& path, OpenMode mode) {
  if (mode == OpenMode::kRead) {
    auto entry = FindExisting(path);
    if (!entry.ok()) return entry.error();
    if (entry->directory) return DosError::kAccessDenied;
    return storage_->Open(path, mode);
  }
  if (auto checked = CheckNewName(path); !checked) return checked.error();
  auto entry = storage_->Find(path);
  if (!entry.ok()) {
    // Only a plain miss may lead to Create. After any other error the file might be there, and
    // creating it could destroy its contents.
    if (entry.error() != DosError::kFileNotFound) return entry.error();
    return storage_->Create(path);
  }
  // This must stand before the read-only fallback below, or kWrite on a read-only file would open
  // it for reading instead of being refused. A hidden file is refused for kWrite but opens for
  // kReadWrite.
  if (mode == OpenMode::kWrite && !MayBeCreatedOver(*entry)) return DosError::kAccessDenied;
  if (entry->directory) return DosError::kAccessDenied;
  // A read-only file refuses writing: read-write opens it for reading.
  if (entry->readOnly) return storage_->Open(path, OpenMode::kRead);
  return storage_->Open(path, mode);
}

Result<std::unique_ptr<Replacement>> DosDrive::OpenReplacement(
    const PathComponents& path, std::optional<std::uint32_t> expectedSize) {
  if (auto checked = CheckNewName(path); !checked) return checked.error();
  auto entry = storage_->Find(path);
  // The refusal comes when the replacement is opened, before the caller has written any data for
  // it.
  if (entry.ok() && !MayBeCreatedOver(*entry)) return DosError::kAccessDenied;
  if (!entry.ok() && entry.error() != DosError::kFileNotFound) return entry.error();
  return storage_->OpenReplacement(path, expectedSize);
}

Status DosDrive::Remove(const PathComponents& path) {
  auto entry = FindExisting(path);
  if (!entry.ok()) return entry.error();
  // Hidden and system files may be removed, although MayBeCreatedOver would refuse them.
  if (entry->directory || entry->readOnly) return DosError::kAccessDenied;
  return storage_->Remove(path);
}

// Names are expected as List spells them, since the branch for many names compares them exactly.
// An empty `names` succeeds without touching the storage.
Status DosDrive::RemoveFiles(const PathComponents& directory, std::span<const std::string> names) {
  // A few names are looked up one by one, so that the other entries of a
  // large host folder are never looked at; many are matched against one
  // listing of the directory.
  constexpr std::size_t kLookedUpOneByOne = 16;
  std::unordered_map<std::string, DirEntry> byName;
  if (names.size() <= kLookedUpOneByOne) {
    for (const std::string& name : names) {
      PathComponents path = directory;
      path.push_back(name);
      auto entry = Find(path);
      // A missing name is only left out of the map, so it counts when its turn comes below. Any
      // other error ends the call before a file is removed.
      if (!entry.ok() && entry.error() != DosError::kFileNotFound) return entry.error();
      if (entry.ok()) byName.emplace(name, std::move(*entry));
    }
  } else {
    auto entries = List(directory);
    if (!entries.ok()) return entries.error();
    for (DirEntry& entry : *entries) {
      // The key needs its own copy, because the entry holding the name is moved in the same call.
      std::string name = entry.name;
      byName.emplace(std::move(name), std::move(entry));
    }
  }
  const auto mayGo = [&byName](const std::string& name) -> Status {
    const auto found = byName.find(name);
    if (found == byName.end()) return DosError::kFileNotFound;
    if (found->second.directory || found->second.readOnly) return DosError::kAccessDenied;
    return Done{};
  };
  // The files before the first that may not go, go.
  std::size_t removable = 0;
  // With A, B and C where B is read-only, the loop stops at B with one removable file: A is
  // removed, C stays and kAccessDenied is returned.
  Status refusal = Done{};
  for (const std::string& name : names) {
    refusal = mayGo(name);
    if (!refusal.ok()) break;
    ++removable;
  }
  if (removable > 0) {
    // A failure here concerns a file before the refused one, so it is reported in place of the
    // refusal.
    if (Status removed = storage_->RemoveFiles(directory, names.first(removable)); !removed) {
      return removed;
    }
  }
  return refusal;
}

// Neither entry itself is looked up here; the callers do that, because Rename and Replace treat an
// existing target differently. A device as the source counts as missing, as the target it is
// refused.
Status DosDrive::CheckMove(const PathComponents& from, const PathComponents& to) {
  if (auto medium = CheckMedium(); !medium) return medium;
  if (from.empty() || to.empty()) return DosError::kAccessDenied;
  if (!IsValidShortName(to.back())) return DosError::kInvalidName;
  if (auto parent = CheckParent(from); !parent) return parent;
  if (auto parent = CheckParent(to); !parent) return parent;
  if (IsDeviceName(from.back())) return DosError::kFileNotFound;
  if (IsDeviceName(to.back())) return DosError::kAccessDenied;
  return Done{};
}

Status DosDrive::Rename(const PathComponents& from, const PathComponents& to) {
  if (auto checked = CheckMove(from, to); !checked) return checked;
  if (auto source = storage_->Find(from); !source.ok()) return source.error();
  auto target = storage_->Find(to);
  // Any existing target stops the renaming, the source itself included: renaming A to A gives
  // kFileExists. Directories and read-only files may be renamed.
  if (target.ok()) return DosError::kFileExists;
  if (target.error() != DosError::kFileNotFound) return target.error();
  return storage_->Rename(from, to);
}

Status DosDrive::Replace(const PathComponents& from, const PathComponents& to) {
  if (auto checked = CheckMove(from, to); !checked) return checked;
  auto source = storage_->Find(from);
  if (!source.ok()) return source.error();
  // Only the source must be a file; its read-only attribute does not matter. For the target a miss
  // is fine, and an existing one must pass MayBeCreatedOver.
  if (source->directory) return DosError::kAccessDenied;
  auto target = storage_->Find(to);
  if (target.ok() && !MayBeCreatedOver(*target)) return DosError::kAccessDenied;
  if (!target.ok() && target.error() != DosError::kFileNotFound) return target.error();
  return storage_->Replace(from, to);
}

Status DosDrive::MakeDirectory(const PathComponents& path) {
  if (auto checked = CheckNewName(path); !checked) return checked;
  auto entry = storage_->Find(path);
  // A file of that name refuses the directory just as a directory does, and with kAccessDenied,
  // not the kFileExists of Rename.
  if (entry.ok()) return DosError::kAccessDenied;
  if (entry.error() != DosError::kFileNotFound) return entry.error();
  return storage_->MakeDirectory(path);
}

Status DosDrive::RemoveDirectory(const PathComponents& path) {
  auto entry = FindExisting(path);
  if (!entry.ok()) {
    return entry.error() == DosError::kFileNotFound ? DosError::kPathNotFound : entry.error();
  }
  if (!entry->directory) return DosError::kPathNotFound;
  // The storage is asked directly: List of this class adds "." and "..", so no subdirectory would
  // count as empty, and it hides device names, so entries still inside would go unnoticed.
  auto inside = storage_->List(path);
  if (!inside.ok()) return inside.error();
  if (!inside->empty()) return DosError::kAccessDenied;
  return storage_->RemoveDirectory(path);
}

Result<std::uint32_t> DosDrive::FreeBytes() {
  if (auto medium = CheckMedium(); !medium) return medium.error();
  auto bytes = storage_->FreeBytes();
  if (!bytes.ok()) return bytes.error();
  // The cap is applied in 64 bits before narrowing. 5000000000 bytes become 2147483647; the cast
  // alone would wrap them to 705032704.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(*bytes, kMaxFreeBytes));
}

Result<std::uint64_t> DosDrive::LostBytes() {
  if (auto medium = CheckMedium(); !medium) return medium.error();
  return storage_->LostBytes();
}

Result<std::uint64_t> DosDrive::FreeLostClusters() {
  if (auto medium = CheckMedium(); !medium) return medium.error();
  return storage_->FreeLostClusters();
}

// No medium check comes first, as it would refuse a medium of unknown format, which formatting can
// make usable. The storage is told of the change even after a failure, since part of the medium
// may already be rewritten.
Status DosDrive::Format(const FormatOptions& options) {
  const Status formatted = storage_->Format(options);
  storage_->MediumMayHaveChanged();
  return formatted;
}

std::optional<std::filesystem::path> DosDrive::HostFolder(const PathComponents& directory) {
  // The storage answers only for a directory that is there.
  if (!CheckMedium().ok() || NamesDevice(directory)) return std::nullopt;
  return storage_->HostFolder(directory);
}

bool DosDrive::SameFile(const PathComponents& path, DosDrive& other,
                        const PathComponents& otherPath) {
  // The same path on the same drive is answered without asking the storage, so this holds even for
  // a file that does not exist.
  if (&other == this && path == otherPath) return true;
  if (!CheckMedium().ok() || !other.CheckMedium().ok()) return false;
  if (NamesDevice(path) || NamesDevice(otherPath)) return false;
  const auto identity = storage_->Identity(path);
  // The first test matters: two paths that both lack an identity would otherwise compare equal and
  // pass for one file.
  return identity && identity == other.storage_->Identity(otherPath);
}

}  // namespace updisk::dos
