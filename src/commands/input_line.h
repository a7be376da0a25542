// Reading one answer line from standard input, one byte at a time: updisk's
// own console shares the same input file, so nothing past the line end may
// be taken from it.
#pragma once

#include <optional>
#include <string>

namespace updisk::commands {

// The line without its line end (LF, or CR LF); nullopt at the end of the
// input before any byte.
std::optional<std::string> ReadInputLine(int fd = 0);

}  // namespace updisk::commands
