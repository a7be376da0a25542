/*
 * Answers DOS file operations from a host folder and turns errno values into DosError codes. Most
 * operations start with CheckMedium, then find their target with HostDirectory or Locate, which
 * read one host folder per path component through ReadFolder, and end in a host call on the host
 * name found there. Nothing is cached between calls, so each operation sees the folder as the host
 * has it at that moment. Open hands out a FolderFile, which owns its descriptor and no longer
 * needs the drive. Format differs in order: it creates the folder before it checks the medium.
 */
#include "system/folder_drive.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <set>

namespace updisk::system {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMaxFreeBytes = 2147483647;

// Host failures become DOS errors right here, where the host is called.
// `missing` is what ENOENT means for the call (a file or a directory).
DosError DosErrorFromErrno(int error, DosError missing = DosError::kFileNotFound) {
  // Several errno values share one DOS code, so the reverse mapping is not possible. ENOTEMPTY,
  // for example, which rmdir gives for a folder that still has entries, becomes kAccessDenied just
  // as EACCES does.
  switch (error) {
    case ENOENT:
      return missing;
    case ENOTDIR:
    case ELOOP:
      return DosError::kPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ENOTEMPTY:
      return DosError::kAccessDenied;
    case EEXIST:
      return DosError::kFileExists;
    case EROFS:
      return DosError::kWriteProtected;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return DosError::kDiskFull;
    case EMFILE:
    case ENFILE:
      return DosError::kTooManyOpenFiles;
    case EIO:
      return DosError::kReadFault;
    case EBUSY:
    case ETXTBSY:
      return DosError::kSharingViolation;
    case ENAMETOOLONG:
      return DosError::kInvalidName;
    case ENOMEM:
      return DosError::kOutOfMemory;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
      return DosError::kNotReady;
    default:
      return DosError::kGeneralFailure;
  }
}

// EIO does not tell which way the data went and DosErrorFromErrno takes it for a read fault, so
// the write and close paths of FolderFile come through here.
DosError WriteErrorFromErrno(int error) {
  return error == EIO ? DosError::kWriteFault : DosErrorFromErrno(error);
}

// Compares whole path components, not characters: with the folder /disk/a, the path /disk/ab
// differs at the third component and is outside, while /disk/a/b is inside. The folder itself
// counts as inside. Both paths must be canonical, as a ".." would be compared like any other name.
bool IsInside(const fs::path& path, const fs::path& folder) {
  auto [folderEnd, pathAt] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return folderEnd == folder.end();
}

// An open host file. It owns the descriptor: Close gives it up and sets fd_ to -1, and the
// destructor closes whatever was not closed before. Copying is deleted because two owners would
// close the same descriptor twice.
class FolderFile : public DriveFile {
 public:
  FolderFile(int fd, bool readOnly) : fd_(fd), readOnly_(readOnly) {}
  ~FolderFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  FolderFile(const FolderFile&) = delete;
  FolderFile& operator=(const FolderFile&) = delete;

  // May return fewer bytes than the buffer holds; 0 for a buffer that is not empty means the end
  // of the file. Only a read interrupted by a signal is tried again.
  Result<std::size_t> Read(std::span<char> buffer) override {
    for (;;) {
      const ssize_t got = ::read(fd_, buffer.data(), buffer.size());
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) return DosErrorFromErrno(errno);
    }
  }

