// Directory services of the program: change directory and delete by pattern.
#pragma once

#include <source_location>
#include <string_view>

#include "runtime/files.h"
#include "system/dos_system.h"

namespace updisk::runtime {

// Makes the path the current directory of its drive. 75 when access is
// denied, 76 in every other case.
void ChangeDirectory(system::DosSystem& dos, std::string_view path,
                     std::source_location where = std::source_location::current());

// Deletes the ordinary files matching the pattern ("*" and "?"), read-only
// ones included, subdirectories, hidden and system files not. 53 when
// nothing matches; for each match in turn 55 when the program holds it open,
// 75 when it is read-only, 53 for any other failure. What was deleted before
// a failure stays deleted.
void DeleteFiles(system::DosSystem& dos, const Files& files, std::string_view pattern,
                 std::source_location where = std::source_location::current());

}  // namespace updisk::runtime
