/*
 * Wraps host file calls so that failures come back as values: DOS errors from the read, seek and
 * length of an open file, the raw errno from the others. The read, write and lock loops repeat a
 * call that a signal interrupted. Stamping drops its failure.
 */
#include "host/host_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>

#include "dos/dos_time.h"

namespace updisk::host {

dos::StatusOf<HostError> WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return HostError{errno};
    // No progress and no errno: without this the loop could spin forever.
    if (put == 0) return HostError{EIO};
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return dos::Done{};
}

dos::Result<std::size_t> ReadOpenHostFile(int fd, std::span<char> buffer) {
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return DosErrorFromErrno(errno);
  }
}

dos::Status SeekOpenHostFile(int fd, std::uint32_t position) {
  if (::lseek(fd, static_cast<off_t>(position), SEEK_SET) < 0) return DosErrorFromErrno(errno);
  return dos::Done{};
}

dos::Result<std::uint32_t> OpenHostFileLength(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return DosErrorFromErrno(errno);
  // Capped in 64 bits before the cast: 5 GiB gives 4294967295, where a bare cast would wrap to 1
  // GiB.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(st.st_size, UINT32_MAX));
}

void StampOpenHostFile(int fd, std::optional<dos::DosTimestamp> written) {
  std::time_t stamp = 0;
  if (written) {
    stamp = dos::HostTimeOf(*written);
  } else if (dos::SourceDateEpoch()) {
    stamp = dos::StampTime();
  } else {
    return;
  }
  // Only the modification time is set; the access time stays.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {stamp, 0}};
  (void)::futimens(fd, times);
}

HostResult<std::string> ReadHostFile(const std::filesystem::path& file) {
  // Cleared so that a value left by an earlier call is not reported as this open's reason.
  errno = 0;
  std::ifstream in(file, std::ios::binary);
  // A stream tells no reason of its own; errno holds the host's, where
  // it set one.
  if (!in) return HostError{errno != 0 ? errno : EIO};
  std::ostringstream text;
  // An empty file sets only the failbit of `text`, which is not checked, so it gives an empty
  // string.
  text << in.rdbuf();
  if (in.bad()) return HostError{errno != 0 ? errno : EIO};
  return text.str();
}

HostResult<HostFd> LockFolder(const std::filesystem::path& folder) {
  auto fd = OpenedFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return fd;
  while (::flock(fd->get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) return HostError{errno};
  }
  return fd;
}

}  // namespace updisk::host
