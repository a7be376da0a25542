#include "runtime/directories.h"

#include "runtime/dos_error_mapping.h"

namespace updisk::runtime {

void ChangeDirectory(system::DosSystem& dos, std::string_view path, std::source_location where) {
  // A bad name (64) or a letter that names no drive (68) is a fault of the
  // path itself; everything the directory change meets is 75 or 76.
  Check(dos.Resolve(path), Operation::kOther, where);
  Check(dos.ChangeDirectory(path), Operation::kChangeDirectory, where);
}

void DeleteFiles(system::DosSystem& dos, const Files& files, std::string_view pattern,
                 std::source_location where) {
  auto resolved = Check(dos.Resolve(pattern), Operation::kOther, where);
  system::DosDrive& drive = *resolved.drive;
  Check(drive.CheckMedium(), Operation::kDelete, where);
  system::DosPath target = resolved.path;
  if (target.components.empty()) throw RuntimeError(ErrorNumber::kFileNotFound, where);
  const std::string namePattern = target.components.back();
  target.components.pop_back();
  auto entries = drive.List(target.components);
  if (!entries) RaiseDosError(entries.error(), Operation::kDelete, where);

  std::vector<system::DirEntry> matches;
  for (const auto& entry : *entries) {
    if (entry.directory || entry.hidden || entry.system || entry.volumeLabel) continue;
    if (system::MatchesPattern(entry.name, namePattern)) matches.push_back(entry);
  }
  if (matches.empty()) throw RuntimeError(ErrorNumber::kFileNotFound, where);

  for (const auto& match : matches) {
    system::DosPath file = target;
    file.components.push_back(match.name);
    if (files.IsOpen(file)) throw RuntimeError(ErrorNumber::kFileAlreadyOpen, where);
    if (match.readOnly) throw RuntimeError(ErrorNumber::kPathFileAccessError, where);
    Check(drive.Remove(file.components), Operation::kDelete, where);
  }
}

}  // namespace updisk::runtime
