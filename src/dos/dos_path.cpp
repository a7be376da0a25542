/*
 * Turns the text of a path into a drive letter and a list of canonical 8.3 names, and answers
 * questions about single names. A path is split from its drive, started at the root or the drive's
 * current directory, and walked component by component, each one cut and upper-cased on the way.
 * The test for a valid name builds on the same canonical form, while pattern matching compares
 * blank-padded forms. It all works on text alone: no drive is asked whether anything exists.
 */
#include "dos/dos_path.h"

#include <algorithm>
#include <array>

#include "dos/ascii.h"
#include "portable/cp437.h"

namespace updisk::dos {

bool IsInvalidNameCharacter(char c) {
  // The extractor refuses an archive's names by the same rule.
  return upd_dos_name_refuses(static_cast<unsigned char>(c)) != 0;
}

namespace {

constexpr std::size_t kNameLength = 8;
constexpr std::size_t kExtensionLength = 3;

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// The 11-character form DOS compares names in: the name part padded with
// blanks to 8, the extension to 3; in a pattern a "*" fills the rest of its
// part with "?".
std::array<char, 11> BlankPaddedForm(std::string_view name) {
  std::array<char, 11> form;
  form.fill(' ');
  // Split at the point like other names, "." would leave all eleven places blank and be lost as a
  // name.
  if (name == "." || name == "..") {
    for (std::size_t i = 0; i < name.size(); ++i) form[i] = '.';
    return form;
  }
  const std::size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
  auto fill = [&form](std::string_view part, std::size_t offset, std::size_t length) {
    for (std::size_t i = 0; i < length && i < part.size(); ++i) {
      if (part[i] == '*') {
        // Whatever follows the "*" in the same part is ignored, so "A*B" means the same as "A*".
        for (std::size_t j = i; j < length; ++j) form[offset + j] = '?';
        return;
      }
      form[offset + i] = AsciiUpper(part[i]);
    }
  };
  fill(base, 0, kNameLength);
  fill(extension, kNameLength, kExtensionLength);
  return form;
}

}  // namespace

std::string DosPath::ToString() const {
  std::string text{drive, ':', '\\'};
  text += DirectoryText();
  return text;
}

// There is no leading backslash, and the root gives an empty text; ToString puts the drive and the
// first backslash in front, so the root reads "C:\".
std::string DosPath::DirectoryText() const {
  std::string text;
  for (const auto& component : components) {
    if (!text.empty()) text += '\\';
    text += component;
  }
  return text;
}

// Long parts are cut, not refused: "longfilename.text" becomes "LONGFILE.TEX", and "abcdefghijkl"
// becomes "ABCDEFGH.IJK". Use IsValidShortName where cutting is not wanted.
Result<std::string> CanonicalName(std::string_view name) {
  if (name == "." || name == "..") return std::string(name);
  for (char c : name) {
    if (IsInvalidNameCharacter(c)) return DosError::kInvalidName;
  }
  const std::size_t dot = name.find('.');
  std::string base(name.substr(0, dot));
  std::string extension;
  if (dot != std::string_view::npos) {
    extension = name.substr(dot + 1);
  } else if (base.size() > kNameLength) {
    // A long name without a point becomes name and extension: the point goes
    // in after the eighth character.
    extension = base.substr(kNameLength);
  }
  if (base.size() > kNameLength) base.resize(kNameLength);
  if (extension.size() > kExtensionLength) extension.resize(kExtensionLength);
  // Trailing blanks are the padding of a directory entry, not part of a name.
  while (!base.empty() && base.back() == ' ') base.pop_back();
  while (!extension.empty() && extension.back() == ' ') extension.pop_back();
  // The extension is everything after the first point and has been cut by now, so a second point
  // is noticed only within its first three characters: "a.b.c" is refused, "a.bcd.e" becomes
  // "A.BCD".
  if (base.empty() || extension.find('.') != std::string::npos) return DosError::kInvalidName;

  std::string canonical;
  for (char c : base) canonical += AsciiUpper(c);
  // A point with nothing after it is dropped, so "NAME." becomes "NAME".
  if (!extension.empty()) {
    canonical += '.';
    for (char c : extension) canonical += AsciiUpper(c);
  }
  return canonical;
}

bool IsValidShortName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (name.find_first_of("*?") != std::string_view::npos) return false;
  auto canonical = CanonicalName(name);
  if (!canonical) return false;
  // Valid means the name needs no cutting: it is its canonical name apart
  // from case.
  if (canonical->size() != name.size()) return false;
  // Equal sizes, tested above, keep the index within both texts.
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (AsciiUpper(name[i]) != (*canonical)[i]) return false;
  }
  return true;
}

