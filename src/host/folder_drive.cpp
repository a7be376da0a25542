#include "host/folder_drive.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <set>
#include <string_view>
#include <unordered_map>

#include "dos/code_page.h"
#include "dos/dos_time.h"
#include "host/host_errors.h"
#include "host/host_files.h"

namespace updisk::system {

namespace fs = std::filesystem;

namespace {

class FolderFile : public DriveFile {
 public:
  FolderFile(HostFd fd, bool readOnly) : fd_(std::move(fd)), readOnly_(readOnly) {}

  Result<std::size_t> Read(std::span<char> buffer) override {
    return ReadOpenHostFile(fd_.get(), buffer);
  }

  Status Write(std::string_view bytes) override {
    if (readOnly_) return DosError::kAccessDenied;
    if (auto written = WriteAll(fd_.get(), bytes); !written) {
      failure_ = WriteErrorFromErrno(written.error().number);
      return failure_;
    }
    return Done{};
  }

  Status Seek(std::uint32_t position) override { return SeekOpenHostFile(fd_.get(), position); }

  Result<std::uint32_t> Length() override { return OpenHostFileLength(fd_.get()); }

  Status Close() override {
    if (!fd_.valid()) return Done{};
    const int closed = ::close(fd_.release());
    const int closeError = errno;
    if (failure_ != DosError::kNone) return failure_;
    // Some file systems report a write that did not fit only at the close.
    if (closed != 0 && closeError != EINTR) return WriteErrorFromErrno(closeError);
    return Done{};
  }

  bool readOnly() const override { return readOnly_; }
  std::optional<int> HostDescriptor() const override {
    if (!fd_.valid()) return std::nullopt;
    return fd_.get();
  }

