// The storage behind one drive letter: a host folder, an in-memory test
// drive, a diskette image. A Drive holds no DOS policy. The DOS rules (a
// medium in the drive, valid names, a parent that is there, a target that
// exists, directory or file, read-only, the free-space cap) are checked once
// above every drive, by DosDrive (dos/dos_drive.h), before it calls one
// of these primitives; so every kind of drive answers alike.
//
// Paths given to a drive are canonical: upper-case 8.3 components from the
// drive's root, never "." or "..". Each primitive below names what has been
// checked before it is called; a drive may still meet a failure of its own
// (a full disk, a write fault, a name someone else has just taken) and says
// so with the DosError for it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dos/dos_path.h"
#include "dos/result.h"

namespace updisk::dos {

// The date and time of a file's last write in DOS's form: the date word
// (years from 1980, month, day) and the time word (hours, minutes, seconds
// halved), as a directory entry holds them.
struct DosTimestamp {
  std::uint16_t date = 0;
  std::uint16_t time = 0;
  bool operator==(const DosTimestamp&) const = default;
};

struct DirEntry {
  std::string name;  // canonical 8.3 name, "." and ".." for a subdirectory's own entries
  bool directory = false;
  bool readOnly = false;
  bool hidden = false;
  bool system = false;
  bool volumeLabel = false;
  std::uint32_t size = 0;
  // The last write, where the drive keeps one.
  std::optional<DosTimestamp> written = std::nullopt;
};

// What a listing shows: no hidden or system entry, no volume label.
inline bool IsListed(const DirEntry& entry) {
  return !entry.hidden && !entry.system && !entry.volumeLabel;
}

// An ordinary file: listed, and no directory (nor "." or "..").
inline bool IsOrdinaryFile(const DirEntry& entry) {
  return IsListed(entry) && !entry.directory;
}

enum class OpenMode {
  kReadWrite,  // opens for reading and writing, creating a missing file
  kRead,       // the file must exist
  kWrite,      // creates a missing file, empties an existing one
};

// What `format` asks for: /U (unconditional) and /Q (quick). A drive that
// has nothing to gain from them ignores them.
struct FormatOptions {
  bool unconditional = false;
  bool quick = false;
};

// Two names are one file when their identities are equal (a link and what
// it leads to, one folder reached through two drive letters).
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  bool operator==(const FileIdentity&) const = default;
};

class DriveFile {
 public:
  virtual ~DriveFile() = default;
  // Reads up to buffer.size() bytes at the file position; 0 at the end.
  virtual Result<std::size_t> Read(std::span<char> buffer) = 0;
  virtual Status Write(std::string_view bytes) = 0;
  // Moves the file position; a position past the end is allowed, as on DOS.
  virtual Status Seek(std::uint32_t position) = 0;
  virtual Result<std::uint32_t> Length() = 0;
  // Flushes and closes; kDiskFull when the data did not fit.
  virtual Status Close() = 0;
  // True when the file was opened for reading only (a read-only file opened
  // read-write).
  virtual bool readOnly() const = 0;
  // The open host file behind it, where there is one (a folder drive's
  // file), so that bulk copies between host files can stay in the kernel.
  virtual std::optional<int> HostDescriptor() const { return std::nullopt; }
};

// A file written to take the place of another (or of a missing one) in one
// step: the target keeps its old contents until Commit puts the new ones in
// its place, with their date and time. Close, or destruction, without a
// Commit discards what was written. A drive that cannot hold both the old
// and the new file frees the old one first and writes in its place, as DOS
// does; the old contents are then gone whatever follows. Open for reading
// and writing from position 0, so what was written can be read back before
// it is committed.
class Replacement : public DriveFile {
 public:
  // Puts what was written in the target's place, stamped `written` (the
  // time now without one), and closes the file. kDiskFull when the data did
  // not fit; on any failure the target is as it was, or (written in place)
  // holds what was written.
  virtual Status Commit(std::optional<DosTimestamp> written) = 0;
  // Reads back what was written, as the medium holds it: what DOS's verify
  // checks. Everything written is first made durable on the medium, then
  // read from the medium itself, past every cache the host or the drive
  // keeps, once, from the start to the end, and handed to `take` block by
  // block in order. True when `take` took every block; false as soon as it
  // refused one, which ends the reading. A failure to flush or to read is
  // the error. The file position is left anywhere. A drive with no cache
  // between it and its medium (memory) reads the file as Read does.
  virtual Result<bool> ReadBackFromMedium(const std::function<bool(std::string_view)>& take) {
    if (Status start = Seek(0); !start) return start.error();
    std::string block(64 * 1024, '\0');
    for (;;) {
      auto got = Read(block);
      if (!got) return got.error();
      if (*got == 0) return true;
      if (!take(std::string_view(block).substr(0, *got))) return false;
    }
  }
  // The new file need outlast no power cut, only a program killed: a plain
  // host tool's output, which the next steps rename and delete anyway. A
  // host folder's commit then leaves the data and the new name to the
  // host's own writeback, as the host's tools do; a drive whose order of
  // writes keeps its file system sound (a FAT medium) keeps its flushes.
  // A read-back still reads what is flushed.
  virtual void LeaveFlushToHost() {}
  // The host file the new contents go to until the commit, where there is
  // one (a folder drive's), so that a program killed meanwhile can have it
  // removed.
  virtual std::optional<std::filesystem::path> HostTemporaryFile() const { return std::nullopt; }
};

class Drive {
 public:
  virtual ~Drive() = default;

