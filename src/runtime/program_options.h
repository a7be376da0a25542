// The options every program answers before it does anything else: --help
// (-h, and /? where a DOS user types it) and --version (-V). An unknown
// option, a word that starts with "-" and is none of the program's own,
// gives the usage line on standard error and status 2. Nothing here touches
// a drive, a file or the terminal.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace updisk::runtime {

struct ProgramUsage {
  std::string_view name;                       // "zip2exe"
  std::string_view synopsis;                   // "zip2exe [-j] NAME"
  std::string_view description;                // the help's lines after the usage line
  std::vector<std::string_view> options = {};  // the program's own options ("-j")
  bool slashHelp = false;                      // "/?" asks for the help too
};

// The name a program was started under: the last part of `argv0`
// ("updisk-format" through the link on the PATH, "format" in updisk's own
// folder), or `fallback` when there is none.
std::string StartedName(const char* argv0, std::string_view fallback);

// The usage's synopsis with its first word, the program's own name, given
// as `startedAs`: "updisk-format DRIVE: [/U] [/Q]".
std::string SynopsisAs(const ProgramUsage& usage, std::string_view startedAs);

// The package version and, in a build made from a git checkout, its
// revision: "0.1.0 (git 0bbb99b)".
std::string PackageVersionText();
// The version line: the program's name and PackageVersionText.
std::string VersionText(std::string_view program);

// Answers the standard options among `words`: the exit status when the
// program has nothing more to do (0 after the help or the version on `out`,
// 2 after an unknown option's usage line on `err`), nothing when it goes on.
// The program names itself `startedAs` (StartedName), or else `usage.name`.
std::optional<int> AnswerStandardOptions(const ProgramUsage& usage,
                                         const std::vector<std::string>& words, std::ostream& out,
                                         std::ostream& err, std::string_view startedAs = {});

}  // namespace updisk::runtime