 private:
  HostFd fd_;
  bool readOnly_;
  DosError failure_ = DosError::kNone;
};

// The names in an open directory, "." and ".." left out, read from the
// handle itself (its position moves to the end): a handle opened for the
// one reading, so no second handle and no stream are made for it.
Result<std::vector<std::string>> HostNames(int directory) {
  constexpr std::size_t kBufferSize = 32768;
  // On the heap: RemoveContents reads a folder at every depth of a host tree.
  const auto buffer = std::make_unique_for_overwrite<char[]>(kBufferSize);
  std::vector<std::string> names;
  for (;;) {
    const ssize_t got = ::getdents64(directory, buffer.get(), kBufferSize);
    if (got == 0) return names;
    if (got < 0) {
      if (errno == EINTR) continue;
      if (errno == ENOTDIR || errno == EBADF)
        return DosErrorFromErrno(errno, DosError::kPathNotFound);
      return DosError::kReadFault;
    }
    for (ssize_t at = 0; at < got;) {
      const auto* host = reinterpret_cast<const dirent64*>(buffer.get() + at);
      at += host->d_reclen;
      const std::string_view name = host->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
    }
  }
}

DirEntry EntryOf(const std::string& name, const struct stat& st) {
  DirEntry entry;
  entry.name = name;
  entry.directory = S_ISDIR(st.st_mode);
  // The owner write bit decides, also for root, who could write anything.
  entry.readOnly = (st.st_mode & S_IWUSR) == 0;
  entry.size = entry.directory ? 0
                               : static_cast<std::uint32_t>(std::min<std::uint64_t>(
                                     static_cast<std::uint64_t>(st.st_size), UINT32_MAX));
  entry.written = DosTimestampOf(st.st_mtime);
  return entry;
}

// Empties an open directory: every entry goes, links as links, and a
// directory on another mount stays untouched. kAccessDenied when something
// could not be removed.
Status RemoveContents(int directory) {
  auto names = HostNames(directory);
  if (!names.ok()) return names.error();
  DosError failure = DosError::kNone;
  for (const std::string& name : *names) {
    struct stat st {};
    if (::fstatat(directory, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    int removeFlags = 0;
    if (S_ISDIR(st.st_mode)) {
      auto inner = OpenOnSameMount(directory, name);
      if (!inner) {
        const int error = inner.error().number;
        failure = DosErrorFromErrno(error == EXDEV ? EACCES : error);
        continue;
      }
      if (auto emptied = RemoveContents(inner->get()); !emptied) failure = emptied.error();
      removeFlags = AT_REMOVEDIR;
    }
    if (::unlinkat(directory, name.c_str(), removeFlags) != 0 && errno != ENOENT) {
      failure = DosErrorFromErrno(errno);
    }
  }
  if (failure != DosError::kNone) return failure;
  return Done{};
}

}  // namespace

std::string FolderDrive::Located::HostPath() const {
  return JoinHostPath(parentPath, entry ? entry->hostName : std::string());
}

FolderDrive::FolderDrive(fs::path folder) : folder_(std::move(folder)) {}

Result<HostFd> FolderDrive::OpenFolder() const {
  HostFd root(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root.valid()) return root;
  const int error = errno;
  struct stat st {};
  if (error == ENOENT || (error == ENOTDIR && ::stat(folder_.c_str(), &st) != 0)) {
    return DosError::kNotReady;
  }
  // A regular file is a diskette image, which this drive cannot read.
  if (error == ENOTDIR) return DosError::kUnknownMedia;
  return error == EACCES ? DosError::kReadFault : DosErrorFromErrno(error);
}

HostResult<HostFd> FolderDrive::OpenBelow(int root, std::string_view relative, int flags) const {
  return OpenBeneath(root, folder_, relative, flags);
}

Status FolderDrive::CheckMedium() {
  auto root = OpenFolder();
  if (!root.ok()) return root.error();
  return Done{};
}

Result<std::vector<FolderDrive::HostEntry>> FolderDrive::ReadFolder(int root,
                                                                    const std::string& directory,
                                                                    const std::string* only) const {
  auto folder = OpenBelow(root, directory, O_RDONLY | O_DIRECTORY);
  if (!folder) return DosErrorFromErrno(folder.error().number, DosError::kPathNotFound);
  return ReadOpenFolder(root, folder->get(), directory, only);
}

Result<std::vector<FolderDrive::HostEntry>> FolderDrive::ReadOpenFolder(
    int root, int folder, const std::string& directory, const std::string* only) const {
  auto names = HostNames(folder);
  if (!names.ok()) return names.error();
  std::vector<HostEntry> entries;
  std::set<std::string> seen;
  for (const std::string& hostName : *names) {
    // A host name is UTF-8; its DOS name holds the code page 437 bytes of
    // the same characters.
    const auto dosBytes = DosBytesOfHostName(hostName);
    if (!dosBytes || !IsValidShortName(*dosBytes)) continue;
    const std::string name = *CanonicalName(*dosBytes);
    if (only != nullptr && name != *only) continue;
    struct stat st {};
    if (::fstatat(folder, hostName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    HostEntry entry{hostName, S_ISLNK(st.st_mode), {}};
    if (entry.link) {
      // A link is visible only while it leads to something inside the folder.
      auto target = OpenBelow(root, JoinHostPath(directory, hostName), O_PATH);
      if (!target || ::fstat(target->get(), &st) != 0) continue;
    }
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) continue;
    // Two host names that differ only in case are one DOS name: the first wins.
    if (!seen.insert(name).second) continue;
    entry.entry = EntryOf(name, st);
    entries.push_back(std::move(entry));
  }
  return entries;
}

Result<std::string> FolderDrive::HostDirectory(int root, const PathComponents& directory) const {
  std::string host;
  for (const auto& component : directory) {
    auto entries = ReadFolder(root, host, &component);
    if (!entries) return entries.error();
    if (entries->empty() || !entries->front().entry.directory) return DosError::kPathNotFound;
    host = JoinHostPath(host, entries->front().hostName);
  }
  return host;
}

Result<FolderDrive::Located> FolderDrive::Locate(int root, const PathComponents& path) const {
  auto parentPath = HostDirectory(root, PathComponents(path.begin(), path.end() - 1));
  if (!parentPath) return parentPath.error();
  auto parent = OpenBelow(root, *parentPath, O_RDONLY | O_DIRECTORY);
  if (!parent) return DosErrorFromErrno(parent.error().number, DosError::kPathNotFound);
  Located located{std::move(parent).value(), *parentPath, {}};
  auto entries = ReadOpenFolder(root, located.parent.get(), *parentPath, &path.back());
  if (!entries) return entries.error();
  if (!entries->empty()) located.entry = std::move(entries->front());
  return located;
}

Result<FolderDrive::Located> FolderDrive::LocateEntry(int root, const PathComponents& path) const {
  if (path.empty()) return DosError::kAccessDenied;
  auto located = Locate(root, path);
  if (located.ok() && !located->entry) return DosError::kFileNotFound;
  return located;
}

Result<DirEntry> FolderDrive::Find(const PathComponents& path) {
  auto root = OpenFolder();
  if (!root.ok()) return root.error();
  if (path.empty()) return DirEntry{.name = "", .directory = true};
  auto located = LocateEntry(root->get(), path);
  if (!located) return located.error();
  return located->entry->entry;
}

Result<std::vector<DirEntry>> FolderDrive::List(const PathComponents& directory) {
  auto root = OpenFolder();
  if (!root.ok()) return root.error();
  auto host = HostDirectory(root->get(), directory);
  if (!host) return host.error();
  auto entries = ReadFolder(root->get(), *host);
  if (!entries) return entries.error();
  std::vector<DirEntry> listed;
  for (auto& entry : *entries) listed.push_back(std::move(entry.entry));
  return listed;
}

Result<std::unique_ptr<DriveFile>> FolderDrive::OpenEntry(int root, const Located& located,
                                                          int flags) const {
  // O_NONBLOCK: whatever is swapped in under the name, opening never waits
  // (a pipe would); only a regular file is taken.
  flags |= O_CLOEXEC | O_NONBLOCK;
  auto fd = located.entry->link
                ? OpenBelow(root, located.HostPath(), flags)
                : OpenedFd(::openat(located.parent.get(), located.entry->hostName.c_str(),
                                    flags | O_NOFOLLOW));
  if (!fd) return DosErrorFromErrno(fd.error().number);
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return DosErrorFromErrno(errno);
  if (!S_ISREG(st.st_mode)) return DosError::kAccessDenied;
  ::fcntl(fd->get(), F_SETFL, ::fcntl(fd->get(), F_GETFL) & ~O_NONBLOCK);
  return std::unique_ptr<DriveFile>(
      std::make_unique<FolderFile>(std::move(fd).value(), (flags & O_ACCMODE) == O_RDONLY));
}

Result<std::unique_ptr<DriveFile>> FolderDrive::Open(const PathComponents& path, OpenMode mode) {
  auto root = OpenFolder();
  if (!root.ok()) return root.error();
  auto located = LocateEntry(root->get(), path);
  if (!located) return located.error();
  if (located->entry->entry.directory) return DosError::kAccessDenied;
  switch (mode) {
    case OpenMode::kRead:
      return OpenEntry(root->get(), *located, O_RDONLY);
    case OpenMode::kWrite:
      return OpenEntry(root->get(), *located, O_WRONLY | O_TRUNC);
    case OpenMode::kReadWrite:
      break;
  }
  auto file = OpenEntry(root->get(), *located, O_RDWR);
  const DosError refused = file.ok() ? DosError::kNone : file.error();
  // A file the host refuses to write opens for reading only.
  if (refused == DosError::kAccessDenied || refused == DosError::kWriteProtected) {
    return OpenEntry(root->get(), *located, O_RDONLY);
  }
  return file;
}

Result<std::unique_ptr<DriveFile>> FolderDrive::Create(const PathComponents& path) {
  auto root = OpenFolder();
  if (!root.ok()) return root.error();
  if (path.empty()) return DosError::kAccessDenied;
  auto located = Locate(root->get(), path);
  if (!located) return located.error();
  if (located->entry) return DosError::kFileExists;
  HostFd fd(::openat(located->parent.get(), HostNameOfDosBytes(path.back()).c_str(),
                     O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!fd.valid()) {
    // Creating needs only a directory entry: no room for one is a full
    // directory, not a full disk.
    if (errno == ENOSPC || errno == EDQUOT) return DosError::kCannotMake;
    return DosErrorFromErrno(errno, DosError::kPathNotFound);
  }
  return std::unique_ptr<DriveFile>(std::make_unique<FolderFile>(std::move(fd), false));
}

Status FolderDrive::Unlink(int folder, const HostEntry& entry) {
  if (entry.entry.directory) return DosError::kAccessDenied;
  if (::unlinkat(folder, entry.hostName.c_str(), 0) != 0) return DosErrorFromErrno(errno);
  return Done{};
}

Status FolderDrive::Remove(const PathComponents& path) {
  auto root = OpenFolder();
  if (!root.ok()) return root.error();
  auto located = LocateEntry(root->get(), path);
  if (!located) return located.error();
  return Unlink(located->parent.get(), *located->entry);
}

Status FolderDrive::RemoveFiles(const PathComponents& directory,
                                std::span<const std::string> names) {
  auto root = OpenFolder();
  if (!root.ok()) return root.error();
  auto host = HostDirectory(root->get(), directory);
  if (!host) return host.error();
  auto folder = OpenBelow(root->get(), *host, O_RDONLY | O_DIRECTORY);
  if (!folder) return DosErrorFromErrno(folder.error().number, DosError::kPathNotFound);
  auto entries = ReadOpenFolder(root->get(), folder->get(), *host);
  if (!entries) return entries.error();
  std::unordered_map<std::string_view, const HostEntry*> byName;
  for (const HostEntry& entry : *entries) byName.emplace(entry.entry.name, &entry);
  for (const std::string& name : names) {
    const auto found = byName.find(name);
    if (found == byName.end()) return DosError::kFileNotFound;
    if (Status removed = Unlink(folder->get(), *found->second); !removed) return removed;
  }
  return Done{};
}

Result<FolderDrive::Move> FolderDrive::LocateMove(const PathComponents& from,
                                                  const PathComponents& to) const {
  auto root = OpenFolder();
  if (!root.ok()) return root.error();
  auto source = LocateEntry(root->get(), from);
  if (!source) return source.error();
  if (to.empty()) return DosError::kAccessDenied;
  auto target = Locate(root->get(), to);
  if (!target) return target.error();
  return Move{std::move(*source), std::move(*target)};
}

Status FolderDrive::Rename(const PathComponents& from, const PathComponents& to) {
  auto move = LocateMove(from, to);
  if (!move) return move.error();
  if (move->target.entry) return DosError::kFileExists;
  const int sourceFolder = move->source.parent.get(), targetFolder = move->target.parent.get();
  const char* sourceName = move->source.entry->hostName.c_str();
  const std::string targetName = HostNameOfDosBytes(to.back());
  int renamed =
      ::renameat2(sourceFolder, sourceName, targetFolder, targetName.c_str(), RENAME_NOREPLACE);
  if (renamed != 0 && (errno == EINVAL || errno == ENOSYS)) {
    renamed = ::renameat(sourceFolder, sourceName, targetFolder, targetName.c_str());
  }
  if (renamed != 0) return DosErrorFromErrno(errno);
  return Done{};
}

Status FolderDrive::Replace(const PathComponents& from, const PathComponents& to) {
  auto move = LocateMove(from, to);
  if (!move) return move.error();
  // The old file's host name stays: "update.rem" is replaced as it is
  // written, not joined by an "UPDATE.REM" beside it.
  const Located& target = move->target;
  const std::string targetName =
      target.entry ? target.entry->hostName : HostNameOfDosBytes(to.back());
  if (::renameat(move->source.parent.get(), move->source.entry->hostName.c_str(),
                 target.parent.get(), targetName.c_str()) != 0) {
    return DosErrorFromErrno(errno);
  }
  return Done{};
}

Status FolderDrive::MakeDirectory(const PathComponents& path) {
  auto root = OpenFolder();
  if (!root.ok()) return root.error();
  if (path.empty()) return DosError::kAccessDenied;
  auto located = Locate(root->get(), path);
  if (!located) return located.error();
  if (located->entry) return DosError::kAccessDenied;
  if (::mkdirat(located->parent.get(), HostNameOfDosBytes(path.back()).c_str(), 0777) != 0) {
    return DosErrorFromErrno(errno, DosError::kPathNotFound);
  }
  return Done{};
}

Status FolderDrive::RemoveDirectory(const PathComponents& path) {
  auto root = OpenFolder();
  if (!root.ok()) return root.error();
  auto located = LocateEntry(root->get(), path);
  if (!located) {
    return located.error() == DosError::kFileNotFound ? DosError::kPathNotFound : located.error();
  }
  if (!located->entry->entry.directory) return DosError::kPathNotFound;
  // A link to a folder is removed as a link, never its target's contents.
  const int flags = located->entry->link ? 0 : AT_REMOVEDIR;
  if (::unlinkat(located->parent.get(), located->entry->hostName.c_str(), flags) != 0) {
    return DosErrorFromErrno(errno, DosError::kPathNotFound);
  }
  return Done{};
}

Result<std::uint64_t> FolderDrive::FreeBytes() {
  auto root = OpenFolder();
  if (!root.ok()) return root.error();
  struct statvfs fsInfo {};
  if (::fstatvfs(root->get(), &fsInfo) != 0) return DosErrorFromErrno(errno);
  return static_cast<std::uint64_t>(fsInfo.f_bavail) * static_cast<std::uint64_t>(fsInfo.f_frsize);
}

Status FolderDrive::Format(const FormatOptions&) {
  auto root = OpenFolder();
  if (!root.ok()) return root.error();
  return RemoveContents(root->get());
}

std::optional<fs::path> FolderDrive::HostFolder(const PathComponents& directory) {
  auto root = OpenFolder();
  if (!root.ok()) return std::nullopt;
  auto host = HostDirectory(root->get(), directory);
  if (!host) return std::nullopt;
  return host->empty() ? folder_ : folder_ / *host;
}

std::optional<FileIdentity> FolderDrive::Identity(const PathComponents& path) {
  auto root = OpenFolder();
  if (!root.ok()) return std::nullopt;
  HostResult<HostFd> entry = HostError{};
  if (path.empty()) {
    entry = OpenedFd(::dup(root->get()));
  } else {
    auto located = LocateEntry(root->get(), path);
    if (!located) return std::nullopt;
    entry = OpenBelow(root->get(), located->HostPath(), O_PATH);
  }
  struct stat st {};
  if (!entry || ::fstat(entry->get(), &st) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace updisk::system
