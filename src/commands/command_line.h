// Taking command texts apart for updisk-cmd: pure functions over the text,
// so tests can call them directly.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace updisk::commands {

// The command name and what follows it. The name ends at a blank or tab, or
// where a path or switch begins ("CD\", "DIR/W"); a name such as "CD.." whose
// part before the point is an internal command is split there too by the
// interpreter, not here.
struct CommandLine {
  std::string name;       // as typed
  std::string arguments;  // the rest, leading blanks removed
};
CommandLine SplitCommandLine(std::string_view text);

// The words of a text, split at blanks and tabs.
std::vector<std::string> SplitAtBlanks(std::string_view text);

// The drive letter (upper-case) when the whole text, blanks aside, is a
// drive change such as "c:".
std::optional<char> DriveChangeLetter(std::string_view text);

// Paths and switches of a command: "/V" and "A:/V" both give the switch V.
struct Arguments {
  std::vector<std::string> paths;
  std::vector<char> switches;  // upper-case letters
  std::string badSwitch;       // the first switch that is not one letter, e.g. "/XY"
  bool Has(char letter) const;
};
Arguments ParseArguments(std::string_view text);

enum class VerifyRequest { kShow, kOn, kOff, kInvalid };
VerifyRequest ParseVerifyArgument(std::string_view text);

bool HasWildcards(std::string_view name);

// The name a file gets from a target name with wildcards, as COPY and REN
// apply it: in the name part and in the extension, "?" keeps the source's
// character at that place and "*" takes the rest of the source's part.
// "*.BAK" on "NAME1.ZIP" gives "NAME1.BAK".
std::string ApplyNameMask(std::string_view sourceName, std::string_view mask);

// "        1 file(s) copied": the count right-aligned in nine places.
std::string CopiedCountText(int count);

}  // namespace updisk::commands
