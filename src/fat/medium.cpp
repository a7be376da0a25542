#include "fat/medium.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "fat/medium_probe.h"
#include "host/file_in_use.h"
#include "host/host_errors.h"
#include "host/medium_read.h"

namespace updisk::fat {

namespace {

// Subtracts instead of adding, so that a huge first sector cannot overflow the sum. With 2880
// sectors, 1024 bytes at sector 2879 fail, as 2 > 2880 - 2879. An empty range at the very end
// passes.
bool InRange(std::uint64_t first, std::size_t bytes, std::uint64_t sectors) {
  if (bytes % kMediumSectorSize != 0 || first > sectors) return false;
  return bytes / kMediumSectorSize <= sectors - first;
}

// An image file or a block device, through its file descriptor.
class HostMedium : public Medium {
 public:
  // Takes ownership of fd. A trailing part of a sector is rounded off and cannot be reached.
  HostMedium(int fd, std::uint64_t bytes, bool writable)
      : fd_(fd), sectors_(bytes / kMediumSectorSize), writable_(writable) {}
  ~HostMedium() override { ::close(fd_); }  // closing also drops the lock
  // A copy would close the same descriptor twice.
  HostMedium(const HostMedium&) = delete;
  HostMedium& operator=(const HostMedium&) = delete;

  std::uint64_t sectorCount() const override { return sectors_; }
  bool writable() const override { return writable_; }

