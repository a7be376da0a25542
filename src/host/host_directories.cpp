#include "host/host_directories.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "dos/ascii.h"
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

// The ASCII bytes no short name holds: those DOS refuses, and the
// wildcards.
const std::array<bool, 128>& RefusedInShortNames() {
  static const std::array<bool, 128> refused = [] {
    std::array<bool, 128> table{};
    for (std::size_t byte = 0; byte < table.size(); ++byte) {
      const char c = static_cast<char>(byte);
      table[byte] = dos::IsInvalidNameCharacter(c) || c == '*' || c == '?';
    }
    return table;
  }();
  return refused;
}

}  // namespace

std::optional<std::string> DosNameOfHostName(std::string_view hostName) {
  // Most host names are ASCII, and a reading looks at every one: those are
  // checked and upper-cased in one pass, by the rules of a valid short
  // name (1 to 8 characters, perhaps a point and 1 to 3 more, no blank at
  // the end of either part, nothing DOS refuses).
  const auto& refused = RefusedInShortNames();
  std::size_t dot = std::string_view::npos;
  for (std::size_t at = 0; at < hostName.size(); ++at) {
    const auto byte = static_cast<unsigned char>(hostName[at]);
    if (byte >= 0x80) {
      const auto dosBytes = dos::DosBytesOfHostName(hostName);
      if (!dosBytes || !dos::IsValidShortName(*dosBytes)) return std::nullopt;
      return *dos::CanonicalName(*dosBytes);
    }
    if (refused[byte]) return std::nullopt;
    if (byte == '.') {
      if (dot != std::string_view::npos) return std::nullopt;
      dot = at;
    }
  }
  const std::size_t base = dot == std::string_view::npos ? hostName.size() : dot;
  const std::size_t extension = dot == std::string_view::npos ? 0 : hostName.size() - dot - 1;
  if (base == 0 || base > 8 || extension > 3) return std::nullopt;
  if (dot != std::string_view::npos && extension == 0) return std::nullopt;
  if (hostName[base - 1] == ' ' || hostName.back() == ' ') return std::nullopt;
  return dos::AsciiUpper(hostName);
}

std::vector<std::string> ExactSpellings(const std::string& name) {
  std::vector<std::string> spellings;
  std::string spelling = dos::HostNameOfDosBytes(name);
  // Only a spelling that shows as this name: never "." or "..".
  if (DosNameOfHostName(spelling) != name) return spellings;
  std::string small = spelling;
  for (char& c : small) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  spellings.push_back(std::move(spelling));
  if (small != spellings.front()) spellings.push_back(std::move(small));
  return spellings;
}

std::vector<std::string> EverySpelling(const std::string& name, std::size_t most) {
  // A name beyond ASCII has more host names than its spellings: a
  // character of the code page also shows as itself from a longer UTF-8
  // form of it.
  if (std::any_of(name.begin(), name.end(), [](char c) { return (c & 0x80) != 0; })) return {};
  const std::string spelling = dos::HostNameOfDosBytes(name);
  if (DosNameOfHostName(spelling) != name) return {};
  // A host name of ASCII bytes shows as `name` when its letters upper-case
  // to those of `name` and its other bytes are the same.
  std::vector<std::size_t> letters;
  for (std::size_t at = 0; at < spelling.size(); ++at) {
    if (spelling[at] >= 'A' && spelling[at] <= 'Z') letters.push_back(at);
  }
  if (letters.size() >= 8 * sizeof(std::size_t) || (std::size_t{1} << letters.size()) > most) {
    return {};
  }
  std::vector<std::string> spellings;
  spellings.reserve(std::size_t{1} << letters.size());
  for (std::size_t small = 0; small < (std::size_t{1} << letters.size()); ++small) {
    std::string variant = spelling;
    for (std::size_t n = 0; n < letters.size(); ++n) {
      if ((small >> n) & 1)
        variant[letters[n]] = static_cast<char>(variant[letters[n]] - 'A' + 'a');
    }
    spellings.push_back(std::move(variant));
  }
  return spellings;
}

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

