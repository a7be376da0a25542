// Whether a diskette image file is in use by a program other than ours: a
// FUSE file system (fusefat) that has it mounted read-write, a loop device
// over it, any program holding it open for writing. Writing such an image
// underneath its other user loses what either writes: the other program
// writes back what it has cached over our files when it lets go.
#pragma once

#include <filesystem>

namespace updisk::host {

// True when a loop device is backed by `image`, or a process has it open
// for writing (found with a read lease, which the kernel refuses while the
// file is open for writing anywhere; where leases are not to be had, for
// a file of another owner or a file system without them, only the loop
// devices are looked at). False when nothing can be told.
bool FileInUseElsewhere(const std::filesystem::path& image);

}  // namespace updisk::host
