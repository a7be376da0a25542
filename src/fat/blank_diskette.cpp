#include "fat/blank_diskette.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fat/format.h"
#include "fat/medium.h"
#include "host/host_errors.h"

namespace updisk::fat {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLeftoverPrefix = ".updisk-blank-";
constexpr std::size_t kLeftoverLetters = 6;  // mkstemp's XXXXXX
// The largest blank a changer makes: a 2.88M diskette.
constexpr std::uint64_t kLargestBlankBytes = 2880 * 1024;
// How often a name of its own is drawn anew when a sweep of another process
// took the one just made before it was locked.
constexpr int kNameAttempts = 8;

// The first sector of a blank while it is made under the image's own name.
// It holds no boot sector signature, so it never mounts as a diskette.
std::array<std::uint8_t, kMediumSectorSize> UnfinishedMark() {
  std::array<std::uint8_t, kMediumSectorSize> sector{};
  constexpr std::string_view text =
      "updisk: an unfinished blank diskette, made anew on its next use\r\n";
  std::copy(text.begin(), text.end(), sector.begin());
  return sector;
}

// The whole image of a freshly formatted diskette of `bytes` bytes.
dos::Result<std::vector<std::uint8_t>> BlankImage(std::uint64_t bytes) {
  MemoryMedium medium{std::vector<std::uint8_t>(bytes)};
  if (dos::Status formatted = FormatMedium(medium, {.unconditional = false, .quick = true});
      !formatted) {
    return formatted.error();
  }
  return medium.bytes();
}

bool WriteAll(int fd, const std::uint8_t* bytes, std::size_t size, off_t at) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t put = ::pwrite(fd, bytes + done, size - done, at + static_cast<off_t>(done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (put == 0) errno = EIO;
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  return true;
}

// Where the file system has no fallocate of its own.
bool NoAllocation(int error) {
  return error == EOPNOTSUPP || error == ENOSYS || error == EINVAL;
}

// Writes the sectors of `blank` from the second on that hold anything; the
// file is first given the room of the whole blank (fallocate: a full host
// disk fails here, before any diskette work), whose other sectors read as
// zero. Where the file system cannot allocate, the file is sized instead;
// where it may not be sized so either, nor written past its end (FAT
// through fusefat), every sector is written in order.
// `allocates` is false once the folder's file system said it has no
// fallocate, which is then not asked again.
bool WriteBody(int fd, const std::vector<std::uint8_t>& blank, bool& allocates) {
  if (allocates && ::fallocate(fd, 0, 0, static_cast<off_t>(blank.size())) != 0) {
    if (!NoAllocation(errno)) return false;
    allocates = false;
  }
  if (::ftruncate(fd, static_cast<off_t>(blank.size())) != 0) {
    return WriteAll(fd, blank.data() + kMediumSectorSize, blank.size() - kMediumSectorSize,
                    kMediumSectorSize);
  }
  const auto zero = [&](std::size_t sector) {
    const auto from = blank.begin() + static_cast<std::ptrdiff_t>(sector * kMediumSectorSize);
    return std::all_of(from, from + kMediumSectorSize, [](std::uint8_t b) { return b == 0; });
  };
  const std::size_t sectors = blank.size() / kMediumSectorSize;
  for (std::size_t first = 1; first < sectors;) {
    if (zero(first)) {
      ++first;
      continue;
    }
    std::size_t end = first + 1;
    while (end < sectors && !zero(end)) ++end;
    const std::size_t at = first * kMediumSectorSize;
    if (!WriteAll(fd, blank.data() + at, (end - first) * kMediumSectorSize, static_cast<off_t>(at)))
      return false;
    first = end;
  }
  return true;
}

// Writes the blank into `fd`: the mark first, then everything behind the
// first sector, flushed, and the boot sector last, flushed. However it is
// broken off, the file is either whole or starts with the mark (or is
// still empty).
dos::Status WriteBlank(int fd, const std::vector<std::uint8_t>& blank, bool& allocates) {
  const auto mark = UnfinishedMark();
  const bool written = WriteAll(fd, mark.data(), mark.size(), 0) &&
                       WriteBody(fd, blank, allocates) && ::fdatasync(fd) == 0 &&
                       WriteAll(fd, blank.data(), kMediumSectorSize, 0) && ::fsync(fd) == 0;
  if (written) return dos::Done{};
  return errno == ENOSPC || errno == EFBIG || errno == EDQUOT ? dos::DosError::kDiskFull
                                                              : dos::DosError::kWriteFault;
}

// As any file made here: readable and writable as the umask allows.
void SetUsualMode(int fd) {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  (void)::fchmod(fd, 0666 & ~mask);
}

// Flushes the folder of `image` once a name was put in it, so the blank is
// there after a power cut, as every replaced file is. A folder that cannot
// be flushed (EINVAL: the file system has nothing to flush) is no failure.
dos::Status SyncFolder(const fs::path& image, const BlankPlacing& placing) {
  const fs::path folder = image.parent_path().empty() ? fs::path(".") : image.parent_path();
  if (placing.syncFolder(folder.c_str()) == 0 || errno == EINVAL || errno == EROFS) {
    return dos::Done{};
  }
  return host::WriteErrorFromErrno(errno);
}

// Where the folder's file system refuses a way of placing the blank.
bool RefusedHere(int error) {
  return error == EINVAL || error == ENOSYS || error == EPERM || error == EOPNOTSUPP;
}

dos::DosError CreateError(int error) {
  return error == EACCES || error == EROFS ? dos::DosError::kWriteProtected
                                           : host::WriteErrorFromErrno(error);
}

bool SameFile(int fd, const fs::path& path) {
  struct stat open {};
  struct stat named {};
  return ::fstat(fd, &open) == 0 && ::lstat(path.c_str(), &named) == 0 &&
         open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

// Takes the lock of a file just made; false when another process holds it
// (a sweep about to remove it) or the name no longer leads to it.
bool LockFresh(int fd, const fs::path& path) {
  return ::flock(fd, LOCK_EX | LOCK_NB) == 0 && SameFile(fd, path);
}

// What placing a blank through a name of its own came to.
enum class Placed { kDone, kTaken, kRefused, kFailed };

struct Attempt {
  Placed placed;
  dos::DosError error = dos::DosError::kNone;
};

// Writes the blank under a name of its own beside `image`, then moves it
// into place by rename without replacing, or else by a hard link; a folder
// known to refuse the rename is not asked for it. `kind` learns what the
// folder allowed.
Attempt PlaceThroughOwnName(const fs::path& image, const std::vector<std::uint8_t>& blank,
                            const BlankPlacing& placing, BlankFolderKind& kind, bool& allocates) {
  const std::string pattern = (image.parent_path() / kLeftoverPrefix).string() + "XXXXXX";
  std::string own;
  int fd = -1;
  for (int attempt = 0; attempt < kNameAttempts && fd < 0; ++attempt) {
    own = pattern;
    fd = placing.createOwn(own.data());
    if (fd < 0) {
      if (RefusedHere(errno)) {
        kind = BlankFolderKind::kNeither;
        return {Placed::kRefused};
      }
      return {Placed::kFailed, CreateError(errno)};
    }
    if (!LockFresh(fd, own)) {
      // Not ours any more: the sweep that locked it removes it.
      ::close(fd);
      fd = -1;
    }
  }
  if (fd < 0) return {Placed::kFailed, dos::DosError::kSharingViolation};
  SetUsualMode(fd);
  Attempt result{Placed::kDone};
  const bool tryRename = kind != BlankFolderKind::kLinks;
  if (dos::Status written = WriteBlank(fd, blank, allocates); !written) {
    result = {Placed::kFailed, written.error()};
  } else if (tryRename && placing.renameNoReplace(own.c_str(), image.c_str()) == 0) {
    kind = BlankFolderKind::kRenames;
    ::close(fd);
    if (dos::Status synced = SyncFolder(image, placing); !synced) {
      return {Placed::kFailed, synced.error()};
    }
    return {Placed::kDone};
  } else if (tryRename && errno == EEXIST) {
    result = {Placed::kTaken};
  } else if (tryRename && !RefusedHere(errno)) {
    result = {Placed::kFailed, host::WriteErrorFromErrno(errno)};
  } else if (placing.link(own.c_str(), image.c_str()) == 0) {
    kind = BlankFolderKind::kLinks;
    result = {Placed::kDone};
  } else if (errno == EEXIST) {
    result = {Placed::kTaken};
  } else if (!RefusedHere(errno)) {
    result = {Placed::kFailed, host::WriteErrorFromErrno(errno)};
  } else {
    kind = BlankFolderKind::kNeither;
    result = {Placed::kRefused};
  }
  ::unlink(own.c_str());
  ::close(fd);
  if (result.placed == Placed::kDone) {
    if (dos::Status synced = SyncFolder(image, placing); !synced) {
      result = {Placed::kFailed, synced.error()};
    }
  }
  return result;
}

// Creates the image's own name exclusively and writes the blank into it.
dos::Status PlaceUnderImageName(const fs::path& image, const std::vector<std::uint8_t>& blank,
                                const BlankPlacing& placing, bool& allocates) {
  const int fd = placing.createExclusive(image.c_str());
  if (fd < 0) return errno == EEXIST ? dos::DosError::kFileExists : CreateError(errno);
  // Until the lock is held the file is empty, and an empty image is never
  // taken for an unfinished blank.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Another program opened the fresh image first and has it now.
    const int error = errno;
    ::close(fd);
    return error == EWOULDBLOCK ? dos::DosError::kFileExists : host::WriteErrorFromErrno(error);
  }
  SetUsualMode(fd);
  dos::Status written = WriteBlank(fd, blank, allocates);
  // A blank that could not be written whole is not left as a diskette.
  if (!written && SameFile(fd, image)) ::unlink(image.c_str());
  ::close(fd);
  if (written) written = SyncFolder(image, placing);
  return written;
}

bool IsLeftoverName(std::string_view name) {
  if (name.size() != kLeftoverPrefix.size() + kLeftoverLetters ||
      !name.starts_with(kLeftoverPrefix))
    return false;
  return std::all_of(name.begin() + kLeftoverPrefix.size(), name.end(),
                     [](unsigned char c) { return std::isalnum(c) != 0; });
}

// Removes `path` when it is a regular file no larger than a blank that no
// process holds locked and that `accept` takes (given its descriptor).
template <typename Accept>
bool RemoveIfUnlocked(const fs::path& path, Accept accept) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool removed = false;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<std::uint64_t>(st.st_size) <= kLargestBlankBytes && accept(fd) &&
      ::flock(fd, LOCK_EX | LOCK_NB) == 0 && accept(fd) && SameFile(fd, path)) {
    removed = ::unlink(path.c_str()) == 0;
  }
  ::close(fd);
  return removed;
}

