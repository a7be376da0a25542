/*
 * Carries out DOS file operations through system calls on a host folder. An operation opens the
 * folder anew, has directories_ turn the DOS components into host spellings, and then works on the
 * last name, mostly relative to the open handle of its parent directory. A change is written into
 * directories_ once the host has made it, so that later lookups in the same command agree with the
 * disk. Work passed to Afresh may run a second time from its start, so it has to find its entries
 * again by itself. An opened file lives on as an object with its own descriptor, independent of
 * the handles used to find it.
 */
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

#include "dos/code_page.h"
#include "dos/dos_time.h"
#include "host/host_errors.h"
#include "host/host_files.h"

namespace updisk::host {

namespace fs = std::filesystem;

namespace {

// An open host file that owns its descriptor. A failed write is remembered in failure_ and
// reported again by Close, so a caller that looks only at the result of Close still learns of it.
class FolderFile : public dos::DriveFile {
 public:
  // `changed`: made or emptied as it was opened, so dated as it is closed
  // even if nothing is written.
  FolderFile(HostFd fd, bool readOnly, bool changed = false)
      : fd_(std::move(fd)), readOnly_(readOnly), changed_(changed) {}

  dos::Result<std::size_t> Read(std::span<char> buffer) override {
    return ReadOpenHostFile(fd_.get(), buffer);
  }

  // A later write that succeeds does not clear failure_: the file already lacks bytes, and Close
  // must still say so. A failed write leaves changed_ as it was, even if part of the bytes reached
  // the file.
  dos::Status Write(std::string_view bytes) override {
    if (readOnly_) return dos::DosError::kAccessDenied;
    if (auto written = WriteAll(fd_.get(), bytes); !written) {
      failure_ = WriteErrorFromErrno(written.error().number);
      return failure_;
    }
    changed_ = true;
    return dos::Done{};
  }

  dos::Status Seek(std::uint32_t position) override {
    return SeekOpenHostFile(fd_.get(), position);
  }

  dos::Result<std::uint32_t> Length() override { return OpenHostFileLength(fd_.get()); }

  // Closing a file that is closed already does nothing and succeeds, even if the first Close
  // reported a failure.
  dos::Status Close() override {
    if (!fd_.valid()) return dos::Done{};
    // The date is set through the descriptor, so this has to come before the close, and after the
    // last write, which would change the time again.
    if (changed_) StampOpenHostFile(fd_.get(), std::nullopt);
    // release takes the descriptor out of fd_, so it is closed once only, here. errno is saved on
    // the next line before another call can change it.
    const int closed = ::close(fd_.release());
    const int closeError = errno;
    // A write failure comes before an error of the close itself, being the earlier cause.
    if (failure_ != dos::DosError::kNone) return failure_;
    // Some file systems report a write that did not fit only at the close.
    if (closed != 0 && closeError != EINTR) return WriteErrorFromErrno(closeError);
    return dos::Done{};
  }

  bool readOnly() const override { return readOnly_; }
  std::optional<int> HostDescriptor() const override {
    if (!fd_.valid()) return std::nullopt;
    return fd_.get();
  }

