// Making a fresh blank diskette image (1.44M, or the changer's blank size)
// for a disk changer, on any file
// system its folder may be on: a Linux one, or the FAT or exFAT of a USB
// stick (in the kernel or through FUSE), where hard links are refused.
//
// The blank is formatted in memory and written whole before anyone uses it;
// nothing is ever written over an image that appears meanwhile. Where the
// folder allows, it is written under a name of its own beside the image
// (".updisk-blank-" and six letters or digits), locked (flock) while it is
// made, and moved into place by renameat2(RENAME_NOREPLACE), or else by
// link(). Where neither works, the image's own name is created exclusively
// (O_EXCL), locked, and the blank written into it with a mark in its first
// sector; the boot sector replaces the mark last, after the rest is flushed.
// An image broken off before that still starts with the mark: it is no
// diskette (it reads as unformatted), and the changer makes it anew.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "dos/result.h"
#include "fat/format.h"

namespace updisk::fat {

// How a folder's file system lets a blank be put in place: by a rename that
// replaces nothing, by a hard link, or by neither (the image's own name made
// exclusively). Found by the first blank made in a folder and kept for the
// others, with whether the folder has fallocate, so a FUSE stick is not
// asked for a rename, a link and an allocation it refuses once for every
// image.
enum class BlankFolderKind { kUnknown, kRenames, kLinks, kNeither };

class BlankFolderKinds {
 public:
  BlankFolderKind KindOf(const std::filesystem::path& folder) const;
  void Remember(const std::filesystem::path& folder, BlankFolderKind kind);
  // Whether the folder's file system may have fallocate: true until it
  // said it has none.
  bool Allocates(const std::filesystem::path& folder) const;
  void RememberNoAllocation(const std::filesystem::path& folder);

 private:
  std::map<std::string, BlankFolderKind> kinds_;
  std::set<std::string> withoutAllocation_;
};

// The host calls that put a blank in place; 0 or a descriptor on success,
// -1 with errno set on failure.
struct BlankPlacing {
  // mkostemp(pattern, O_CLOEXEC): a name of its own, made from `pattern`.
  std::function<int(char* pattern)> createOwn;
  // renameat2(from, to, RENAME_NOREPLACE).
  std::function<int(const char* from, const char* to)> renameNoReplace;
  // link(from, to).
  std::function<int(const char* from, const char* to)> link;
  // open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666).
  std::function<int(const char* path)> createExclusive;
  // fsync of the folder `path`, after a name was put in it.
  std::function<int(const char* path)> syncFolder;

  // The calls of the host.
  static BlankPlacing Host();
};

// Makes a fresh blank diskette image of `bytes` bytes (a size of the DOS
// diskettes, DMF or 1.72M) at `image`, a name that is still free:
// kFileExists when someone has taken it meanwhile (nothing is ever written
// over, and nothing of the attempt is left behind). The image's room is
// taken on the host when it is made (fallocate, where the file system has
// it), so a full host disk is found here, not in the middle of a copy; once
// the image's name is in place the folder is flushed. `folders` keeps what
// each folder allows from one blank to the next.
dos::Status CreateBlankDiskette(const std::filesystem::path& image,
                                std::uint64_t bytes = kDefaultImageBytes);
dos::Status CreateBlankDiskette(const std::filesystem::path& image, std::uint64_t bytes,
                                BlankFolderKinds& folders);
// The same through the calls of `placing`.
dos::Status CreateBlankDisketteBy(const std::filesystem::path& image, const BlankPlacing& placing,
                                  std::uint64_t bytes = kDefaultImageBytes);
dos::Status CreateBlankDisketteBy(const std::filesystem::path& image, const BlankPlacing& placing,
                                  std::uint64_t bytes, BlankFolderKinds& folders);

// Removes from `folder` what blanks broken off while they were made left
// there: regular files under the blank's own name pattern, no larger than a
// blank, that no process holds locked. Anything else is never touched.
void RemoveLeftoverBlanks(const std::filesystem::path& folder);

// True when `image` is a blank made under the image's own name whose making
// was broken off or is still going on (its first sector is the mark).
bool IsUnfinishedBlank(const std::filesystem::path& image);

// True when `image` is a blank made under the image's own name and broken
// off before it was whole (its first sector still the mark, no process
// holding it); it is then removed, so the image is missing again.
bool RemoveUnfinishedBlank(const std::filesystem::path& image);

}  // namespace updisk::fat
