// Replacing one file by another on the same drive, so that a file rewritten
// by the program is never left half written: the new content is written to a
// file beside it first and put in its place only when it is complete.
#pragma once

#include <source_location>
#include <string_view>

#include "system/dos_system.h"

namespace updisk::runtime {

// 75 when `path` names a read-only file or a directory; a missing file is
// no error. Other failures of the drive raise their own numbers (71 not
// ready, ...).
void RaiseIfReadOnly(system::DosSystem& dos, std::string_view path,
                     std::source_location where = std::source_location::current());

// Puts `replacement` in the place of `target` (both on one drive). An
// existing target is first renamed to `backup`, put back when the
// replacement cannot take its name, and removed once it has (a backup that
// cannot be removed stays and is replaced next time). Errors as for
// renaming and deleting: 75 access denied, 70 write-protected, 71 not ready.
void ReplaceFile(system::DosSystem& dos, std::string_view replacement, std::string_view target,
                 std::string_view backup,
                 std::source_location where = std::source_location::current());

// Removes a file when it is there; failures are ignored (cleaning up after a
// failure that is being reported already).
void RemoveFileQuietly(system::DosSystem& dos, std::string_view path);

}  // namespace updisk::runtime
