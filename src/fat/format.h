// Formatting a medium: a fresh, empty FAT file system whose layout follows
// from the medium's size (the DOS diskette layouts from 160K to 2.88M; a
// medium of another size, such as a block device, is filled with a FAT12
// or FAT16 layout as mkfs.fat chooses it).
#pragma once

#include <cstdint>

#include "dos/drive.h"
#include "dos/result.h"
#include "fat/medium.h"

namespace updisk::fat {

// The size a missing image is created with: a 1.44M diskette.
inline constexpr std::uint64_t kDefaultImageBytes = 1440 * 1024;

// The volume serial number a format gives a medium of `mediumBytes`: from
// the clock and the process, as DOS takes it from the clock; under
// SOURCE_DATE_EPOCH from that moment and the size alone, so that two runs
// of one job make the same diskettes.
std::uint32_t VolumeSerial(std::uint64_t mediumBytes);

// A quick format (/Q) writes the boot sector, the FATs and the root
// directory; an unconditional one (/U without /Q) also clears every data
// sector. The writes come in an order that leaves a consistent file system
// (the old one emptied, or the new one) whichever of them is the last to
// reach the medium. kUnknownMedia for a medium of a size no layout fits or
// one that holds something foreign (another file system, a partition
// table: Medium::ForeignContents), whatever the options, and then nothing
// is written; kWriteProtected when the medium may not be written.
dos::Status FormatMedium(Medium& medium, const dos::FormatOptions& options = {});

}  // namespace updisk::fat
