#include "runtime/replace_file.h"

#include <algorithm>
#include <cstdint>

#include "runtime/dos_error_mapping.h"
#include "runtime/run_time_error.h"

namespace updisk::runtime {

namespace {

using dos::DosError;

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

}  // namespace

void ReplaceFileContents(system::DosSystem& dos, std::string_view path, std::string_view bytes,
                         std::source_location where) {
  const auto file = Check(dos.Resolve(path), Operation::kOpen, where);
  RaiseIfReadOnly(file, where);
  const auto size = static_cast<std::uint32_t>(std::min<std::size_t>(bytes.size(), UINT32_MAX));
  auto replacement =
      Check(file.drive->OpenReplacement(file.path.components, size), Operation::kOpen, where);
  // Unless it is committed whole, what was written is discarded and the old
  // file stays.
  dos::Status put = replacement->Write(bytes);
  if (put.ok()) put = replacement->Commit(std::nullopt);
  if (!put.ok()) RaiseDosError(put.error(), Operation::kOther, where);
}

}  // namespace updisk::runtime