bool StartsWithMark(int fd) {
  std::array<std::uint8_t, kMediumSectorSize> sector{};
  return ::pread(fd, sector.data(), sector.size(), 0) == static_cast<ssize_t>(sector.size()) &&
         sector == UnfinishedMark();
}

}  // namespace

BlankPlacing BlankPlacing::Host() {
  return {
      .createOwn = [](char* pattern) { return ::mkostemp(pattern, O_CLOEXEC); },
      .renameNoReplace =
          [](const char* from, const char* to) {
            return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
          },
      .link = [](const char* from, const char* to) { return ::link(from, to); },
      .createExclusive =
          [](const char* path) {
            return ::open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
          },
      .syncFolder =
          [](const char* path) {
            const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0) return -1;
            const int synced = ::fsync(fd);
            const int error = errno;
            ::close(fd);
            errno = error;
            return synced;
          },
  };
}

BlankFolderKind BlankFolderKinds::KindOf(const fs::path& folder) const {
  const auto found = kinds_.find(folder.lexically_normal().string());
  return found == kinds_.end() ? BlankFolderKind::kUnknown : found->second;
}

void BlankFolderKinds::Remember(const fs::path& folder, BlankFolderKind kind) {
  kinds_[folder.lexically_normal().string()] = kind;
}

