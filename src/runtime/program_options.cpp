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

std::string StartedName(const char* argv0, std::string_view fallback) {
  std::string_view started = argv0 != nullptr ? argv0 : "";
  if (const auto slash = started.rfind('/'); slash != std::string_view::npos) {
    started.remove_prefix(slash + 1);
  }
  return std::string(started.empty() ? fallback : started);
}

std::string SynopsisAs(const ProgramUsage& usage, std::string_view startedAs) {
  const std::string_view synopsis = usage.synopsis;
  const std::string_view rest = synopsis.substr(std::min(synopsis.find(' '), synopsis.size()));
  return std::string(startedAs) + std::string(rest);
}

std::string PackageVersionText() {
  std::string text = kUpdiskVersion;
  if (*kUpdiskRevision != '\0') text += std::string(" (git ") + kUpdiskRevision + ")";
  return text;
}

std::string VersionText(std::string_view program) {
  return std::string(program) + " " + PackageVersionText();
}

std::optional<int> AnswerStandardOptions(const ProgramUsage& usage,
                                         const std::vector<std::string>& words, std::ostream& out,
                                         std::ostream& err, std::string_view startedAs) {
  const std::string_view name = startedAs.empty() ? usage.name : startedAs;
  const std::string synopsis = SynopsisAs(usage, name);
  // The first word that is an option decides, so "-h --bogus" is help.
  for (const std::string& word : words) {
    if (AsksForHelp(usage, word)) {
      out << "usage: " << synopsis << "\n" << usage.description << std::flush;
      return 0;
    }
    if (AsksForVersion(word)) {
      out << VersionText(name) << "\n" << std::flush;
      return 0;
    }
    if (word.size() > 1 && word.front() == '-' && !IsOwnOption(usage, word)) {
      err << name << ": unknown option " << word << "\nusage: " << synopsis << "\nTry '" << name
          << " --help' for more.\n"
          << std::flush;
      return 2;
    }
  }
  return std::nullopt;
}

}  // namespace updisk::runtime