  // Writes everything or fails. The host may take only part of a request: of 512 bytes it may
  // accept 200, and the loop then offers the remaining 312. After a failure, the part already
  // accepted stays in the file.
  Status Write(std::string_view bytes) override {
    if (readOnly_) return DosError::kAccessDenied;
    while (!bytes.empty()) {
      const ssize_t put = ::write(fd_, bytes.data(), bytes.size());
      if (put < 0) {
        if (errno == EINTR) continue;
        // Kept so that Close reports the failure again, even when the host's close succeeds.
        failure_ = WriteErrorFromErrno(errno);
        return failure_;
      }
      bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return Done{};
  }

  Status Seek(std::uint32_t position) override {
    if (::lseek(fd_, static_cast<off_t>(position), SEEK_SET) < 0) return DosErrorFromErrno(errno);
    return Done{};
  }

  Result<std::uint32_t> Length() override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return DosErrorFromErrno(errno);
    // A length beyond 32 bits is reported as 4294967295 instead of wrapping around to a small
    // number.
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(st.st_size, UINT32_MAX));
  }

  Status Close() override {
    // A second Close succeeds and does nothing, even when the first one reported a failure.
    if (fd_ < 0) return Done{};
    const int closed = ::close(fd_);
    // Saved at once, before anything else can change errno. The descriptor is given up whatever
    // close returned, since Linux releases it even on an error; closing it again could hit a
    // descriptor opened since.
    const int closeError = errno;
    fd_ = -1;
    if (failure_ != DosError::kNone) return failure_;
    // Some file systems report a write that did not fit only at the close.
    if (closed != 0 && closeError != EINTR) return WriteErrorFromErrno(closeError);
    return Done{};
  }

  bool readOnly() const override { return readOnly_; }
  // The descriptor is lent, not handed over: it stays open only until Close or the destructor.
  std::optional<int> HostDescriptor() const override {
    if (fd_ < 0) return std::nullopt;
    return fd_;
  }

 private:
  int fd_;
  bool readOnly_;
  DosError failure_ = DosError::kNone;
};

}  // namespace

FolderDrive::FolderDrive(fs::path folder) : folder_(std::move(folder)) {}

