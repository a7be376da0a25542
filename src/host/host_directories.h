// What a folder drive reads of its host directories, and what it keeps of
// them while a command holds the drive. A directory's names are read once
// (one pass of getdents over a handle opened below the folder); a name's
// entry is looked at (fstatat, and for a link the place it leads to) only
// when a lookup asks for it, once. Until the outermost EndCommand a later
// lookup takes both from memory, so a command reads each directory once,
// however often it names it; the drive's own changes are written into what
// is kept as they are made. Outside a command nothing is kept: every lookup
// reads afresh.
//
// A lookup tries the name's exact host spellings first (as DOS spells it,
// and in small letters): where one of them is there and visible, the
// directory is not read at all. Only a name found neither way needs the
// reading, which then takes the DOS names of the host names without
// looking at any entry. What a lookup found so stands for the rest of the
// command as if it had been read: a later reading keeps it, so the command
// sees the directory as it first looked.
//
// What is kept are host names, never handles: every access the drive makes
// still opens its path through the jail (host/beneath.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dos/drive.h"
#include "host/beneath.h"

namespace updisk::host {

// A visible entry of a host directory: its host name, whether that name is a
// link (to something inside the folder), and the entry DOS sees.
struct HostEntry {
  std::string hostName;
  bool link = false;
  dos::DirEntry entry;
};

// The names of a host directory as one reading found them.
struct HostListing {
  static constexpr std::uint32_t kNoMore = UINT32_MAX;
  struct Name {
    std::string hostName;
    std::string name;              // its canonical DOS name
    bool gone = false;             // removed or renamed away by the drive since
    std::uint32_t next = kNoMore;  // the next host name of the same DOS name
  };
  std::vector<Name> names;  // host names that are valid short names, in the order read
  // The first host name of each DOS name in `names`; the others follow it
  // by `next`, in order (host names that differ only in case).
  std::unordered_map<std::string, std::uint32_t> first;
  // Adds a host name of a DOS name behind those of the same DOS name.
  void Append(std::string hostName, std::string name);
  // The host name `hostName` among those of DOS name `name`, gone or not;
  // nullptr when it was never read or added.
  Name* Find(std::string_view hostName, const std::string& name);
  // A DOS name's visible entry once looked at (none: no host name of it is
  // visible); the first visible host name of a DOS name wins.
  std::unordered_map<std::string, std::optional<HostEntry>> entries;
  std::vector<std::string> others;  // host names that are no short name, invisible to DOS
  bool othersTidied = false;        // the replacement's leftovers among them removed
};

// A host directory below the folder as a lookup meets it: its path from the
// folder ("" for the folder itself), and its handle once one was needed.
struct DirectoryHandle {
  int root = -1;  // the folder, open
  std::string path;
  HostFd fd;  // opened O_RDONLY | O_DIRECTORY below `root`, when needed
};

class HostDirectories {
 public:
  explicit HostDirectories(std::filesystem::path folder) : folder_(std::move(folder)) {}

  void BeginCommand() { ++depth_; }
  // The outermost end drops everything.
  void EndCommand();
  // Drops every directory kept (the medium may have changed, or what was
  // kept disagreed with the host); the names being written stay so.
  void Forget() {
    kept_.clear();
    probed_.clear();
  }

  // The handle of `at`, opened below the folder if it is not yet.
  dos::Result<int> Open(DirectoryHandle& at) const;
  // The directory `at`: kept, or read through its handle.
  dos::Result<std::shared_ptr<HostListing>> Read(DirectoryHandle& at);
  // The visible entry of the DOS name `name` in the listing of `at`.
  dos::Result<std::optional<HostEntry>> Entry(DirectoryHandle& at, HostListing& listing,
                                              const std::string& name);
  // Read and Entry in one.
  dos::Result<std::optional<HostEntry>> Lookup(DirectoryHandle& at, const std::string& name);
  // Whether `at` holds no host name of `name` but `except`, told without
  // reading it: only in a directory not read yet and big enough that
  // trying every spelling of the name costs less than a reading. False
  // where it cannot be told so (a reading then tells).
  bool NoneBesides(DirectoryHandle& at, const std::string& name, std::string_view except);
  // Whether `at` is not read yet and big enough that a reading costs more
  // than looking for a few names one by one.
  bool ReadingCostly(DirectoryHandle& at);
  // Every visible entry of `at`, in the order the host holds them (names
  // the drive made during the command last).
  dos::Result<std::vector<HostEntry>> Entries(DirectoryHandle& at);

  // The drive's own changes, in the directory `directory` (host path below
  // the folder): a host name made for a DOS name (created, made, renamed or
  // moved there), one removed or moved away, a file opened for writing
  // (looked at afresh at every lookup until the command ends).
  void Added(const std::string& directory, const std::string& hostName, const std::string& name);
  void Removed(const std::string& directory, const std::string& hostName, const std::string& name);
  void Writing(const std::string& directory, const std::string& name);
  // A directory removed or renamed: it and everything below it.
  void DropTree(const std::string& path);

  // Whether a lookup since ClearHits took something from memory: a failure
  // of the host then may come from what was kept being out of date.
  void ClearHits() { hits_ = false; }
  bool hits() const { return hits_; }
  // How many host directory readings were made (for the tests).
  std::size_t readings() const { return readings_; }

 private:
  bool keeping() const { return depth_ > 0; }
  // The size the host shows of `at` when it is not read yet and big; none
  // otherwise.
  std::optional<off_t> CostlyDirectorySize(DirectoryHandle& at);
  bool IsWriting(const std::string& directory, const std::string& name) const;
  // A change of the drive's own to `name` in `directory`: what a lookup
  // found there by its spelling is looked at afresh.
  void ForgetProbe(const std::string& directory, const std::string& name);
  // The entry a host name of `at` gives, if it is visible.
  std::optional<HostEntry> Examine(DirectoryHandle& at, int fd, const std::string& hostName,
                                   const std::string& name) const;
  // The visible entry of `name` under one of its exact spellings, looked at
  // without reading the directory; none when neither is there and visible.
  dos::Result<std::optional<HostEntry>> Probe(DirectoryHandle& at, const std::string& name);

  std::filesystem::path folder_;
  int depth_ = 0;
  std::unordered_map<std::string, std::shared_ptr<HostListing>> kept_;
  // What lookups found by an exact spelling in directories not read (yet),
  // or found not there under any spelling (none), by directory and DOS
  // name; a reading takes them over.
  std::unordered_map<std::string, std::unordered_map<std::string, std::optional<HostEntry>>>
      probed_;
  std::set<std::pair<std::string, std::string>> writing_;  // directory and DOS name
  // How many spellings the command looked for, by directory (NoneBesides).
  std::unordered_map<std::string, std::size_t> spellingsTried_;
  bool hits_ = false;
  std::size_t readings_ = 0;
};

// The names in an open directory, "." and ".." left out, read from the
// handle itself (its position moves to the end).
dos::Result<std::vector<std::string>> HostNames(int directory);

// The canonical DOS name a host name shows as, none when it is no valid
// short name (a host name is UTF-8, its DOS name the code page 437 bytes of
// the same characters).
std::optional<std::string> DosNameOfHostName(std::string_view hostName);

// The host spellings a DOS name is looked for by first: as DOS spells it,
// then in small letters (the same once when it has no letters).
std::vector<std::string> ExactSpellings(const std::string& name);

// Every host name that shows as the DOS name `name` (each of its letters in
// either case), when `name` is of ASCII bytes and there are at most `most`
// of them; none otherwise.
std::vector<std::string> EverySpelling(const std::string& name, std::size_t most);

}  // namespace updisk::host