  dos::Status Read(std::uint64_t first, std::span<std::uint8_t> buffer) override {
    if (!InRange(first, buffer.size(), sectors_)) return dos::DosError::kReadFault;
    std::size_t done = 0;
    while (done < buffer.size()) {
      const ssize_t got = ::pread(fd_, buffer.data() + done, buffer.size() - done,
                                  static_cast<off_t>(first * kMediumSectorSize + done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0)
        return got == 0 || errno == EIO ? dos::DosError::kReadFault
                                        : host::MediumErrorFromErrno(errno);
      done += static_cast<std::size_t>(got);
    }
    return dos::Done{};
  }

  // Directly (O_DIRECT) on a device and on an image where the host file
  // system reads directly; else the range's cached pages are dropped first
  // (see host/medium_read.h).
  dos::Status ReadFromMedium(std::uint64_t first, std::span<std::uint8_t> buffer) override {
    if (!InRange(first, buffer.size(), sectors_)) return dos::DosError::kReadFault;
    const auto read =
        host::ReadFromMedium(fd_, first * kMediumSectorSize, buffer, kMediumSectorSize);
    if (!read) {
      const int number = read.error().number;
      return number == EIO ? dos::DosError::kReadFault : host::MediumErrorFromErrno(number);
    }
    return read->bytes == buffer.size() ? dos::Status(dos::Done{})
                                        : dos::Status(dos::DosError::kReadFault);
  }

  dos::Status Write(std::uint64_t first, std::span<const std::uint8_t> bytes) override {
    if (!writable_) return dos::DosError::kWriteProtected;
    if (!InRange(first, bytes.size(), sectors_)) return dos::DosError::kGeneralFailure;
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t put = ::pwrite(fd_, bytes.data() + done, bytes.size() - done,
                                   static_cast<off_t>(first * kMediumSectorSize + done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return host::MediumWriteErrorFromErrno(put < 0 ? errno : EIO);
      done += static_cast<std::size_t>(put);
    }
    return dos::Done{};
  }

  // fdatasync: the data, and what reading it back needs (a new image's
  // length); the image's times need not reach the disk with it.
  dos::Status Flush() override {
    if (writable_ && ::fdatasync(fd_) != 0 && errno != EINVAL)
      return host::MediumWriteErrorFromErrno(errno);
    return dos::Done{};
  }

  dos::Result<std::optional<std::string>> ForeignContents() override {
    return ProbeForeignContents(fd_);
  }

 private:
  int fd_;
  std::uint64_t sectors_;
  bool writable_;
};

// An open image or device, and whether it may be written.
struct OpenedMedium {
  // Not closed by this struct: whoever receives it must close it or hand it to a HostMedium.
  int fd;
  bool writable;
};

// An image file that no one may write by its mode (0444): a diskette with
// its write-protect tab open, for every user, root included, as floppy
// emulators take a read-only file.
bool WriteProtectedByMode(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
         (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// Opens read-write where allowed and the file's mode lets anyone write it,
// else read-only.
host::HostResult<OpenedMedium> OpenReadWriteOrReadOnly(const std::filesystem::path& path,
                                                       int flags) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | flags);
  if (fd >= 0 && !WriteProtectedByMode(fd)) return OpenedMedium{fd, true};
  if (fd >= 0) {
    ::close(fd);
  } else if (errno != EACCES && errno != EPERM && errno != EROFS) {
    return host::HostError{errno};
  }
  const int readOnly = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
  if (readOnly < 0) return host::HostError{errno};
  return OpenedMedium{readOnly, false};
}

// A static inside the function is constructed at first use, so a wrapper can be set even while
// other globals are still being initialised.
MediumWrapper& Wrapper() {
  static MediumWrapper wrapper;
  return wrapper;
}

std::unique_ptr<Medium> Wrapped(std::unique_ptr<Medium> medium) {
  return Wrapper() ? Wrapper()(std::move(medium)) : std::move(medium);
}

// Takes the image's lock and makes the medium; `createBytes` sizes a
// missing or empty image. Closes the descriptor on failure.
dos::Result<std::unique_ptr<Medium>> LockedImage(int fd, bool writable,
                                                 std::uint64_t createBytes = 0) {
  struct stat st {};
  dos::DosError error = dos::DosError::kNone;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    error = host::MediumErrorFromErrno(errno);
  } else if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = dos::DosError::kReadFault;
  } else if (createBytes != 0 && st.st_size == 0) {
    // Only once the lock is held: another process may be filling it.
    if (::ftruncate(fd, static_cast<off_t>(createBytes)) != 0) {
      error =
          errno == ENOSPC || errno == EFBIG ? dos::DosError::kDiskFull : dos::DosError::kWriteFault;
    }
    st.st_size = static_cast<off_t>(createBytes);
  }
  if (error != dos::DosError::kNone) {
    ::close(fd);
    return error;
  }
  return Wrapped(
      std::make_unique<HostMedium>(fd, static_cast<std::uint64_t>(st.st_size), writable));
}

// The name the host's own file of groups or users gives a number (a static
// program has no name service), else the number.
template <typename Entry, typename Id>
std::string NameInFile(const char* path, Entry* (*next)(std::FILE*), Id Entry::*idOf,
                       char* Entry::*nameOf, Id id) {
  std::string name = std::to_string(id);
  if (std::FILE* file = std::fopen(path, "re")) {
    while (const Entry* entry = next(file)) {
      if (entry->*idOf == id) {
        // Copied into the string, since the entry lies in static storage that the next call
        // reuses.
        name = entry->*nameOf;
        break;
      }
    }
    std::fclose(file);
  }
  return name;
}

std::string GroupName(gid_t id) {
  return NameInFile("/etc/group", ::fgetgrent, &group::gr_gid, &group::gr_name, id);
}

std::string UserName(uid_t id) {
  return NameInFile("/etc/passwd", ::fgetpwent, &passwd::pw_uid, &passwd::pw_name, id);
}

}  // namespace

MemoryMedium::MemoryMedium(std::vector<std::uint8_t> bytes, bool writable)
    : bytes_(std::move(bytes)), writable_(writable) {}

std::uint64_t MemoryMedium::sectorCount() const {
  return bytes_.size() / kMediumSectorSize;
}

dos::Status MemoryMedium::Read(std::uint64_t first, std::span<std::uint8_t> buffer) {
  if (!InRange(first, buffer.size(), sectorCount())) return dos::DosError::kReadFault;
  std::memcpy(buffer.data(), bytes_.data() + first * kMediumSectorSize, buffer.size());
  return dos::Done{};
}

dos::Status MemoryMedium::Write(std::uint64_t first, std::span<const std::uint8_t> bytes) {
  if (!writable_) return dos::DosError::kWriteProtected;
  if (!InRange(first, bytes.size(), sectorCount())) return dos::DosError::kGeneralFailure;
  std::memcpy(bytes_.data() + first * kMediumSectorSize, bytes.data(), bytes.size());
  return dos::Done{};
}

dos::Result<std::unique_ptr<Medium>> OpenImageMedium(const std::filesystem::path& path) {
  // An image another program has mounted or a loop device stands on is
  // held, as a block device with a mount on it is.
  if (host::FileInUseElsewhere(path)) return dos::DosError::kSharingViolation;
  const auto opened = OpenReadWriteOrReadOnly(path, 0);
  if (!opened) return host::MediumErrorFromErrno(opened.error().number);
  return LockedImage(opened->fd, opened->writable);
}

dos::Result<std::unique_ptr<Medium>> CreateImageMedium(const std::filesystem::path& path,
                                                       std::uint64_t bytes) {
  if (host::FileInUseElsewhere(path)) return dos::DosError::kSharingViolation;
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EACCES || errno == EPERM || errno == EROFS) return OpenImageMedium(path);
    return errno == ENOENT ? dos::DosError::kPathNotFound : host::MediumErrorFromErrno(errno);
  }
  if (WriteProtectedByMode(fd)) {
    ::close(fd);
    return OpenImageMedium(path);
  }
  return LockedImage(fd, true, bytes);
}

