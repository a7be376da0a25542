// DOS paths: a drive letter and the components from the drive's root, each
// an upper-case 8.3 name. Turning any typed path into one happens here and
// only here (upper-casing, 8.3 cutting, "." and "..", the character rules).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/result.h"

namespace updisk::dos {

using PathComponents = std::vector<std::string>;

struct DosPath {
  char drive = 'C';           // upper-case letter
  PathComponents components;  // from the root; empty for the root itself

  // "C:\APP\NAME1.ZIP"; "C:\" for the root.
  std::string ToString() const;
  // "APP\SUB": no drive, no leading or trailing backslash; "" at the root.
  std::string DirectoryText() const;
  bool operator==(const DosPath&) const = default;
};

// Paths longer than this are bad file names.
inline constexpr std::size_t kMaxPathLength = 128;

// A character that no name may hold: a control character, DEL, one of
// "+,:;<=>[]| or a path separator.
bool IsInvalidNameCharacter(char c);

// Upper-cases a name and cuts it to 8.3: a name part longer than 8 is cut by
// putting a point after the eighth character, an extension cut to 3.
// kInvalidName for a control character or one of "+,:;<=>[]| in it.
Result<std::string> CanonicalName(std::string_view name);

// True when `name` (as a host file system holds it) is a valid 8.3 name that
// the DOS layer can show: no dot files, no long names, no invalid
// characters. Case does not matter.
bool IsValidShortName(std::string_view name);

// True when `name` (in any case) names a DOS device: CON, PRN, AUX, NUL,
// CLOCK$, COM1 to COM9 or LPT1 to LPT9, with or without an extension
// (DOS opens the device for CON.TXT too). Such a name is no file or
// directory on any drive.
bool IsDeviceName(std::string_view name);

// Whether a canonical name matches a pattern with "*" and "?" as DOS does
// ("*.*" matches every name, "*" matches names without an extension).
bool MatchesPattern(std::string_view name, std::string_view pattern);

// Splits "C:\APP\X" into its drive letter (0 when none) and the rest.
struct SplitPath {
  char drive = 0;
  std::string_view rest;
};
SplitPath SplitDrive(std::string_view path);

// Resolves `path` against a current drive and that drive's (or the named
// drive's) current directory, given by `currentDirectoryOf`. ".." at the
// root stays at the root. kInvalidName for bad characters or a path over
// 128 bytes; the drive letter is not checked here.
Result<DosPath> ResolveDosPath(std::string_view path, char currentDrive,
                               const std::function<PathComponents(char)>& currentDirectoryOf);

}  // namespace updisk::dos
