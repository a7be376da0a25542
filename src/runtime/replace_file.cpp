#include "runtime/replace_file.h"

#include "runtime/dos_error_mapping.h"
#include "runtime/run_time_error.h"

namespace updisk::runtime {

namespace {

using system::DosError;

// 75 for a read-only file or a directory; a missing file is no error.
void RaiseIfReadOnly(const system::ResolvedPath& file, std::source_location where) {
  const auto entry = file.drive->Find(file.path.components);
  if (entry.ok()) {
    if (entry->readOnly || entry->directory) {
      throw RuntimeError(ErrorNumber::kPathFileAccessError, where);
    }
    return;
  }
  if (entry.error() != DosError::kFileNotFound)
    RaiseDosError(entry.error(), Operation::kOpen, where);
}

// Writes the bytes into the new file and closes it; the first failure.
system::Status WriteAndClose(system::DriveFile& file, std::string_view bytes) {
  const auto written = file.Write(bytes);
  const auto closed = file.Close();
  return written.ok() ? closed : written;
}

}  // namespace

void ReplaceFileContents(system::DosSystem& dos, std::string_view path, std::string_view bytes,
                         std::source_location where) {
  const auto file = Check(dos.Resolve(path), Operation::kOpen, where);
  RaiseIfReadOnly(file, where);
  system::DosDrive& drive = *file.drive;
  const system::PathComponents& target = file.path.components;
  auto replacement =
      Check(drive.CreateTemporary(system::PathComponents(target.begin(), target.end() - 1)),
            Operation::kOpen, where);
  system::Status put = WriteAndClose(*replacement.file, bytes);
  if (put.ok()) put = drive.Replace(replacement.path, target);
  if (!put.ok()) {
    // Only the new file goes; the old one was never touched.
    (void)drive.Remove(replacement.path);
    RaiseDosError(put.error(), Operation::kOther, where);
  }
}

}  // namespace updisk::runtime
