// Reads of what a host file or a block device holds on its medium, not of
// the host's cache of it: what a verify reads back after a write.
#pragma once

#include <cstdint>
#include <span>

#include "host/host_errors.h"

namespace updisk::host {

// How a read reached the medium.
enum class MediumReadWay {
  kDirect,        // O_DIRECT: the cache was passed by
  kCacheDropped,  // the cached pages of the range were dropped, then read
};

struct MediumRead {
  std::size_t bytes = 0;  // fewer than asked at the end of a file
  MediumReadWay way = MediumReadWay::kDirect;
};

// Reads buffer.size() bytes at `offset` of `fd` as its medium holds them.
// Where `offset` is a multiple of `alignment` (the block size the host's
// direct reads need: 512 for a diskette's sectors, 4096 for a host file),
// O_DIRECT is set on the descriptor for the read and cleared again, and the
// data goes through a buffer aligned as the host needs. Where the host
// refuses that (tmpfs before it took direct reads, where the cache is all
// there is of a file anyway; a device whose blocks are larger than
// `alignment`), the cached pages of just that range are dropped
// (POSIX_FADV_DONTNEED) and the range read afresh. The caller has flushed
// what it wrote before (only clean pages can be dropped), once for the
// whole read-back, not once a block. The descriptor must not be in use by
// another thread meanwhile.
HostResult<MediumRead> ReadFromMedium(int fd, std::uint64_t offset, std::span<std::uint8_t> buffer,
                                      std::size_t alignment);

}  // namespace updisk::host
