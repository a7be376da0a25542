/*
 * Scans the command words in order and turns the first one that settles the matter into an exit
 * status. Options are compared as whole words with case kept, so "-H" is not help. Plain words and
 * the program's own options are passed over and left for the caller to parse.
 */
#include "runtime/program_options.h"

#include <algorithm>

#include "updisk_version.h"

namespace updisk::runtime {

namespace {

bool AsksForHelp(const ProgramUsage& usage, std::string_view word) {
  return word == "--help" || word == "-h" || (usage.slashHelp && word == "/?");
}

bool AsksForVersion(std::string_view word) {
  return word == "--version" || word == "-V";
}

bool IsOwnOption(const ProgramUsage& usage, std::string_view word) {
  return std::find(usage.options.begin(), usage.options.end(), word) != usage.options.end();
}

}  // namespace

std::string VersionText(std::string_view program) {
  std::string text = std::string(program) + " " + kUpdiskVersion;
  // An empty revision drops the bracketed part, so the line ends at the version.
  if (*kUpdiskRevision != '\0') text += std::string(" (git ") + kUpdiskRevision + ")";
  return text;
}

std::optional<int> AnswerStandardOptions(const ProgramUsage& usage,
                                         const std::vector<std::string>& words, std::ostream& out,
                                         std::ostream& err) {
  // The first word that is an option decides, so "-h --bogus" is help.
  for (const std::string& word : words) {
    if (AsksForHelp(usage, word)) {
      out << "usage: " << usage.synopsis << "\n" << usage.description << std::flush;
      return 0;
    }
    if (AsksForVersion(word)) {
      out << VersionText(usage.name) << "\n" << std::flush;
      return 0;
    }
    // A lone "-" has size 1 and passes as a plain word. A value behind an own option is checked
    // too: in "-o -x", "-x" gives status 2 unless it is listed.
    if (word.size() > 1 && word.front() == '-' && !IsOwnOption(usage, word)) {
      err << usage.name << ": unknown option " << word << "\nusage: " << usage.synopsis << "\nTry '"
          << usage.name << " --help' for more.\n"
          << std::flush;
      return 2;
    }
  }
  return std::nullopt;
}

}  // namespace updisk::runtime
