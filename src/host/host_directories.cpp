#include "host/host_directories.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "dos/code_page.h"
#include "dos/dos_path.h"
#include "dos/dos_time.h"
#include "host/host_errors.h"

namespace updisk::host {

namespace {

dos::DirEntry EntryOf(const std::string& name, const struct stat& st) {
  dos::DirEntry entry;
  entry.name = name;
  entry.directory = S_ISDIR(st.st_mode);
  // The owner write bit decides, also for root, who could write anything.
  entry.readOnly = (st.st_mode & S_IWUSR) == 0;
  entry.size = entry.directory ? 0
                               : static_cast<std::uint32_t>(std::min<std::uint64_t>(
                                     static_cast<std::uint64_t>(st.st_size), UINT32_MAX));
  entry.written = dos::DosTimestampOf(st.st_mtime);
  return entry;
}

}  // namespace

dos::Result<std::vector<std::string>> HostNames(int directory) {
  constexpr std::size_t kBufferSize = 32768;
  // On the heap: the format reads a folder at every depth of a host tree.
  const auto buffer = std::make_unique_for_overwrite<char[]>(kBufferSize);
  std::vector<std::string> names;
  for (;;) {
    const ssize_t got = ::getdents64(directory, buffer.get(), kBufferSize);
    if (got == 0) return names;
    if (got < 0) {
      if (errno == EINTR) continue;
      if (errno == ENOTDIR || errno == EBADF)
        return DosErrorFromErrno(errno, dos::DosError::kPathNotFound);
      return dos::DosError::kReadFault;
    }
    for (ssize_t at = 0; at < got;) {
      const auto* host = reinterpret_cast<const dirent64*>(buffer.get() + at);
      at += host->d_reclen;
      const std::string_view name = host->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
    }
  }
}

void HostListing::Append(std::string hostName, std::string name) {
  const auto index = static_cast<std::uint32_t>(names.size());
  const auto [at, made] = first.try_emplace(name, index);
  if (!made) {
    std::uint32_t last = at->second;
    while (names[last].next != kNoMore) last = names[last].next;
    names[last].next = index;
  }
  names.push_back({std::move(hostName), std::move(name)});
}

HostListing::Name* HostListing::Find(std::string_view hostName, const std::string& name) {
  const auto named = first.find(name);
  if (named == first.end()) return nullptr;
  for (std::uint32_t index = named->second; index != kNoMore; index = names[index].next) {
    if (names[index].hostName == hostName) return &names[index];
  }
  return nullptr;
}

void HostDirectories::EndCommand() {
  if (depth_ == 0) return;
  if (--depth_ > 0) return;
  kept_.clear();
  writing_.clear();
}

dos::Result<int> HostDirectories::Open(DirectoryHandle& at) const {
  if (!at.fd.valid()) {
    auto fd = OpenBeneath(at.root, folder_, at.path, O_RDONLY | O_DIRECTORY);
    if (!fd) return DosErrorFromErrno(fd.error().number, dos::DosError::kPathNotFound);
    at.fd = std::move(fd).value();
  }
  return at.fd.get();
}

dos::Result<std::shared_ptr<HostListing>> HostDirectories::Read(DirectoryHandle& at) {
  if (const auto found = kept_.find(at.path); found != kept_.end()) {
    hits_ = true;
    return found->second;
  }
  auto fd = Open(at);
  if (!fd) return fd.error();
  auto hostNames = HostNames(*fd);
  ++readings_;
  if (!hostNames) return hostNames.error();
  auto listing = std::make_shared<HostListing>();
  listing->names.reserve(hostNames->size());
  listing->first.reserve(hostNames->size());
  for (std::string& hostName : *hostNames) {
    // A host name is UTF-8; its DOS name holds the code page 437 bytes of
    // the same characters.
    const auto dosBytes = dos::DosBytesOfHostName(hostName);
    if (!dosBytes || !dos::IsValidShortName(*dosBytes)) {
      listing->others.push_back(std::move(hostName));
      continue;
    }
    listing->Append(std::move(hostName), *dos::CanonicalName(*dosBytes));
  }
  // Back to the start, should anything read through the handle again.
  (void)::lseek(*fd, 0, SEEK_SET);
  if (keeping()) kept_.emplace(at.path, listing);
  return listing;
}

std::optional<HostEntry> HostDirectories::Examine(DirectoryHandle& at, int fd,
                                                  const std::string& hostName,
                                                  const std::string& name) const {
  struct stat st {};
  if (::fstatat(fd, hostName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  HostEntry entry{hostName, S_ISLNK(st.st_mode), {}};
  if (entry.link) {
    // A link is visible only while it leads to something inside the folder.
    auto target = OpenBeneath(at.root, folder_, JoinHostPath(at.path, hostName), O_PATH);
    if (!target || ::fstat(target->get(), &st) != 0) return std::nullopt;
  }
  if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) return std::nullopt;
  entry.entry = EntryOf(name, st);
  return entry;
}

bool HostDirectories::IsWriting(const std::string& directory, const std::string& name) const {
  return writing_.contains({directory, name});
}

dos::Result<std::optional<HostEntry>> HostDirectories::Entry(DirectoryHandle& at,
                                                             HostListing& listing,
                                                             const std::string& name) {
  // A file being written changes its size and time as it goes: it is
  // looked at afresh every time.
  const bool writing = IsWriting(at.path, name);
  if (!writing) {
    if (const auto found = listing.entries.find(name); found != listing.entries.end()) {
      hits_ = true;
      return found->second;
    }
  }
  std::optional<HostEntry> entry;
  if (const auto found = listing.first.find(name); found != listing.first.end()) {
    for (std::uint32_t index = found->second; index != HostListing::kNoMore;
         index = listing.names[index].next) {
      const HostListing::Name& candidate = listing.names[index];
      if (candidate.gone) continue;
      auto fd = Open(at);
      if (!fd) return fd.error();
      // Two host names that differ only in case are one DOS name: the first
      // visible one wins.
      entry = Examine(at, *fd, candidate.hostName, name);
      if (entry) break;
    }
  }
  if (!writing && keeping()) listing.entries[name] = entry;
  return entry;
}

dos::Result<std::optional<HostEntry>> HostDirectories::Lookup(DirectoryHandle& at,
                                                              const std::string& name) {
  auto listing = Read(at);
  if (!listing) return listing.error();
  return Entry(at, **listing, name);
}

dos::Result<std::vector<HostEntry>> HostDirectories::Entries(DirectoryHandle& at) {
  auto listing = Read(at);
  if (!listing) return listing.error();
  std::vector<HostEntry> entries;
  for (const HostListing::Name& candidate : (*listing)->names) {
    if (candidate.gone) continue;
    auto entry = Entry(at, **listing, candidate.name);
    if (!entry) return entry.error();
    // Shown where its visible host name stands, so once: host names differ.
    if (!*entry || (*entry)->hostName != candidate.hostName) continue;
    entries.push_back(std::move(**entry));
  }
  return entries;
}

void HostDirectories::Added(const std::string& directory, const std::string& hostName,
                            const std::string& name) {
  const auto found = kept_.find(directory);
  if (found == kept_.end()) return;
  HostListing& listing = *found->second;
  listing.entries.erase(name);
  if (HostListing::Name* const known = listing.Find(hostName, name)) {
    known->gone = false;
    return;
  }
  listing.Append(hostName, name);
}

void HostDirectories::Removed(const std::string& directory, const std::string& hostName,
                              const std::string& name) {
  const auto found = kept_.find(directory);
  if (found == kept_.end()) return;
  HostListing& listing = *found->second;
  listing.entries.erase(name);
  if (HostListing::Name* const known = listing.Find(hostName, name)) known->gone = true;
}

void HostDirectories::Writing(const std::string& directory, const std::string& name) {
  if (!keeping()) return;
  writing_.emplace(directory, name);
  if (const auto found = kept_.find(directory); found != kept_.end()) {
    found->second->entries.erase(name);
  }
}

void HostDirectories::DropTree(const std::string& path) {
  if (path.empty()) {
    Forget();
    return;
  }
  std::erase_if(kept_, [&path](const auto& kept) {
    const std::string& key = kept.first;
    return key == path || (key.starts_with(path) && key[path.size()] == '/');
  });
}

}  // namespace updisk::host
