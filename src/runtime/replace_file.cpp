#include "runtime/replace_file.h"

#include "runtime/dos_error_mapping.h"
#include "runtime/run_time_error.h"

namespace updisk::runtime {

namespace {

using system::DosError;

bool IsMissing(DosError error) {
  return error == DosError::kFileNotFound || error == DosError::kPathNotFound;
}

// Whether the path names an entry; drive failures raise.
bool Exists(const system::ResolvedPath& file, std::source_location where) {
  const auto entry = file.drive->Find(file.path.components);
  if (entry.ok()) return true;
  if (IsMissing(entry.error())) return false;
  RaiseDosError(entry.error(), Operation::kOther, where);
}

}  // namespace

void RaiseIfReadOnly(system::DosSystem& dos, std::string_view path, std::source_location where) {
  const auto file = Check(dos.Resolve(path), Operation::kOpen, where);
  const auto entry = file.drive->Find(file.path.components);
  if (entry.ok()) {
    if (entry->readOnly || entry->directory) {
      throw RuntimeError(ErrorNumber::kPathFileAccessError, where);
    }
    return;
  }
  if (!IsMissing(entry.error())) RaiseDosError(entry.error(), Operation::kOpen, where);
}

void ReplaceFile(system::DosSystem& dos, std::string_view replacement, std::string_view target,
                 std::string_view backup, std::source_location where) {
  const auto from = Check(dos.Resolve(replacement), Operation::kOther, where);
  const auto to = Check(dos.Resolve(target), Operation::kOther, where);
  const auto saved = Check(dos.Resolve(backup), Operation::kOther, where);
  if (from.drive != to.drive || saved.drive != to.drive) {
    throw RuntimeError(ErrorNumber::kIllegalFunctionCall, where);
  }
  system::DosDrive& drive = *to.drive;
  if (!Exists(to, where)) {
    Check(drive.Rename(from.path.components, to.path.components), Operation::kOther, where);
    return;
  }
  // A backup left by an interrupted earlier replacement is stale by now.
  if (Exists(saved, where)) {
    Check(drive.Remove(saved.path.components), Operation::kOther, where);
  }
  Check(drive.Rename(to.path.components, saved.path.components), Operation::kOther, where);
  const auto renamed = drive.Rename(from.path.components, to.path.components);
  if (!renamed.ok()) {
    (void)drive.Rename(saved.path.components, to.path.components);
    RaiseDosError(renamed.error(), Operation::kOther, where);
  }
  // The replacement stands; a backup that cannot be removed now is removed
  // by the next replacement.
  (void)drive.Remove(saved.path.components);
}

void RemoveFileQuietly(system::DosSystem& dos, std::string_view path) {
  const auto file = dos.Resolve(path);
  if (file.ok()) (void)file->drive->Remove(file->path.components);
}

}  // namespace updisk::runtime
