// Rewriting a file so that it is never left half written: the new content
// is written as a replacement of the file (dos::Replacement), which takes
// the old file's place in one step only when it is complete.
#pragma once

#include <source_location>
#include <string_view>

#include "system/dos_system.h"

namespace updisk::runtime {

// Gives the file `path` exactly `bytes`; a missing file is made. 75 when
// `path` names a read-only file or a directory. Any other failure (70
// write-protected, 71 not ready, 61 disk full, ...) leaves the old file as
// it was and no new file behind. No other file is touched.
void ReplaceFileContents(system::DosSystem& dos, std::string_view path, std::string_view bytes,
                         std::source_location where = std::source_location::current());

}  // namespace updisk::runtime