  // Ok with a readable medium in the drive; kNotReady without one,
  // kReadFault for an unreadable one, kUnknownMedia for a medium of a kind
  // the drive does not know. Every other primitive is called only after
  // this said ok (Format excepted).
  virtual Status CheckMedium() = 0;
  // The medium may have been changed since the drive last looked (a command
  // ran, the operator was asked for a diskette or is asked a question in the
  // middle of a command): a drive that keeps what it read forgets it here,
  // a command's hold included, and reads the medium afresh at its next use.
  virtual void MediumMayHaveChanged() {}
  // A command starts to work on the drive: one command line of updisk-cmd,
  // one run of zip2exe, the listing of a diskette, the answer K. Until the
  // matching EndCommand the drive may keep the medium open and locked, and
  // what it read of it, from one primitive to the next, so that a command
  // works on a diskette in one pass. Calls nest; only the outermost pair
  // counts. Nothing is kept past the outermost EndCommand: another program
  // may use the medium next, or the operator change the diskette. No
  // command starts a program in between; one that asks the operator
  // something (DEL *.*) says MediumMayHaveChanged first.
  virtual void BeginCommand() {}
  virtual void EndCommand() {}

  // The entry a path names. The root is a directory entry with an empty
  // name. kFileNotFound when the last component's directory holds no such
  // name, kPathNotFound when a directory on the way is missing or a file.
  virtual Result<DirEntry> Find(const PathComponents& path) = 0;
  // The entries of an existing directory in the order it holds them,
  // without "." and "..".
  virtual Result<std::vector<DirEntry>> List(const PathComponents& directory) = 0;

  // Opens an existing ordinary file: kRead for reading, kReadWrite for
  // both (a file the medium refuses to write opens for reading only, and
  // says so by readOnly()), kWrite for writing after emptying it. A
  // read-only file is never opened with kWrite.
  virtual Result<std::unique_ptr<DriveFile>> Open(const PathComponents& path, OpenMode mode) = 0;
  // Makes a new empty file, open for reading and writing. Its directory
  // exists and its name is a valid short name that no entry held when
  // checked; kFileExists when one has taken it since.
  virtual Result<std::unique_ptr<DriveFile>> Create(const PathComponents& path) = 0;
  // Removes an existing ordinary file that is not read-only.
  virtual Status Remove(const PathComponents& path) = 0;
  // Removes existing ordinary files of one existing directory, none of them
  // read-only, in the order given, and stops at the first that fails: its
  // error is the result, and the files before it stay removed. A drive that
  // can reads the directory once for all of them; by default each is
  // removed on its own.
  virtual Status RemoveFiles(const PathComponents& directory, std::span<const std::string> names) {
    for (const std::string& name : names) {
      PathComponents path = directory;
      path.push_back(name);
      if (Status removed = Remove(path); !removed) return removed;
    }
    return Done{};
  }
  // Gives an existing entry a new name, possibly in another directory of
  // the drive; the new name is valid and free (kFileExists when one has
  // taken it since). Never replaces an entry.
  virtual Status Rename(const PathComponents& from, const PathComponents& to) = 0;
  // Puts the existing file `from` in the place of `to` in one step: `to`
  // is either missing or an ordinary file that is not read-only, and after
  // the call it is `from`'s file; at no moment is there no file named `to`
  // when there was one before. On a folder drive this is rename(2).
  virtual Status Replace(const PathComponents& from, const PathComponents& to) = 0;
  // Starts a replacement of `path` (see Replacement): its directory exists,
  // and it is either missing under a valid short name or an ordinary file
  // that is not read-only. `expectedSize` is how many bytes will be
  // written, where the caller knows: it decides whether old and new fit
  // side by side. kCannotMake when a new file would find no room for its
  // entry, known before any data is written.
  virtual Result<std::unique_ptr<Replacement>> OpenReplacement(
      const PathComponents& path, std::optional<std::uint32_t> expectedSize) = 0;
  // Makes a directory under a valid, free name in an existing directory.
  virtual Status MakeDirectory(const PathComponents& path) = 0;
  // Removes an existing, empty directory.
  virtual Status RemoveDirectory(const PathComponents& path) = 0;
  // Free space in bytes (the cap DOS shows is applied above the drive).
  virtual Result<std::uint64_t> FreeBytes() = 0;
  // Makes the drive an empty diskette. Called whatever CheckMedium says
  // (formatting makes an unreadable diskette good); kNotReady when there is
  // no medium, and then nothing is made.
  virtual Status Format(const FormatOptions& options) = 0;

  // Optional: the host folder behind a directory, where the drive has one
  // and the directory is there (nothing for a missing directory or a file);
  // external programs are started there.
  virtual std::optional<std::filesystem::path> HostFolder(const PathComponents&) {
    return std::nullopt;
  }
  // Optional: the identity of the file an entry names, where the drive can
  // tell one that holds across drives.
  virtual std::optional<FileIdentity> Identity(const PathComponents&) { return std::nullopt; }
  // Optional: what the medium holds in place of a diskette's file system
  // where the drive can tell, in words that follow "holds" ("an ext2 file
  // system", "a partition table"): why Format refused it with
  // kUnknownMedia. Nothing for a blank, FAT or missing medium.
  virtual std::optional<std::string> ForeignContents() { return std::nullopt; }
  // Optional: true for a medium that takes seconds to write, such as a
  // floppy drive; a long copy onto it shows how far it has come.
  virtual bool IsSlowMedium() { return false; }
  // Optional: the bytes of lost clusters, which the medium's allocation
  // holds and no directory entry reaches (an interrupted write leaves
  // them); 0 for a drive that has none (a folder) or a damaged volume.
  virtual Result<std::uint64_t> LostBytes() { return std::uint64_t{0}; }
  // Optional: frees the lost clusters, never a cluster any entry reaches
  // (kGeneralFailure on a damaged volume, as every write); the bytes freed.
  virtual Result<std::uint64_t> FreeLostClusters() { return std::uint64_t{0}; }
};

}  // namespace updisk::dos
