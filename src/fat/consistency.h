// Whether a FAT volume is sound enough to be written. Our writes trust the
// FAT and the directories: a file whose clusters another entry also holds
// would lose them to a deletion or be overwritten by a copy, an entry after
// the end mark would come back to life when a new entry takes the end
// mark's place. So before the first write of a mount the whole tree is read
// once (the boot sector, one FAT, every directory once), and a volume
// found damaged is not written at all. Lost clusters (held in the FAT, by
// no entry) are no damage: an interrupted write leaves them, and they
// harm nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "dos/result.h"
#include "fat/layout.h"
#include "fat/medium.h"

namespace updisk::fat {

enum class Damage {
  kCrossLinked,        // two entries, or a directory and a file, share a cluster
  kChainLoops,         // a chain comes back to a cluster of its own
  kChainLeavesData,    // a cluster number outside the data area
  kChainEndsFree,      // a chain leads to a free cluster
  kChainEndsReserved,  // a chain leads to a reserved or bad cluster
  kChainTooShort,      // fewer clusters than the file's size needs
  kEntryAfterEnd,      // a live-looking entry behind a directory's end mark
  kWrongDotEntries,    // "." and ".." missing, misplaced or pointing elsewhere
};

// What the volume on `medium` (laid out as `layout`, the boot sector's)
// shows of damage first, or nothing for a sound volume. An error when a
// sector cannot be read.
dos::Result<std::optional<Damage>> FindDamage(Medium& medium, const FatLayout& layout);

// The lost clusters of the volume: taken in the FAT (neither free nor
// marked bad) and reached by no entry's chain, in ascending order. Nothing
// on a damaged volume, where what no entry reaches cannot be told safely.
dos::Result<std::vector<std::uint32_t>> FindLostClusters(Medium& medium, const FatLayout& layout);

}  // namespace updisk::fat
