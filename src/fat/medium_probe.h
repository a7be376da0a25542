// What a host medium holds besides a FAT file system, as libblkid finds it:
// another file system, a partition table, a swap area, a RAID member. A
// diskette that is blank (all zeros, a new sparse image), holds FAT, or
// holds bytes no prober knows (a used or damaged diskette) holds nothing
// foreign, and formatting it is what the operator asked for; anything else
// is a medium that was never a diskette, and formatting would destroy it.
#pragma once

#include <optional>
#include <string>

#include "dos/result.h"

namespace updisk::fat {

// What the medium open as `fd` (an image file or a block device) holds, in
// words that follow "holds": "an ext2 file system", "a partition table",
// "more than one file system signature". Nothing for a blank, FAT or
// unrecognised medium; kReadFault when the medium cannot be probed.
dos::Result<std::optional<std::string>> ProbeForeignContents(int fd);

}  // namespace updisk::fat