 private:
  HostFd fd_;
  bool readOnly_;
  bool changed_;  // made, emptied or written to: dated as it is closed
  // The last write error, kNone while every write has succeeded.
  dos::DosError failure_ = dos::DosError::kNone;
};

// Empties an open directory: every entry goes, links as links, and a
// directory on another mount stays untouched. kAccessDenied when something
// could not be removed.
dos::Status RemoveContents(int directory) {
  // The names are gathered before anything is removed, so the deletions cannot disturb the reading
  // of the directory.
  auto names = HostNames(directory);
  if (!names.ok()) return names.error();
  // A failure does not stop the loop: the other entries are still removed, and the last failure
  // met is the one returned.
  dos::DosError failure = dos::DosError::kNone;
  for (const std::string& name : *names) {
    struct stat st {};
    // AT_SYMLINK_NOFOLLOW makes a link to a directory count as a link, so it is unlinked below and
    // not descended into. An entry that cannot be examined is passed over without counting as a
    // failure.
    if (::fstatat(directory, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    int removeFlags = 0;
    if (S_ISDIR(st.st_mode)) {
      auto inner = OpenOnSameMount(directory, name);
      if (!inner) {
        const int error = inner.error().number;
        // EXDEV marks a directory on another mount; it is turned into EACCES so that the caller
        // sees an access error. Either way the directory is left as it is.
        failure = DosErrorFromErrno(error == EXDEV ? EACCES : error);
        continue;
      }
      // The inner directory must be emptied first, as AT_REMOVEDIR removes only an empty one. If
      // something stayed inside, the removal below is tried all the same and fails too.
      if (auto emptied = RemoveContents(inner->get()); !emptied) failure = emptied.error();
      removeFlags = AT_REMOVEDIR;
    }
    // ENOENT means the entry went by itself in the meantime, which is the result wanted.
    if (::unlinkat(directory, name.c_str(), removeFlags) != 0 && errno != ENOENT) {
      failure = DosErrorFromErrno(errno);
    }
  }
  if (failure != dos::DosError::kNone) return failure;
  return dos::Done{};
}

// A host directory may hold files whose names differ only in case
// (a.txt, A.TXT, A.txt): DOS sees one file, the first of them, and once
// that one is deleted the next would take its place, and so survive a
// DEL *.* and go out on the diskette. Deleting a DOS name therefore
// deletes every host name of it that is no directory (a link is removed,
// never followed): `removed` is the one deleted already, and the others
// removed are given back.
dos::Result<std::vector<std::string>> UnlinkNamesakes(int folder, const HostListing& listing,
                                                      const std::string& name,
                                                      const std::string& removed) {
  std::vector<std::string> unlinked;
  // The listing maps a DOS name to the index of its first host name, and each host name leads to
  // the next with the same DOS name. With a.txt, A.TXT and A.txt in the folder, the chain under
  // A.TXT has three links and ends at kNoMore.
  const auto named = listing.first.find(name);
  if (named == listing.first.end()) return unlinked;
  for (std::uint32_t index = named->second; index != HostListing::kNoMore;
       index = listing.names[index].next) {
    const HostListing::Name& other = listing.names[index];
    // `removed` may still stand in the listing, so it is skipped by its exact host spelling.
    if (other.gone || other.hostName == removed) continue;
    struct stat st {};
    if (::fstatat(folder, other.hostName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        S_ISDIR(st.st_mode)) {
      continue;
    }
    // A name that vanished by itself is not given back, since this call did not remove it; any
    // other error ends the work at once.
    if (::unlinkat(folder, other.hostName.c_str(), 0) != 0) {
      if (errno == ENOENT) continue;
      return DosErrorFromErrno(errno);
    }
    unlinked.push_back(other.hostName);
  }
  return unlinked;
}

}  // namespace

std::string FolderDrive::Located::HostPath() const {
  return JoinHostPath(parentPath, entry ? entry->hostName : std::string());
}

FolderDrive::FolderDrive(fs::path folder) : folder_(std::move(folder)), directories_(folder_) {}

// Opens the folder and translates a failure into the state of a diskette drive. The handle is made
// anew for each call, so a folder that appears or goes between two operations is noticed.
dos::Result<HostFd> FolderDrive::OpenFolder() const {
  HostFd root(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root.valid()) return root;
  const int error = errno;
  struct stat st {};
  // ENOTDIR has two causes. If stat fails as well, a parent in the path is no directory, so the
  // folder does not exist and the drive is not ready. If stat succeeds, the path itself names
  // something other than a directory.
  if (error == ENOENT || (error == ENOTDIR && ::stat(folder_.c_str(), &st) != 0)) {
    return dos::DosError::kNotReady;
  }
  // A regular file is a diskette image, which this drive cannot read.
  if (error == ENOTDIR) return dos::DosError::kUnknownMedia;
  return error == EACCES ? dos::DosError::kReadFault : DosErrorFromErrno(error);
}

HostResult<HostFd> FolderDrive::OpenBelow(int root, std::string_view relative, int flags) const {
  return OpenBeneath(root, folder_, relative, flags);
}

dos::Status FolderDrive::CheckMedium() {
  auto root = OpenFolder();
  if (!root.ok()) return root.error();
  return dos::Done{};
}

void FolderDrive::MediumMayHaveChanged() {
  directories_.Forget();
}

void FolderDrive::BeginCommand() {
  directories_.BeginCommand();
}

void FolderDrive::EndCommand() {
  directories_.EndCommand();
}

// Walks the components from the folder down and gives back the path in host spelling, relative to
// the folder. GAMES\DOOM becomes games/Doom if the host entries are written so; no components give
// an empty string, which stands for the folder itself.
dos::Result<std::string> FolderDrive::HostDirectory(int root,
                                                    const dos::PathComponents& directory) {
  std::string host;
  for (const auto& component : directory) {
    DirectoryHandle at{root, host, {}};
    auto entry = directories_.Lookup(at, component);
    if (!entry) return entry.error();
    // A missing component and one that is a file both make the path invalid, so they give the same
    // error.
    if (!*entry || !(*entry)->entry.directory) return dos::DosError::kPathNotFound;
    host = JoinHostPath(host, (*entry)->hostName);
  }
  return host;
}

// Finds the last component in its parent directory. The path must not be empty, as its last
// element is split off; callers rule that out first. A missing name is no error here: entry stays
// empty, which is what Create and MakeDirectory need.
dos::Result<FolderDrive::Located> FolderDrive::Locate(int root, const dos::PathComponents& path) {
  auto parentPath = HostDirectory(root, dos::PathComponents(path.begin(), path.end() - 1));
  if (!parentPath) return parentPath.error();
  // The directory is opened below the folder whatever was kept of it: the
  // caller works on the entry through this handle.
  DirectoryHandle at{root, *parentPath, {}};
  if (auto opened = directories_.Open(at); !opened) return opened.error();
  auto entry = directories_.Lookup(at, path.back());
  if (!entry) return entry.error();
  // The handle moves into the result, so the parent directory stays open for as long as the caller
  // keeps the Located.
  return Located{std::move(at.fd), std::move(*parentPath), std::move(*entry)};
}

dos::Result<FolderDrive::Located> FolderDrive::LocateEntry(int root,
                                                           const dos::PathComponents& path) {
  // An empty path is the root, which has no entry in a parent directory that could be opened,
  // renamed or removed.
  if (path.empty()) return dos::DosError::kAccessDenied;
  auto located = Locate(root, path);
  if (located.ok() && !located->entry) return dos::DosError::kFileNotFound;
  return located;
}

dos::Result<dos::DirEntry> FolderDrive::Find(const dos::PathComponents& path) {
  auto root = OpenFolder();
  if (!root.ok()) return root.error();
  // The root has no entry of its own on the host, so one is made up: a directory with an empty
  // name.
  if (path.empty()) return dos::DirEntry{.name = "", .directory = true};
  // Only the names are needed: a directory kept is not even opened. What
  // was kept stands for the whole command (a directory that went since
  // fails to open on the way, as a missing one would).
  auto parentPath = HostDirectory(root->get(), dos::PathComponents(path.begin(), path.end() - 1));
  if (!parentPath) return parentPath.error();
  DirectoryHandle at{root->get(), std::move(*parentPath), {}};
  auto entry = directories_.Lookup(at, path.back());
  if (!entry) return entry.error();
  if (!*entry) return dos::DosError::kFileNotFound;
  return std::move((*entry)->entry);
}

dos::Result<std::vector<dos::DirEntry>> FolderDrive::List(const dos::PathComponents& directory) {
  auto root = OpenFolder();
  if (!root.ok()) return root.error();
  auto host = HostDirectory(root->get(), directory);
  if (!host) return host.error();
  DirectoryHandle at{root->get(), std::move(*host), {}};
  auto entries = directories_.Entries(at);
  if (!entries) return entries.error();
  std::vector<dos::DirEntry> listed;
  for (auto& entry : *entries) listed.push_back(std::move(entry.entry));
  return listed;
}

dos::Result<std::unique_ptr<dos::DriveFile>> FolderDrive::OpenEntry(int root,
                                                                    const Located& located,
                                                                    int flags) const {
  // O_NONBLOCK: whatever is swapped in under the name, opening never waits
  // (a pipe would); only a regular file is taken.
  flags |= O_CLOEXEC | O_NONBLOCK;
  // A link is resolved from the root handle, which keeps its target inside the folder; openat with
  // O_NOFOLLOW would refuse it. Any other entry is opened by name in its parent, and O_NOFOLLOW
  // makes that fail if a link has taken its place since the lookup.
  auto fd = located.entry->link
                ? OpenBelow(root, located.HostPath(), flags)
                : OpenedFd(::openat(located.parent.get(), located.entry->hostName.c_str(),
                                    flags | O_NOFOLLOW));
  if (!fd) return DosErrorFromErrno(fd.error().number);
  struct stat st {};
  // The check is made on the descriptor, so it concerns the file really opened and not whatever
  // bears the name a moment later.
  if (::fstat(fd->get(), &st) != 0) return DosErrorFromErrno(errno);
  if (!S_ISREG(st.st_mode)) return dos::DosError::kAccessDenied;
  ::fcntl(fd->get(), F_SETFL, ::fcntl(fd->get(), F_GETFL) & ~O_NONBLOCK);
  // The open flags set the object's state: O_WRONLY | O_TRUNC gives a writable file that counts as
  // changed, so it is dated at the close even if nothing is written; O_RDONLY gives one that
  // refuses writes.
  return std::unique_ptr<dos::DriveFile>(std::make_unique<FolderFile>(
      std::move(fd).value(), (flags & O_ACCMODE) == O_RDONLY, (flags & O_TRUNC) != 0));
}

dos::Result<std::unique_ptr<dos::DriveFile>> FolderDrive::Open(const dos::PathComponents& path,
                                                               dos::OpenMode mode) {
  auto root = OpenFolder();
  if (!root.ok()) return root.error();
  // The root handle is opened outside the attempt and serves both tries; the entry is looked up
  // anew in each.
  return Afresh([&]() -> dos::Result<std::unique_ptr<dos::DriveFile>> {
    auto located = LocateEntry(root->get(), path);
    if (!located) return located.error();
    if (located->entry->entry.directory) return dos::DosError::kAccessDenied;
    if (mode == dos::OpenMode::kRead) return OpenEntry(root->get(), *located, O_RDONLY);
    // Written from now on: its size and time are looked at afresh.
    directories_.Writing(located->parentPath, path.back());
    // Opening for writing only has no fallback: a file the host will not let us write is an error
    // here, unlike in the mode below.
    if (mode == dos::OpenMode::kWrite) return OpenEntry(root->get(), *located, O_WRONLY | O_TRUNC);
    auto file = OpenEntry(root->get(), *located, O_RDWR);
    const dos::DosError refused = file.ok() ? dos::DosError::kNone : file.error();
    // A file the host refuses to write opens for reading only.
    if (refused == dos::DosError::kAccessDenied || refused == dos::DosError::kWriteProtected) {
      return OpenEntry(root->get(), *located, O_RDONLY);
    }
    return file;
  });
}

dos::Result<std::unique_ptr<dos::DriveFile>> FolderDrive::Create(const dos::PathComponents& path) {
  auto root = OpenFolder();
  if (!root.ok()) return root.error();
  if (path.empty()) return dos::DosError::kAccessDenied;
  return Afresh([&]() -> dos::Result<std::unique_ptr<dos::DriveFile>> {
    auto located = Locate(root->get(), path);
    if (!located) return located.error();
    if (located->entry) return dos::DosError::kFileExists;
    const std::string hostName = dos::HostNameOfDosBytes(path.back());
    // O_EXCL makes the host refuse a name that came into being after the lookup, a dangling link
    // included, so nothing existing is opened or emptied.
    HostFd fd(::openat(located->parent.get(), hostName.c_str(),
                       O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd.valid()) {
      // Creating needs only a directory entry: no room for one is a full
      // directory, not a full disk.
      if (errno == ENOSPC || errno == EDQUOT) return dos::DosError::kCannotMake;
      return DosErrorFromErrno(errno, dos::DosError::kPathNotFound);
    }
    // Recorded only after the host made the file, so a failed creation leaves no false name in
    // what is kept.
    directories_.Added(located->parentPath, hostName, path.back());
    directories_.Writing(located->parentPath, path.back());
    // Passed as changed, so that a file closed without any write is dated too.
    return std::unique_ptr<dos::DriveFile>(
        std::make_unique<FolderFile>(std::move(fd), false, true));
  });
}

dos::Status FolderDrive::Unlink(int folder, const HostEntry& entry) {
  // A link that leads to a directory shows as a directory and is refused here as well;
  // RemoveDirectory is the way to remove it.
  if (entry.entry.directory) return dos::DosError::kAccessDenied;
  if (::unlinkat(folder, entry.hostName.c_str(), 0) != 0) return DosErrorFromErrno(errno);
  return dos::Done{};
}

dos::Status FolderDrive::Remove(const dos::PathComponents& path) {
  auto root = OpenFolder();
  if (!root.ok()) return root.error();
  return Afresh([&]() -> dos::Status {
    auto located = LocateEntry(root->get(), path);
    if (!located) return located.error();
    // The handle opened by the lookup is passed on, so the deletions happen in the very directory
    // where the entry was found.
    DirectoryHandle at{root->get(), located->parentPath, std::move(located->parent)};
    return RemoveEveryHostName(at, path.back(), *located->entry);
  });
}

dos::Status FolderDrive::RemoveEveryHostName(DirectoryHandle& at, const std::string& name,
                                             const HostEntry& found) {
  // The entry DOS sees goes first. If that fails, its namesakes are left alone and the DOS name
  // still shows the same file.
  if (dos::Status removed = Unlink(at.fd.get(), found); !removed) return removed;
  directories_.Removed(at.path, found.hostName, name);
  // The usual case ends here: with no other host spelling of the name, the whole listing need not
  // be fetched.
  if (directories_.NoneBesides(at, name, found.hostName)) return dos::Done{};
  auto listing = directories_.Read(at);
  if (!listing) return listing.error();
  auto namesakes = UnlinkNamesakes(at.fd.get(), **listing, name, found.hostName);
  if (!namesakes) return namesakes.error();
  for (const std::string& hostName : *namesakes) directories_.Removed(at.path, hostName, name);
  return dos::Done{};
}

// Stops at the first error, and files deleted before it stay deleted. The work is not passed to
// Afresh: a second try would begin again at the first name and report kFileNotFound for a file it
// had itself deleted. A name given twice fails in the same way.
dos::Status FolderDrive::RemoveFiles(const dos::PathComponents& directory,
                                     std::span<const std::string> names) {
  auto root = OpenFolder();
  if (!root.ok()) return root.error();
  auto host = HostDirectory(root->get(), directory);
  if (!host) return host.error();
  DirectoryHandle at{root->get(), *host, {}};
  if (auto opened = directories_.Open(at); !opened) return opened.error();
  // Each name looked up (the directory read once at most, by the first
  // that needs it), then every other host spelling of it removed too.
  for (const std::string& name : names) {
    auto found = directories_.Lookup(at, name);
    if (!found) return found.error();
    if (!*found) return dos::DosError::kFileNotFound;
    if (dos::Status removed = RemoveEveryHostName(at, name, **found); !removed) return removed;
  }
  return dos::Done{};
}

// Finds both ends of a move. The source must exist, while the target's entry may be empty; Rename
// and Replace each decide what an existing target means. The root handle ends with this call, but
// both parent handles go with the result.
dos::Result<FolderDrive::Move> FolderDrive::LocateMove(const dos::PathComponents& from,
                                                       const dos::PathComponents& to) {
  auto root = OpenFolder();
  if (!root.ok()) return root.error();
  auto source = LocateEntry(root->get(), from);
  if (!source) return source.error();
  if (to.empty()) return dos::DosError::kAccessDenied;
  auto target = Locate(root->get(), to);
  if (!target) return target.error();
  return Move{std::move(*source), std::move(*target)};
}

void FolderDrive::Moved(const Move& move, const std::string& targetName,
                        const dos::PathComponents& from, const dos::PathComponents& to) {
  const Located& source = move.source;
  // Removed must come before Added: when Replace is given the same path twice, the other order
  // would strike out the name just entered.
  directories_.Removed(source.parentPath, source.entry->hostName, from.back());
  directories_.Added(move.target.parentPath, targetName, to.back());
  // What was kept below a directory under its old name is no more there.
  if (source.entry->entry.directory) directories_.DropTree(source.HostPath());
}

dos::Status FolderDrive::Rename(const dos::PathComponents& from, const dos::PathComponents& to) {
  return Afresh([&]() -> dos::Status {
    auto move = LocateMove(from, to);
    if (!move) return move.error();
    // This lookup ignores case, so an existing update.rem stops a rename to UPDATE.REM. The host's
    // own check below compares the exact spelling only.
    if (move->target.entry) return dos::DosError::kFileExists;
    const int sourceFolder = move->source.parent.get(), targetFolder = move->target.parent.get();
    const char* sourceName = move->source.entry->hostName.c_str();
    const std::string targetName = dos::HostNameOfDosBytes(to.back());
    int renamed =
        ::renameat2(sourceFolder, sourceName, targetFolder, targetName.c_str(), RENAME_NOREPLACE);
    // EINVAL can mean that the file system does not know RENAME_NOREPLACE, and ENOSYS that the
    // kernel lacks the call; plain renameat takes over then. EINVAL also comes from moving a
    // directory into itself, which renameat refuses again, so the error still reaches the caller.
    if (renamed != 0 && (errno == EINVAL || errno == ENOSYS)) {
      renamed = ::renameat(sourceFolder, sourceName, targetFolder, targetName.c_str());
    }
    if (renamed != 0) return DosErrorFromErrno(errno);
    Moved(*move, targetName, from, to);
    return dos::Done{};
  });
}

// Differs from Rename in that an existing target is no error: renameat puts the source in its
// place in one step, without a moment in which the name is missing. A real directory as target is
// not replaced by a file; the host refuses that.
dos::Status FolderDrive::Replace(const dos::PathComponents& from, const dos::PathComponents& to) {
  return Afresh([&]() -> dos::Status {
    auto move = LocateMove(from, to);
    if (!move) return move.error();
    // The old file's host name stays: "update.rem" is replaced as it is
    // written, not joined by an "UPDATE.REM" beside it.
    const Located& target = move->target;
    const std::string targetName =
        target.entry ? target.entry->hostName : dos::HostNameOfDosBytes(to.back());
    if (::renameat(move->source.parent.get(), move->source.entry->hostName.c_str(),
                   target.parent.get(), targetName.c_str()) != 0) {
      return DosErrorFromErrno(errno);
    }
    Moved(*move, targetName, from, to);
    return dos::Done{};
  });
}

dos::Status FolderDrive::MakeDirectory(const dos::PathComponents& path) {
  auto root = OpenFolder();
  if (!root.ok()) return root.error();
  if (path.empty()) return dos::DosError::kAccessDenied;
  return Afresh([&]() -> dos::Status {
    auto located = Locate(root->get(), path);
    if (!located) return located.error();
    // Any existing entry of that name, file or directory, gives kAccessDenied, where Create
    // answers kFileExists.
    if (located->entry) return dos::DosError::kAccessDenied;
    const std::string hostName = dos::HostNameOfDosBytes(path.back());
    // The host reduces mode 0777 by the process's umask.
    if (::mkdirat(located->parent.get(), hostName.c_str(), 0777) != 0) {
      return DosErrorFromErrno(errno, dos::DosError::kPathNotFound);
    }
    directories_.Added(located->parentPath, hostName, path.back());
    return dos::Done{};
  });
}

dos::Status FolderDrive::RemoveDirectory(const dos::PathComponents& path) {
  auto root = OpenFolder();
  if (!root.ok()) return root.error();
  return Afresh([&]() -> dos::Status {
    auto located = LocateEntry(root->get(), path);
    if (!located) {
      // For a directory command a missing last component is a bad path, not a missing file; other
      // errors pass through unchanged.
      return located.error() == dos::DosError::kFileNotFound ? dos::DosError::kPathNotFound
                                                             : located.error();
    }
    if (!located->entry->entry.directory) return dos::DosError::kPathNotFound;
    // A link to a folder is removed as a link, never its target's contents.
    const int flags = located->entry->link ? 0 : AT_REMOVEDIR;
    // AT_REMOVEDIR fails on a directory that is not empty. Host entries invisible to DOS count as
    // well, so a directory that lists as empty can still be refused.
    if (::unlinkat(located->parent.get(), located->entry->hostName.c_str(), flags) != 0) {
      return DosErrorFromErrno(errno, dos::DosError::kPathNotFound);
    }
    directories_.Removed(located->parentPath, located->entry->hostName, path.back());
    // Whatever was kept of directories below this path goes too, or a new directory of the same
    // name would seem to hold the old contents.
    directories_.DropTree(located->HostPath());
    return dos::Done{};
  });
}

dos::Result<std::uint64_t> FolderDrive::FreeBytes() {
  auto root = OpenFolder();
  if (!root.ok()) return root.error();
  struct statvfs fsInfo {};
  if (::fstatvfs(root->get(), &fsInfo) != 0) return DosErrorFromErrno(errno);
  // f_bavail counts the blocks open to unprivileged users, in units of f_frsize: 1000 blocks of
  // 4096 bytes give 4096000. Both are widened before the multiplication, so the product is formed
  // in 64 bits.
  return static_cast<std::uint64_t>(fsInfo.f_bavail) * static_cast<std::uint64_t>(fsInfo.f_frsize);
}

dos::Status FolderDrive::Format(const dos::FormatOptions&) {
  auto root = OpenFolder();
  if (!root.ok()) return root.error();
  // Forgotten before the removal starts, so that a format which fails halfway leaves no outdated
  // names behind.
  directories_.Forget();
  return RemoveContents(root->get());
}

std::optional<fs::path> FolderDrive::HostFolder(const dos::PathComponents& directory) {
  auto root = OpenFolder();
  if (!root.ok()) return std::nullopt;
  auto host = HostDirectory(root->get(), directory);
  if (!host) return std::nullopt;
  // An empty relative path stands for the folder itself, so folder_ is returned as it was given.
  return host->empty() ? folder_ : folder_ / *host;
}

// Device and inode together identify a file, so two paths that lead to the same one compare equal.
// Any failure gives no identity.
std::optional<dos::FileIdentity> FolderDrive::Identity(const dos::PathComponents& path) {
  auto root = OpenFolder();
  if (!root.ok()) return std::nullopt;
  HostResult<HostFd> entry = HostError{};
  if (path.empty()) {
    // The descriptor is duplicated because root and entry each own and close theirs.
    entry = OpenedFd(::dup(root->get()));
  } else {
    auto located = LocateEntry(root->get(), path);
    if (!located) return std::nullopt;
    // O_PATH suffices for fstat: it needs no read permission on the file and does not wait on a
    // pipe. A link is followed, so its identity is that of its target.
    entry = OpenBelow(root->get(), located->HostPath(), O_PATH);
  }
  struct stat st {};
  if (!entry || ::fstat(entry->get(), &st) != 0) return std::nullopt;
  return dos::FileIdentity{static_cast<std::uint64_t>(st.st_dev),
                           static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace updisk::host