// If "readme.txt" is names[0] and "README.TXT" arrives as names[3], `first` keeps 0 and
// names[0].next becomes 3.
void HostListing::Append(std::string hostName, std::string name) {
  const auto index = static_cast<std::uint32_t>(names.size());
  // The key is a copy of `name`, which is still needed for the move below.
  const auto [at, made] = first.try_emplace(name, index);
  if (!made) {
    std::uint32_t last = at->second;
    while (names[last].next != kNoMore) last = names[last].next;
    names[last].next = index;
  }
  names.push_back({std::move(hostName), std::move(name)});
}

// The host name is compared exactly, case included. The pointer holds only until the next Append,
// which may move the vector's storage.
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
  probed_.clear();
  writing_.clear();
  spellingsTried_.clear();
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
    auto name = DosNameOfHostName(hostName);
    if (!name) {
      listing->others.push_back(std::move(hostName));
      continue;
    }
    listing->Append(std::move(hostName), std::move(*name));
  }
  // What lookups of this command found by their exact spellings stands:
  // a name gone since is still there for the command.
  if (const auto probed = probed_.find(at.path); probed != probed_.end()) {
    // And a name found under none of its spellings stays away.
    for (auto& [name, entry] : probed->second) {
      if (!entry) {
        if (const auto found = listing->first.find(name); found != listing->first.end()) {
          for (std::uint32_t index = found->second; index != HostListing::kNoMore;
               index = listing->names[index].next) {
            listing->names[index].gone = true;
          }
        }
      } else if (!listing->Find(entry->hostName, name)) {
        listing->Append(entry->hostName, name);
      }
      listing->entries.insert_or_assign(name, std::move(entry));
    }
    probed_.erase(probed);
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
  // A name that has vanished from the host since the listing was read is simply not visible, not
  // an error.
  if (::fstatat(fd, hostName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  // The link flag is taken now, because `st` is overwritten with the target's data below.
  HostEntry entry{hostName, S_ISLNK(st.st_mode), {}};
  if (entry.link) {
    // A link is visible only while it leads to something inside the folder.
    auto target = OpenBeneath(at.root, folder_, JoinHostPath(at.path, hostName), O_PATH);
    if (!target || ::fstat(target->get(), &st) != 0) return std::nullopt;
  }
  // Devices, pipes and sockets stay hidden from DOS.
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
    // Looks at a host name that is not gone, through the directory's handle.
    const auto examine = [&](const HostListing::Name& candidate) -> dos::Status {
      if (candidate.gone) return dos::Done{};
      auto fd = Open(at);
      if (!fd) return fd.error();
      entry = Examine(at, *fd, candidate.hostName, name);
      return dos::Done{};
    };
    // Two host names that differ only in case are one DOS name: an exact
    // spelling wins, as a lookup that read nothing finds it; else the
    // first visible one. (One host name alone needs no spellings.)
    const bool several = listing.names[found->second].next != HostListing::kNoMore;
    const std::vector<std::string> spellings =
        several ? ExactSpellings(name) : std::vector<std::string>{};
    for (std::size_t n = 0; !entry && n < spellings.size(); ++n) {
      if (const HostListing::Name* exact = listing.Find(spellings[n], name)) {
        if (dos::Status looked = examine(*exact); !looked) return looked.error();
      }
    }
    for (std::uint32_t index = found->second; !entry && index != HostListing::kNoMore;
         index = listing.names[index].next) {
      const HostListing::Name& candidate = listing.names[index];
      if (std::find(spellings.begin(), spellings.end(), candidate.hostName) != spellings.end()) {
        continue;
      }
      if (dos::Status looked = examine(candidate); !looked) return looked.error();
    }
  }
  if (!writing && keeping()) listing.entries[name] = entry;
  return entry;
}

dos::Result<std::optional<HostEntry>> HostDirectories::Probe(DirectoryHandle& at,
                                                             const std::string& name) {
  const bool writing = IsWriting(at.path, name);
  if (keeping() && !writing) {
    if (const auto directory = probed_.find(at.path); directory != probed_.end()) {
      if (const auto found = directory->second.find(name);
          found != directory->second.end() && found->second) {
        hits_ = true;
        return found->second;
      }
    }
  }
  auto fd = Open(at);
  if (!fd) return fd.error();
  for (const std::string& spelling : ExactSpellings(name)) {
    auto entry = Examine(at, *fd, spelling, name);
    if (!entry) continue;
    if (keeping() && !writing) probed_[at.path].insert_or_assign(name, *entry);
    return entry;
  }
  return std::optional<HostEntry>();
}

std::optional<off_t> HostDirectories::CostlyDirectorySize(DirectoryHandle& at) {
  if (kept_.contains(at.path)) return std::nullopt;
  auto fd = Open(at);
  if (!fd) return std::nullopt;
  // A reading costs the host about half a microsecond an entry, and an
  // entry takes some 20 to 30 bytes of a directory's size (ext4, tmpfs,
  // btrfs); a look for a name that is not there, one to five. Folders of
  // everyday size are read as ever.
  constexpr off_t kBigDirectory = 64 * 1024;
  struct stat st {};
  if (::fstat(*fd, &st) != 0 || st.st_size < kBigDirectory) return std::nullopt;
  return st.st_size;
}

bool HostDirectories::ReadingCostly(DirectoryHandle& at) {
  return CostlyDirectorySize(at).has_value();
}

bool HostDirectories::NoneBesides(DirectoryHandle& at, const std::string& name,
                                  std::string_view except) {
  const std::optional<off_t> size = CostlyDirectorySize(at);
  if (!size) return false;
  // What the looks of one command in one directory may cost in all: a
  // command that looks for many names pays for one reading instead.
  constexpr off_t kBytesASpellingOutweighs = 256;
  const auto budget = static_cast<std::size_t>(*size / kBytesASpellingOutweighs);
  const auto tried = spellingsTried_.find(at.path);
  const std::size_t spent = tried == spellingsTried_.end() ? 0 : tried->second;
  if (spent >= budget) return false;
  const std::vector<std::string> spellings = EverySpelling(name, budget - spent);
  if (spellings.empty()) return false;
  if (keeping()) spellingsTried_[at.path] = spent + spellings.size();
  const int fd = at.fd.get();
  struct stat st {};
  for (const std::string& spelling : spellings) {
    if (spelling == except) continue;
    if (::fstatat(fd, spelling.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) {
      return false;
    }
  }
  return true;
}

dos::Result<std::optional<HostEntry>> HostDirectories::Lookup(DirectoryHandle& at,
                                                              const std::string& name) {
  // A directory not read yet is not read for a name found by its spelling,
  // nor, where that costs less, for a name under none of its spellings.
  if (!kept_.contains(at.path)) {
    const bool keep = keeping() && !IsWriting(at.path, name);
    if (const auto directory = probed_.find(at.path); keep && directory != probed_.end()) {
      if (const auto found = directory->second.find(name);
          found != directory->second.end() && !found->second) {
        hits_ = true;
        return std::optional<HostEntry>();
      }
    }
    auto probed = Probe(at, name);
    if (!probed || *probed) return probed;
    if (NoneBesides(at, name, {})) {
      if (keep) probed_[at.path].insert_or_assign(name, std::nullopt);
      return std::optional<HostEntry>();
    }
  }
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

void HostDirectories::ForgetProbe(const std::string& directory, const std::string& name) {
  if (const auto found = probed_.find(directory); found != probed_.end()) {
    found->second.erase(name);
  }
}

void HostDirectories::Added(const std::string& directory, const std::string& hostName,
                            const std::string& name) {
  ForgetProbe(directory, name);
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
  ForgetProbe(directory, name);
  const auto found = kept_.find(directory);
  if (found == kept_.end()) return;
  HostListing& listing = *found->second;
  listing.entries.erase(name);
  if (HostListing::Name* const known = listing.Find(hostName, name)) known->gone = true;
}

void HostDirectories::Writing(const std::string& directory, const std::string& name) {
  if (!keeping()) return;
  ForgetProbe(directory, name);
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
  const auto below = [&path](const auto& kept) {
    const std::string& key = kept.first;
    return key == path || (key.starts_with(path) && key[path.size()] == '/');
  };
  std::erase_if(kept_, below);
  std::erase_if(probed_, below);
  std::erase_if(spellingsTried_, below);
}

}  // namespace updisk::host