bool BlankFolderKinds::Allocates(const fs::path& folder) const {
  return !withoutAllocation_.contains(folder.lexically_normal().string());
}

void BlankFolderKinds::RememberNoAllocation(const fs::path& folder) {
  withoutAllocation_.insert(folder.lexically_normal().string());
}

dos::Status CreateBlankDiskette(const fs::path& image, std::uint64_t bytes) {
  BlankFolderKinds folders;
  return CreateBlankDiskette(image, bytes, folders);
}

dos::Status CreateBlankDiskette(const fs::path& image, std::uint64_t bytes,
                                BlankFolderKinds& folders) {
  return CreateBlankDisketteBy(image, BlankPlacing::Host(), bytes, folders);
}

dos::Status CreateBlankDisketteBy(const fs::path& image, const BlankPlacing& placing,
                                  std::uint64_t bytes) {
  BlankFolderKinds folders;
  return CreateBlankDisketteBy(image, placing, bytes, folders);
}

dos::Status CreateBlankDisketteBy(const fs::path& image, const BlankPlacing& placing,
                                  std::uint64_t bytes, BlankFolderKinds& folders) {
  auto blank = BlankImage(bytes);
  if (!blank) return blank.error();
  const fs::path folder = image.parent_path();
  BlankFolderKind kind = folders.KindOf(folder);
  bool allocates = folders.Allocates(folder);
  const auto remembered = [&](dos::Status status) {
    if (kind != BlankFolderKind::kUnknown) folders.Remember(folder, kind);
    if (!allocates) folders.RememberNoAllocation(folder);
    return status;
  };
  if (kind == BlankFolderKind::kNeither) {
    return remembered(PlaceUnderImageName(image, *blank, placing, allocates));
  }
  const Attempt attempt = PlaceThroughOwnName(image, *blank, placing, kind, allocates);
  (void)remembered(dos::Done{});
  switch (attempt.placed) {
    case Placed::kDone:
      return dos::Done{};
    case Placed::kTaken:
      return dos::DosError::kFileExists;
    case Placed::kFailed:
      return attempt.error;
    case Placed::kRefused:
      break;
  }
  return remembered(PlaceUnderImageName(image, *blank, placing, allocates));
}

void RemoveLeftoverBlanks(const fs::path& folder) {
  std::error_code error;
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    if (!IsLeftoverName(entry->path().filename().string())) continue;
    RemoveIfUnlocked(entry->path(), [](int) { return true; });
  }
}

bool IsUnfinishedBlank(const fs::path& image) {
  const int fd = ::open(image.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  const bool unfinished = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && StartsWithMark(fd);
  ::close(fd);
  return unfinished;
}

bool RemoveUnfinishedBlank(const fs::path& image) {
  // A finished image is only read here, never locked, so a program using
  // it meanwhile is not disturbed.
  return RemoveIfUnlocked(image, StartsWithMark);
}

}  // namespace updisk::fat
