// Replacing a file in a host folder: the new contents go to a host file
// beside the target under a name that is no 8.3 name (so DOS never sees
// it), which rename(2) puts over the target when it is committed. Where the
// host file system cannot hold both, the target itself is emptied and
// written, as DOS does.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <random>
#include <string_view>
#include <vector>

#include "dos/code_page.h"
#include "host/folder_drive.h"
#include "host/host_errors.h"
#include "host/host_files.h"
#include "host/medium_read.h"

namespace updisk::host {

namespace {

// Our temporary files: "updisk-new-" and eight hexadecimal digits, a name
// far longer than 8.3 allows.
constexpr std::string_view kTemporaryPrefix = "updisk-new-";
constexpr std::size_t kTemporaryDigits = 8;
constexpr std::size_t kCopyBlock = 64 * 1024;
// A host file's blocks as direct reads take them (a multiple of any file
// system's block size up to a page).
constexpr std::size_t kHostDirectAlignment = 4096;

bool IsOurTemporaryName(std::string_view name) {
  if (!name.starts_with(kTemporaryPrefix)) return false;
  const std::string_view digits = name.substr(kTemporaryPrefix.size());
  return digits.size() == kTemporaryDigits &&
         digits.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The first names tried are numbered from 0, so that a leftover among them
// is found without reading the directory; a random one when those are
// taken.
constexpr unsigned kNumberedTemporaries = 8;

std::string NumberedTemporaryName(unsigned number) {
  std::array<char, kTemporaryDigits + 1> digits{};
  std::snprintf(digits.data(), digits.size(), "%08x", number);
  return std::string(kTemporaryPrefix) + digits.data();
}

std::string NewTemporaryName(unsigned attempt) {
  if (attempt < kNumberedTemporaries) return NumberedTemporaryName(attempt);
  static std::mt19937 random{std::random_device{}()};
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string name(kTemporaryPrefix);
  for (std::size_t at = 0; at < kTemporaryDigits; ++at) name += kDigits[random() % 16];
  return name;
}

bool SameInode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Takes a temporary file of ours that nobody writes any more: its writer
// holds an flock on it until it is renamed or removed, so a file that can
// be locked was left by a writer that was killed.
void RemoveIfLeftOver(int folder, const std::string& name) {
  struct stat named {};
  if (::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (!S_ISREG(named.st_mode)) return;
  HostFd fd(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return;
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0 || !SameInode(named, opened)) return;
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return;
  // Still the file that was locked under that name.
  if (::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
      !SameInode(named, opened)) {
    return;
  }
  (void)::unlinkat(folder, name.c_str(), 0);
}

bool IsFull(int error) {
  return error == ENOSPC || error == EDQUOT;
}

class FolderReplacement : public dos::Replacement {
 public:
  // `temporary` empty: written in place, into `fd`, the target itself.
  FolderReplacement(std::filesystem::path hostFolder, HostFd folder, HostFd fd,
                    std::string temporary, std::string target, bool targetExists)
      : hostFolder_(std::move(hostFolder)),
        folder_(std::move(folder)),
        fd_(std::move(fd)),
        temporary_(std::move(temporary)),
        target_(std::move(target)),
        targetExists_(targetExists) {}
  ~FolderReplacement() override { (void)Close(); }

  dos::Result<std::size_t> Read(std::span<char> buffer) override {
    return ReadOpenHostFile(fd_.get(), buffer);
  }

  dos::Status Write(std::string_view bytes) override {
    if (!fd_.valid()) return dos::DosError::kAccessDenied;
    while (!bytes.empty()) {
      const ssize_t put = ::write(fd_.get(), bytes.data(), bytes.size());
      if (put < 0 && errno == EINTR) continue;
      if (put < 0 && IsFull(errno) && WriteInPlace()) continue;
      if (put <= 0) {
        failure_ = put < 0 ? WriteErrorFromErrno(errno) : dos::DosError::kDiskFull;
        return failure_;
      }
      synced_ = false;
      bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return dos::Done{};
  }

  dos::Status Seek(std::uint32_t position) override {
    return SeekOpenHostFile(fd_.get(), position);
  }

  dos::Result<std::uint32_t> Length() override { return OpenHostFileLength(fd_.get()); }

  bool readOnly() const override { return false; }
  std::optional<std::filesystem::path> HostTemporaryFile() const override {
    if (temporary_.empty()) return std::nullopt;
    return hostFolder_ / temporary_;
  }
  std::optional<int> HostDescriptor() const override {
    if (!fd_.valid()) return std::nullopt;
    // Whatever is written through it is not known here.
    synced_ = false;
    return fd_.get();
  }

  void LeaveFlushToHost() override { flush_ = false; }

  dos::Status Commit(std::optional<dos::DosTimestamp> written) override {
    if (!fd_.valid()) return dos::DosError::kAccessDenied;
    if (failure_ != dos::DosError::kNone) {
      (void)Close();
      return failure_;
    }
    StampOpenHostFile(fd_.get(), written);
    if (dos::Status kept = KeepModeAndOwner(); !kept) {
      (void)Close();
      return kept;
    }
    // The data is on the medium before its name is: a power cut or a
    // diskette taken out after the rename never leaves an empty file. A
    // read-back flushed it already, and nothing was written since.
    if (dos::Status synced = SyncData(); !synced) {
      (void)Close();
      return synced;
    }
    const int closed = ::close(fd_.release());
    // Some file systems report a write that did not fit only at the close.
    if (closed != 0 && errno != EINTR) {
      const dos::DosError error = WriteErrorFromErrno(errno);
      (void)Close();
      return error;
    }
    if (temporary_.empty()) return dos::Done{};
    if (::renameat(folder_.get(), temporary_.c_str(), folder_.get(), target_.c_str()) != 0) {
      const dos::DosError error = DosErrorFromErrno(errno);
      (void)Close();
      return error;
    }
    temporary_.clear();
    // And the new name is on the medium before the commit is reported.
    if (!flush_) return dos::Done{};
    return SyncFolder();
  }

  // The new file's data is synced, then read from the medium directly, or
  // after its cached pages are dropped (see host/medium_read.h).
  dos::Result<bool> ReadBackFromMedium(const std::function<bool(std::string_view)>& take) override {
    if (!fd_.valid()) return dos::DosError::kAccessDenied;
    if (failure_ != dos::DosError::kNone) return failure_;
    // What is read back is what lasts: flushed even where the commit would
    // leave it to the host.
    if (dos::Status synced = SyncData(true); !synced) return synced.error();
    std::vector<std::uint8_t> block(kCopyBlock);
    for (std::uint64_t at = 0;;) {
      const auto read = ReadFromMedium(fd_.get(), at, block, kHostDirectAlignment);
      if (!read)
        return read.error().number == EIO ? dos::DosError::kReadFault
                                          : DosErrorFromErrno(read.error().number);
      if (read->bytes == 0) return true;
      if (!take(std::string_view(reinterpret_cast<const char*>(block.data()), read->bytes))) {
        return false;
      }
      at += read->bytes;
    }
  }

  // Without a commit the temporary file goes; written in place, the target
  // keeps what was written.
  dos::Status Close() override {
    if (fd_.valid()) (void)::close(fd_.release());
    if (!temporary_.empty()) {
      (void)::unlinkat(folder_.get(), temporary_.c_str(), 0);
      temporary_.clear();
    }
    return dos::Done{};
  }

 private:
  // The new file takes the mode and owner of the file it replaces, where
  // the host lets us: a user's 0600 file stays 0600 and theirs. An owner we
  // may not give (not root) or a mode the file system cannot hold (FAT) is
  // no failure. Written in place, the file keeps its own anyway.
  dos::Status KeepModeAndOwner() {
    if (temporary_.empty() || !targetExists_) return dos::Done{};
    struct stat old {};
    if (::fstatat(folder_.get(), target_.c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(old.st_mode)) {
      return dos::Done{};
    }
    // The owner first: a change of owner clears the set-user-ID bits.
    if (::fchown(fd_.get(), old.st_uid, old.st_gid) != 0 && errno != EPERM && errno != EINVAL) {
      return WriteErrorFromErrno(errno);
    }
    if (::fchmod(fd_.get(), old.st_mode & 07777) != 0 && errno != EPERM && errno != EOPNOTSUPP) {
      return WriteErrorFromErrno(errno);
    }
    return dos::Done{};
  }

  // Flushes the data written, once: nothing when it was flushed and not
  // written since, or when the commit is left to the host's own writeback
  // (unless `always`, for a read-back). A failure stays the file's, as a
  // failed write's does: the host reports a lost write to one fdatasync
  // only, and a later one would find nothing wrong.
  dos::Status SyncData(bool always = false) {
    if (synced_ || (!flush_ && !always)) return dos::Done{};
    if (::fdatasync(fd_.get()) != 0 && errno != EINVAL && errno != EROFS) {
      failure_ = WriteErrorFromErrno(errno);
      return failure_;
    }
    synced_ = true;
    return dos::Done{};
  }

  // Flushes the directory that now holds the new name. A file system that
  // cannot flush a directory (EINVAL) has nothing to flush.
  dos::Status SyncFolder() {
    HostFd directory(::openat(folder_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory.valid()) return dos::Done{};
    if (::fsync(directory.get()) != 0 && errno != EINVAL && errno != EROFS) {
      return WriteErrorFromErrno(errno);
    }
    return dos::Done{};
  }

  // The disk filled up with the old file still there: the old file is
  // emptied and what was written so far copied into it, and the writing
  // goes on there. False when that is no way out (nothing to free, or the
  // target is a link, which is replaced, never written through).
  bool WriteInPlace() {
    if (temporary_.empty() || !targetExists_) return false;
    HostFd target(
        ::openat(folder_.get(), target_.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!target.valid()) return false;
    struct stat st {};
    // A file with another name besides this one (a hard link) is replaced,
    // never written through.
    if (::fstat(target.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink > 1) return false;
    if (::ftruncate(target.get(), 0) != 0) return false;
    ::fcntl(target.get(), F_SETFL, ::fcntl(target.get(), F_GETFL) & ~O_NONBLOCK);
    const off_t length = ::lseek(fd_.get(), 0, SEEK_CUR);
    // What the temporary held goes to the target; its blocks are freed first.
    std::string block(kCopyBlock, '\0');
    std::string head;
    for (off_t at = 0; at < length;) {
      const ssize_t got = ::pread(fd_.get(), block.data(), block.size(), at);
      if (got <= 0) return false;
      head.append(block.data(), static_cast<std::size_t>(got));
      at += got;
    }
    (void)::unlinkat(folder_.get(), temporary_.c_str(), 0);
    temporary_.clear();
    fd_ = std::move(target);
    synced_ = false;
    for (std::string_view rest = head; !rest.empty();) {
      const ssize_t put = ::write(fd_.get(), rest.data(), rest.size());
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return false;
      rest.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
  }

  std::filesystem::path hostFolder_;
  HostFd folder_;
  HostFd fd_;
  std::string temporary_;  // its name in the folder; empty once renamed or removed
  std::string target_;     // the host name it takes
  bool targetExists_;
  dos::DosError failure_ = dos::DosError::kNone;
  // Nothing written since the last fdatasync (mutable: handing out the
  // descriptor gives that up).
  mutable bool synced_ = false;
  bool flush_ = true;  // the commit flushes the data and the folder
};

}  // namespace

void FolderDrive::RemoveLeftovers(int folder, const std::vector<std::string>& hostNames) {
  for (const std::string& name : hostNames) {
    if (IsOurTemporaryName(name)) RemoveIfLeftOver(folder, name);
  }
}

dos::Result<std::unique_ptr<dos::Replacement>> FolderDrive::OpenReplacement(
    const dos::PathComponents& path, std::optional<std::uint32_t> expectedSize) {
  auto root = OpenFolder();
  if (!root.ok()) return root.error();
  if (path.empty()) return dos::DosError::kAccessDenied;
  auto located = Locate(root->get(), path);
  if (!located) return located.error();
  if (located->entry && located->entry->entry.directory) return dos::DosError::kAccessDenied;
  const int folder = located->parent.get();
  // Among the host names of the directory, read once a command; in a big
  // directory not read yet, only the numbered names, which cost a look
  // each.
  DirectoryHandle at{root->get(), located->parentPath, HostFd(::dup(folder))};
  if (directories_.ReadingCostly(at)) {
    for (unsigned number = 0; number < kNumberedTemporaries; ++number) {
      RemoveIfLeftOver(folder, NumberedTemporaryName(number));
    }
  } else if (auto listing = directories_.Read(at); listing && !(*listing)->othersTidied) {
    RemoveLeftovers(folder, (*listing)->others);
    (*listing)->othersTidied = true;
  }
  // The old file's host name stays: "update.rem" is replaced as it is
  // written, not joined by an "UPDATE.REM" beside it.
  const bool exists = located->entry.has_value();
  const std::string target =
      exists ? located->entry->hostName : dos::HostNameOfDosBytes(path.back());
  // Its entry is looked at afresh from now on: emptied, or put in place.
  directories_.Added(located->parentPath, target, path.back());
  directories_.Writing(located->parentPath, path.back());
  const std::filesystem::path hostFolder =
      located->parentPath.empty() ? folder_ : folder_ / located->parentPath;
  HostFd directory(::dup(folder));
  if (!directory.valid()) return DosErrorFromErrno(errno);

  struct statvfs space {};
  if (exists && !located->entry->link && expectedSize && ::fstatvfs(folder, &space) == 0) {
    const std::uint64_t block = space.f_frsize == 0 ? 4096 : space.f_frsize;
    const std::uint64_t free = std::uint64_t{space.f_bavail} * block;
    // Rounded up to whole blocks, and one more for what the file system
    // keeps of a file besides its data.
    const std::uint64_t needed = (std::uint64_t{*expectedSize} + block - 1) / block * block + block;
    struct stat named {};
    const bool linkedElsewhere =
        ::fstatat(folder, target.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_nlink > 1;
    if (needed > free && needed <= free + located->entry->entry.size && !linkedElsewhere) {
      auto file = OpenEntry(root->get(), *located, O_RDWR | O_TRUNC);
      if (!file) return file.error();
      HostFd fd(::dup(*(*file)->HostDescriptor()));
      if (!fd.valid()) return DosErrorFromErrno(errno);
      return std::unique_ptr<dos::Replacement>(std::make_unique<FolderReplacement>(
          hostFolder, std::move(directory), std::move(fd), std::string(), target, true));
    }
  }

  for (unsigned attempt = 0;; ++attempt) {
    const std::string name = NewTemporaryName(attempt);
    HostFd fd(
        ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd.valid()) {
      if (errno == EEXIST) continue;
      if (IsFull(errno)) return dos::DosError::kCannotMake;
      return DosErrorFromErrno(errno, dos::DosError::kPathNotFound);
    }
    // Ours while we hold the lock; a cleanup that took it in the moment
    // before has removed it, and another name is tried.
    struct stat opened {
    }, named{};
    if (::flock(fd.get(), LOCK_EX) != 0 || ::fstat(fd.get(), &opened) != 0) {
      return DosErrorFromErrno(errno);
    }
    if (::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        !SameInode(opened, named)) {
      continue;
    }
    return std::unique_ptr<dos::Replacement>(
        std::make_unique<FolderReplacement>(hostFolder, std::move(directory), std::move(fd), name,
                                            target, exists && !located->entry->link));
  }
}

}  // namespace updisk::host
