// What the tests of blank diskettes share: blanks broken off mid-write, and
// the placing of a folder that allows no name of the blank's own.
#pragma once

#include <filesystem>

#include "fat/blank_diskette.h"

namespace updisk::testing {

// The host's calls, but no name of the blank's own may be made (EINVAL), so
// the blank is written under the image's own name.
fat::BlankPlacing ExclusiveOnly();

// Makes a blank by `placing` in a child process that the file size limit
// kills in the middle of writing it: what an interruption leaves. False
// when the child was not broken off.
bool InterruptedBlank(const std::filesystem::path& image, const fat::BlankPlacing& placing);

}  // namespace updisk::testing
