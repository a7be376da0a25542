#include "runtime/directories.h"

#include <optional>
#include <string>
#include <vector>

#include "runtime/dos_error_mapping.h"

namespace updisk::runtime {

void ChangeDirectory(system::DosSystem& dos, std::string_view path, std::source_location where) {
  // A letter that names no drive (68) is a fault of the path itself; a
  // name with a character DOS refuses (A+B, C:\APP as a directory's name)
  // names no directory, and like everything else the directory change
  // meets it is 75 or 76.
  auto resolved = dos.Resolve(path);
  const bool badName = !resolved && resolved.error() == dos::DosError::kInvalidName;
  auto directory =
      Check(std::move(resolved), badName ? Operation::kChangeDirectory : Operation::kOther, where);
  Check(dos.ChangeDirectory(std::move(directory)), Operation::kChangeDirectory, where);
}

namespace {

// Why a file matching a deletion pattern may not go: 55 while the program
// holds it open, 75 when it is read-only.
std::optional<ErrorNumber> DeletionRefusal(const Files& files, dos::DosPath file,
                                           const dos::DirEntry& entry) {
  file.components.push_back(entry.name);
  if (files.IsOpen(file)) return ErrorNumber::kFileAlreadyOpen;
  if (entry.readOnly) return ErrorNumber::kPathFileAccessError;
  return std::nullopt;
}

}  // namespace

void DeleteFiles(system::DosSystem& dos, const Files& files, std::string_view pattern,
                 std::source_location where) {
  auto resolved = Check(dos.Resolve(pattern), Operation::kOther, where);
  dos::DosDrive& drive = *resolved.drive;
  Check(drive.CheckMedium(), Operation::kDelete, where);
  dos::DosPath target = resolved.path;
  if (target.components.empty()) throw RuntimeError(ErrorNumber::kFileNotFound, where);
  const std::string namePattern = target.components.back();
  target.components.pop_back();
  auto matches = drive.OrdinaryFiles(target.components, namePattern);
  if (!matches) RaiseDosError(matches.error(), Operation::kDelete, where);
  if (matches->empty()) throw RuntimeError(ErrorNumber::kFileNotFound, where);

  // Each match in turn: the first that may not go stops the deletion there,
  // and the files before it go, all in one pass over the directory.
  std::vector<std::string> deletable;
  std::optional<ErrorNumber> refusal;
  for (const auto& match : *matches) {
    refusal = DeletionRefusal(files, target, match);
    if (refusal) break;
    deletable.push_back(match.name);
  }
  if (!deletable.empty()) {
    Check(drive.RemoveFiles(target.components, deletable), Operation::kDelete, where);
  }
  if (refusal) throw RuntimeError(*refusal, where);
}

}  // namespace updisk::runtime