// The extension plays no part and case does not matter: "nul.txt" is a device. Ports run from 1 to
// 9, so COM0 and COM10 are ordinary names.
bool IsDeviceName(std::string_view name) {
  std::string base(name.substr(0, std::min(name.find('.'), name.size())));
  for (char& c : base) c = AsciiUpper(c);
  static constexpr std::array<std::string_view, 5> kNamed = {"CON", "PRN", "AUX", "NUL", "CLOCK$"};
  if (std::find(kNamed.begin(), kNamed.end(), base) != kNamed.end()) return true;
  // The serial and parallel ports, by number.
  return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) &&
         base[3] >= '1' && base[3] <= '9';
}

bool MatchesPattern(std::string_view name, std::string_view pattern) {
  const auto nameForm = BlankPaddedForm(name);
  const auto patternForm = BlankPaddedForm(pattern);
  for (std::size_t i = 0; i < nameForm.size(); ++i) {
    // A "?" also matches the blank padding, so "A?" finds "A". A lone "*" fills only the name part
    // and finds just names without extension, while "*.*" finds them all.
    if (patternForm[i] != '?' && patternForm[i] != nameForm[i]) return false;
  }
  return true;
}

// The rest is a view into the caller's text and lives no longer than it. Drive 0 means none was
// given; a colon after anything but a letter stays in the rest.
SplitPath SplitDrive(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':') {
    const char letter = AsciiUpper(path[0]);
    if (letter >= 'A' && letter <= 'Z') return {letter, path.substr(2)};
  }
  return {0, path};
}

Result<DosPath> ResolveDosPath(std::string_view path, char currentDrive,
                               const std::function<PathComponents(char)>& currentDirectoryOf) {
  // The limit applies to the text as given; the resolved path can be longer once the current
  // directory is put in front.
  if (path.size() > kMaxPathLength) return DosError::kInvalidName;
  const SplitPath split = SplitDrive(path);
  DosPath resolved;
  resolved.drive = split.drive != 0 ? split.drive : AsciiUpper(currentDrive);
  std::string_view rest = split.rest;
  // A drive letter alone does not make a path absolute. With \BAR current on C, "C:FOO" gives
  // BAR\FOO, "C:\FOO" gives FOO, and "C:" gives BAR.
  if (rest.empty() || !IsSeparator(rest.front())) {
    resolved.components = currentDirectoryOf(resolved.drive);
  }
  while (!rest.empty()) {
    const auto end = std::find_if(rest.begin(), rest.end(), IsSeparator);
    const std::string_view component(rest.begin(), end);
    rest.remove_prefix(component.size());
    if (!rest.empty()) rest.remove_prefix(1);
    // Empty components come from leading, doubled or trailing separators and are skipped, so
    // "\A\\B\" gives A and B.
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      // ".." at the root stays at the root.
      if (!resolved.components.empty()) resolved.components.pop_back();
      continue;
    }
    auto name = CanonicalName(component);
    if (!name) return name.error();
    resolved.components.push_back(std::move(*name));
  }
  return resolved;
}

}  // namespace updisk::dos
