#include "host/medium_read.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace updisk::host {

namespace {

// Memory aligned for any direct read: a page.
constexpr std::size_t kMemoryAlignment = 4096;

struct FreeAligned {
  void operator()(std::uint8_t* bytes) const { std::free(bytes); }
};

// Reads until `bytes` are there or the file ends; the errno of a failure.
HostResult<std::size_t> ReadAt(int fd, std::uint64_t offset, std::uint8_t* into,
                               std::size_t bytes) {
  std::size_t done = 0;
  while (done < bytes) {
    const ssize_t got = ::pread(fd, into + done, bytes - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return HostError{errno};
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

// The direct read; EINVAL where the host will not read this descriptor or
// this range directly.
HostResult<std::size_t> ReadDirect(int fd, std::uint64_t offset, std::span<std::uint8_t> buffer,
                                   std::size_t alignment) {
  const std::size_t whole = (buffer.size() + alignment - 1) / alignment * alignment;
  const std::size_t allocated =
      (whole + kMemoryAlignment - 1) / kMemoryAlignment * kMemoryAlignment;
  std::unique_ptr<std::uint8_t, FreeAligned> bounce(
      static_cast<std::uint8_t*>(std::aligned_alloc(kMemoryAlignment, allocated)));
  if (!bounce) return HostError{ENOMEM};
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return HostError{errno};
  if (::fcntl(fd, F_SETFL, flags | O_DIRECT) != 0) return HostError{EINVAL};
  auto got = ReadAt(fd, offset, bounce.get(), whole);
  (void)::fcntl(fd, F_SETFL, flags);
  if (!got) return got.error();
  const std::size_t bytes = std::min(*got, buffer.size());
  std::memcpy(buffer.data(), bounce.get(), bytes);
  return bytes;
}

}  // namespace

HostResult<MediumRead> ReadFromMedium(int fd, std::uint64_t offset, std::span<std::uint8_t> buffer,
                                      std::size_t alignment) {
  if (alignment != 0 && offset % alignment == 0) {
    auto direct = ReadDirect(fd, offset, buffer, alignment);
    if (direct) return MediumRead{*direct, MediumReadWay::kDirect};
    if (direct.error().number != EINVAL) return direct.error();
  }
  // The caller flushed the range: its pages are clean and can be dropped.
  (void)::posix_fadvise(fd, static_cast<off_t>(offset), static_cast<off_t>(buffer.size()),
                        POSIX_FADV_DONTNEED);
  auto got = ReadAt(fd, offset, buffer.data(), buffer.size());
  if (!got) return got.error();
  return MediumRead{*got, MediumReadWay::kCacheDropped};
}

}  // namespace updisk::host
