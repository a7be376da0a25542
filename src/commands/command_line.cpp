/*
 * Takes command texts apart into names, paths, switches and drive letters, and builds target names
 * and the copy count line. Nothing is kept between calls: each result depends on the arguments
 * alone, and parsed pieces are returned as copies, so they outlive the text. A command's arguments
 * go through the blank splitter first and each word is then cut at its slashes. Name masks are
 * applied separately to the parts before and after the first point.
 */
#include "commands/command_line.h"

#include <cstdio>

#include "dos/ascii.h"

namespace updisk::commands {

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// Blanks around a command text, and a CR that a line end left behind it.
std::string_view TrimBlanks(std::string_view text) {
  return dos::TrimEnd(dos::TrimStart(text), " \t\r");
}

std::pair<std::string_view, std::string_view> SplitAtPoint(std::string_view name) {
  const auto point = name.find('.');
  if (point == std::string_view::npos) return {name, {}};
  return {name.substr(0, point), name.substr(point + 1)};
}

// The mask sets the length: a "?" past the source's end adds nothing, and whatever follows "*" is
// ignored. "A?C*" on "NAME1" gives "A", "A", "C", then "E1" from index 3: "AACE1".
std::string ApplyPartMask(std::string_view source, std::string_view mask) {
  std::string result;
  for (std::size_t i = 0; i < mask.size(); ++i) {
    if (mask[i] == '*') {
      if (i < source.size()) result.append(source.substr(i));
      break;
    }
    if (mask[i] == '?') {
      if (i < source.size()) result += source[i];
    } else {
      result += mask[i];
    }
  }
  return result;
}

}  // namespace

CommandLine SplitCommandLine(std::string_view text) {
  text = TrimBlanks(text);
  std::size_t end = 0;
  // The stopping character stays with the arguments: "CD\APP" gives "CD" and "\APP". Text that
  // starts with a slash gives an empty name.
  while (end < text.size() && !IsBlank(text[end]) && text[end] != '\\' && text[end] != '/') {
    ++end;
  }
  CommandLine line;
  line.name = std::string(text.substr(0, end));
  line.arguments = std::string(TrimBlanks(text.substr(end)));
  return line;
}

std::vector<std::string> SplitAtBlanks(std::string_view text) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && (IsBlank(text[at]) || text[at] == '\r')) ++at;
    const std::size_t start = at;
    while (at < text.size() && !IsBlank(text[at]) && text[at] != '\r') ++at;
    if (at > start) words.emplace_back(text.substr(start, at - start));
  }
  return words;
}

std::optional<char> DriveChangeLetter(std::string_view text) {
  text = TrimBlanks(text);
  // The length is tested first, so both indexes are in range even for empty text.
  if (text.size() != 2 || text[1] != ':') return std::nullopt;
  const char letter = dos::AsciiUpper(text[0]);
  if (letter < 'A' || letter > 'Z') return std::nullopt;
  return letter;
}

bool Arguments::Has(char letter) const {
  for (char s : switches) {
    if (s == letter) return true;
  }
  return false;
}

Arguments ParseArguments(std::string_view text) {
  Arguments arguments;
  for (const std::string& word : SplitAtBlanks(text)) {
    std::string_view rest(word);
    const auto slash = rest.find('/');
    // A word with no slash gives npos here and is taken whole as a path; only a leading slash
    // means there is none.
    if (slash != 0) arguments.paths.emplace_back(rest.substr(0, slash));
    if (slash == std::string_view::npos) continue;
    rest.remove_prefix(slash);
    // "/u/q" holds two switches.
    while (!rest.empty()) {
      rest.remove_prefix(1);
      const auto next = rest.find('/');
      const std::string_view item = rest.substr(0, next);
      if (item.size() == 1) {
        arguments.switches.push_back(dos::AsciiUpper(item[0]));
      } else if (arguments.badSwitch.empty()) {
        // A lone "/" has an empty item and is kept as the bad switch "/".
        arguments.badSwitch = "/" + std::string(item);
      }
      if (next == std::string_view::npos) break;
      rest.remove_prefix(next);
    }
  }
  return arguments;
}

VerifyRequest ParseVerifyArgument(std::string_view text) {
  text = TrimBlanks(text);
  if (text.empty()) return VerifyRequest::kShow;
  std::string upper;
  for (char c : text) upper += dos::AsciiUpper(c);
  if (upper == "ON") return VerifyRequest::kOn;
  if (upper == "OFF") return VerifyRequest::kOff;
  return VerifyRequest::kInvalid;
}

bool HasWildcards(std::string_view name) {
  return name.find_first_of("*?") != std::string_view::npos;
}

std::string ApplyNameMask(std::string_view sourceName, std::string_view mask) {
  const auto [sourceBase, sourceExtension] = SplitAtPoint(sourceName);
  const auto [maskBase, maskExtension] = SplitAtPoint(mask);
  std::string name = ApplyPartMask(sourceBase, maskBase);
  const std::string extension = ApplyPartMask(sourceExtension, maskExtension);
  // An empty extension drops the point too: the mask "*" on "NAME1.ZIP" gives "NAME1".
  if (!extension.empty()) name += "." + extension;
  return name;
}

std::string CopiedCountText(int count) {
  char text[40];
  std::snprintf(text, sizeof text, "%9d file(s) copied", count);
  return text;
}

}  // namespace updisk::commands