// Tells the states of the medium apart: no folder is kNotReady, a folder that may not be read is
// kReadFault, and anything that is not a folder is kUnknownMedia.
Status FolderDrive::CheckMedium() {
  struct stat st {};
  if (::stat(folder_.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return DosError::kNotReady;
    return errno == EACCES ? DosError::kReadFault : DosErrorFromErrno(errno);
  }
  // A regular file is a diskette image, which this drive cannot read.
  if (!S_ISDIR(st.st_mode)) return DosError::kUnknownMedia;
  // stat succeeds without read permission on the folder itself, so only opening it shows whether
  // its entries can be listed.
  DIR* dir = ::opendir(folder_.c_str());
  if (dir == nullptr) return errno == EACCES ? DosError::kReadFault : DosErrorFromErrno(errno);
  ::closedir(dir);
  return Done{};
}

// Makes one pass over the folder in the order the host gives, filtering by name, then link target,
// then file type. Entries that fail a filter are skipped silently; only a failure to open or read
// the folder itself is an error.
Result<std::vector<FolderDrive::HostEntry>> FolderDrive::ReadFolder(const fs::path& hostFolder,
                                                                    const std::string* only) const {
  DIR* dir = ::opendir(hostFolder.c_str());
  if (dir == nullptr) return DosErrorFromErrno(errno, DosError::kPathNotFound);
  std::error_code ignored;
  // When the folder cannot be resolved, jail stays empty and the test below hides all links, as
  // there is nothing to compare their targets with.
  const fs::path jail = fs::canonical(folder_, ignored);
  std::vector<HostEntry> entries;
  std::set<std::string> seen;
  for (;;) {
    // readdir returns null both at the end and on failure, and only errno tells them apart. It
    // must be cleared on each round because the calls further down may leave a value in it.
    errno = 0;
    const dirent* host = ::readdir(dir);
    if (host == nullptr) break;
    const std::string_view hostName = host->d_name;
    if (!IsValidShortName(hostName)) continue;
    const std::string name = *CanonicalName(hostName);
    if (only != nullptr && name != *only) continue;
    struct stat st {};
    // Looks at the link itself, not its target, so that links can be recognised and checked first.
    // An entry that vanished since readdir is skipped.
    if (::fstatat(::dirfd(dir), host->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    HostEntry entry;
    entry.hostName = hostName;
    if (S_ISLNK(st.st_mode)) {
      // A link is visible only while it leads to something inside the folder.
      std::error_code error;
      const fs::path target = fs::canonical(hostFolder / hostName, error);
      if (error || jail.empty() || !IsInside(target, jail)) continue;
      // Replaces the link's own data with the target's, so type, size and write permission below
      // are those of the file or folder it leads to.
      if (::stat(target.c_str(), &st) != 0) continue;
      entry.link = true;
    }
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) continue;
    entry.entry.name = name;
    // Two host names that differ only in case are one DOS name: the first wins.
    if (!seen.insert(entry.entry.name).second) continue;
    entry.entry.directory = S_ISDIR(st.st_mode);
    entry.entry.readOnly = (st.st_mode & S_IWUSR) == 0;
    entry.entry.size = entry.entry.directory
                           ? 0
                           : static_cast<std::uint32_t>(std::min<std::uint64_t>(
                                 static_cast<std::uint64_t>(st.st_size), UINT32_MAX));
    entries.push_back(std::move(entry));
  }
  // Taken before closedir, which may change errno. On a read error the entries gathered so far are
  // discarded rather than returned as a complete folder.
  const int readError = errno;
  ::closedir(dir);
  if (readError != 0) return DosError::kReadFault;
  return entries;
}

// Walks down from the drive's root and replaces each DOS name by the host's spelling: for SUB,
// DATA it may return folder/sub/Data. An empty path gives the root folder itself. A component that
// is missing or names a file is kPathNotFound.
Result<fs::path> FolderDrive::HostDirectory(const PathComponents& directory) const {
  fs::path host = folder_;
  for (const auto& component : directory) {
    auto entries = ReadFolder(host, &component);
    if (!entries) return entries.error();
    const HostEntry* found = nullptr;
    for (const auto& entry : *entries) {
      if (entry.entry.name == component) found = &entry;
    }
    if (found == nullptr || !found->entry.directory) return DosError::kPathNotFound;
    host /= found->hostName;
  }
  return host;
}

// The path must not be empty, since its last component is split off here; callers deal with the
// root beforehand. A missing last component is no error but an empty entry, which lets Open,
// Rename and MakeDirectory use the parent for a new name.
Result<FolderDrive::Located> FolderDrive::Locate(const PathComponents& path) const {
  const PathComponents directory(path.begin(), path.end() - 1);
  auto parent = HostDirectory(directory);
  if (!parent) return parent.error();
  auto entries = ReadFolder(*parent, &path.back());
  if (!entries) return entries.error();
  Located located{*parent, std::nullopt};
  for (auto& entry : *entries) {
    if (entry.entry.name == path.back()) located.entry = std::move(entry);
  }
  return located;
}

Result<std::vector<DirEntry>> FolderDrive::List(const PathComponents& directory) {
  if (auto medium = CheckMedium(); !medium) return medium.error();
  auto host = HostDirectory(directory);
  if (!host) return host.error();
  auto entries = ReadFolder(*host);
  if (!entries) return entries.error();
  std::vector<DirEntry> listed;
  // The root has no "." and ".." entries; each directory below it lists them first.
  if (!directory.empty()) {
    listed.push_back(DirEntry{.name = ".", .directory = true});
    listed.push_back(DirEntry{.name = "..", .directory = true});
  }
  for (auto& entry : *entries) listed.push_back(std::move(entry.entry));
  return listed;
}

Result<DirEntry> FolderDrive::Find(const PathComponents& path) {
  if (auto medium = CheckMedium(); !medium) return medium.error();
  if (path.empty()) return DirEntry{.name = "", .directory = true};
  auto located = Locate(path);
  if (!located) return located.error();
  if (!located->entry) return DosError::kFileNotFound;
  return located->entry->entry;
}

// A missing file is created in both writing modes. An existing one is emptied only by kWrite;
// kReadWrite keeps its contents and may fall back to reading.
Result<std::unique_ptr<DriveFile>> FolderDrive::Open(const PathComponents& path, OpenMode mode) {
  if (auto medium = CheckMedium(); !medium) return medium.error();
  if (path.empty()) return DosError::kAccessDenied;
  auto located = Locate(path);
  if (!located) return located.error();

  if (!located->entry) {
    if (mode == OpenMode::kRead) return DosError::kFileNotFound;
    // A wild card or a cut name is no name to create a file under.
    if (!IsValidShortName(path.back())) return DosError::kInvalidName;
    const fs::path host = located->parent / path.back();
    // O_EXCL guards against host entries that Locate does not show, such as a link leading out of
    // the folder: the call then fails with EEXIST and neither follows nor opens them.
    const int fd = ::open(host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      // Creating needs only a directory entry: no room for one is a full
      // directory, not a full disk.
      if (errno == ENOSPC || errno == EDQUOT) return DosError::kCannotMake;
      return DosErrorFromErrno(errno, DosError::kPathNotFound);
    }
    return std::unique_ptr<DriveFile>(std::make_unique<FolderFile>(fd, false));
  }

  const HostEntry& entry = *located->entry;
  if (entry.entry.directory) return DosError::kAccessDenied;
  const fs::path host = located->parent / entry.hostName;
  // If a regular file is replaced by a link after the lookup, O_NOFOLLOW makes the open fail
  // instead of following it. An entry already known as a link has to be followed.
  const int noFollow = entry.link ? 0 : O_NOFOLLOW;
  auto openHost = [&](int flags) { return ::open(host.c_str(), flags | O_CLOEXEC | noFollow); };
  int fd = -1;
  bool readOnly = false;
  switch (mode) {
    case OpenMode::kRead:
      fd = openHost(O_RDONLY);
      readOnly = true;
      break;
    case OpenMode::kReadWrite:
      if (!entry.entry.readOnly) fd = openHost(O_RDWR);
      // errno counts only when the O_RDWR open was really tried; for a read-only entry the first
      // test decides. Other failures, such as too many open files, are not retried and are
      // reported below.
      if (fd < 0 && (entry.entry.readOnly || errno == EACCES || errno == EPERM || errno == EROFS)) {
        // A file that refuses writing is opened for reading only.
        fd = openHost(O_RDONLY);
        readOnly = true;
      }
      break;
    case OpenMode::kWrite:
      // Must come before the open, because O_TRUNC would empty the file at once where the host
      // lets this user write despite the missing owner write bit, as it does for root.
      if (entry.entry.readOnly) return DosError::kAccessDenied;
      fd = openHost(O_WRONLY | O_TRUNC);
      break;
  }
  if (fd < 0) return DosErrorFromErrno(errno);
  return std::unique_ptr<DriveFile>(std::make_unique<FolderFile>(fd, readOnly));
}

Status FolderDrive::Remove(const PathComponents& path) {
  if (auto medium = CheckMedium(); !medium) return medium.error();
  if (path.empty()) return DosError::kAccessDenied;
  auto located = Locate(path);
  if (!located) return located.error();
  if (!located->entry) return DosError::kFileNotFound;
  // The owner write bit decides, also for root, who could unlink anything.
  if (located->entry->entry.directory || located->entry->entry.readOnly) {
    return DosError::kAccessDenied;
  }
  // For a link this removes the link and leaves its target alone, although the read-only test
  // above looked at the target's write bit.
  if (::unlink((located->parent / located->entry->hostName).c_str()) != 0) {
    return DosErrorFromErrno(errno);
  }
  return Done{};
}

// Works for files and directories alike, also between directories of the drive. A name that
// differs only in case is the same DOS name, so the target is found and the result is kFileExists.
Status FolderDrive::Rename(const PathComponents& from, const PathComponents& to) {
  if (auto medium = CheckMedium(); !medium) return medium.error();
  if (from.empty() || to.empty()) return DosError::kAccessDenied;
  auto source = Locate(from);
  if (!source) return source.error();
  if (!source->entry) return DosError::kFileNotFound;
  if (!IsValidShortName(to.back())) return DosError::kInvalidName;
  auto target = Locate(to);
  if (!target) return target.error();
  if (target->entry) return DosError::kFileExists;
  const fs::path sourceHost = source->parent / source->entry->hostName;
  const fs::path targetHost = target->parent / to.back();
  // RENAME_NOREPLACE makes the host refuse a target that exists but is invisible here, or that
  // appeared since the lookup. Where the kernel or file system lacks this flag, plain rename is
  // used and the lookup above is the check.
  int renamed =
      ::renameat2(AT_FDCWD, sourceHost.c_str(), AT_FDCWD, targetHost.c_str(), RENAME_NOREPLACE);
  if (renamed != 0 && (errno == EINVAL || errno == ENOSYS)) {
    renamed = ::rename(sourceHost.c_str(), targetHost.c_str());
  }
  if (renamed != 0) return DosErrorFromErrno(errno);
  return Done{};
}

Status FolderDrive::MakeDirectory(const PathComponents& path) {
  if (auto medium = CheckMedium(); !medium) return medium.error();
  if (path.empty()) return DosError::kAccessDenied;
  if (!IsValidShortName(path.back())) return DosError::kInvalidName;
  auto located = Locate(path);
  if (!located) return located.error();
  // A name already taken gives kAccessDenied, whether it is a file or a directory. A taken name
  // that is invisible here shows only in mkdir and gives kFileExists.
  if (located->entry) return DosError::kAccessDenied;
  if (::mkdir((located->parent / path.back()).c_str(), 0777) != 0) {
    return DosErrorFromErrno(errno, DosError::kPathNotFound);
  }
  return Done{};
}

Status FolderDrive::RemoveDirectory(const PathComponents& path) {
  if (auto medium = CheckMedium(); !medium) return medium.error();
  if (path.empty()) return DosError::kAccessDenied;
  auto located = Locate(path);
  if (!located) return located.error();
  if (!located->entry || !located->entry->entry.directory) return DosError::kPathNotFound;
  // A link to a folder is removed as a link, never its target's contents.
  const fs::path host = located->parent / located->entry->hostName;
  const int removed = located->entry->link ? ::unlink(host.c_str()) : ::rmdir(host.c_str());
  if (removed != 0) return DosErrorFromErrno(errno, DosError::kPathNotFound);
  return Done{};
}

Result<std::uint32_t> FolderDrive::FreeBytes() {
  if (auto medium = CheckMedium(); !medium) return medium.error();
  struct statvfs fsInfo {};
  if (::statvfs(folder_.c_str(), &fsInfo) != 0) return DosErrorFromErrno(errno);
  // Counts the blocks open to ordinary users, without those reserved for root. With 4096-byte
  // blocks, 100000 free ones give 409600000; 1000000 would give 4096000000 and are reported as
  // 2147483647. The product is taken in 64 bits so that the cap sees the true value.
  const std::uint64_t bytes =
      static_cast<std::uint64_t>(fsInfo.f_bavail) * static_cast<std::uint64_t>(fsInfo.f_frsize);
  return static_cast<std::uint32_t>(std::min(bytes, kMaxFreeBytes));
}

Status FolderDrive::Format() {
  std::error_code error;
  fs::create_directories(folder_, error);
  if (error) return DosErrorFromErrno(error.value(), DosError::kPathNotFound);
  if (auto medium = CheckMedium(); !medium) return medium.error();
  // Every host entry goes, the invisible ones too: a formatted diskette is
  // empty. remove_all removes a link itself and does not follow it.
  std::vector<fs::path> inside;
  // The names are collected first and removed afterwards, so the iterator never runs over a folder
  // that is changing. If the listing fails, nothing is removed; if a removal fails, the rest
  // stays.
  for (fs::directory_iterator it(folder_, error), end; !error && it != end; it.increment(error)) {
    inside.push_back(it->path());
  }
  for (const auto& entry : inside) {
    if (error) break;
    fs::remove_all(entry, error);
  }
  if (error) return DosErrorFromErrno(error.value());
  return Done{};
}

// All failures, from a missing medium to a missing directory, become an empty result here; callers
// needing the reason have to use Find or List.
std::optional<fs::path> FolderDrive::HostFolder(const PathComponents& directory) {
  if (auto medium = CheckMedium(); !medium) return std::nullopt;
  auto host = HostDirectory(directory);
  if (!host) return std::nullopt;
  return *host;
}

// The entry is not checked for being a file, so a directory's host path is returned as well. For a
// link it is the path of the link, not of its target.
std::optional<fs::path> FolderDrive::HostFile(const PathComponents& path) {
  if (path.empty()) return HostFolder(path);
  if (auto medium = CheckMedium(); !medium) return std::nullopt;
  auto located = Locate(path);
  if (!located || !located->entry) return std::nullopt;
  return located->parent / located->entry->hostName;
}

}  // namespace updisk::system