dos::Result<std::unique_ptr<Medium>, DeviceOpenError> OpenDeviceMedium(
    const std::filesystem::path& path) {
  const auto opened = OpenReadWriteOrReadOnly(path, O_EXCL);
  if (!opened) {
    const int number = opened.error().number;
    return DeviceOpenError{host::MediumErrorFromErrno(number), number == EACCES || number == EPERM};
  }
  const auto [fd, writable] = *opened;
  struct stat st {};
  std::uint64_t bytes = 0;
  if (::fstat(fd, &st) != 0 || !S_ISBLK(st.st_mode) || ::ioctl(fd, BLKGETSIZE64, &bytes) != 0) {
    ::close(fd);
    return DeviceOpenError{dos::DosError::kReadFault};
  }
  if (bytes == 0) {
    ::close(fd);
    return DeviceOpenError{dos::DosError::kNotReady};
  }
  // No readahead: a floppy moves 45 KB a second, and the file system asks
  // for the sectors it needs (the FAT whole, a file's clusters in runs).
  (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
  return Wrapped(std::make_unique<HostMedium>(fd, bytes, writable));
}

// Affects media opened from now on; those already open stay as they are. An empty function ends
// the wrapping.
void SetMediumWrapper(MediumWrapper wrap) {
  Wrapper() = std::move(wrap);
}

std::string DeviceAccessNote(const std::filesystem::path& device) {
  std::string note = device.string() + ": permission denied; ";
  struct stat st {};
  // stat needs no permission on the device itself, so it works where open was refused.
  if (::stat(device.c_str(), &st) != 0) {
    note += "its owner and group decide who may open it";
  } else if ((st.st_mode & S_IRGRP) != 0) {
    // Group read is enough, since opening falls back to read-only. Mode 0660 names the group, 0600
    // the owner.
    note += "members of group " + GroupName(st.st_gid) + " may open it";
  } else {
    note += "only its owner " + UserName(st.st_uid) + " may open it";
  }
  return note + " (see README, \"A USB floppy drive for a user who is not root\")";
}

}  // namespace updisk::fat
