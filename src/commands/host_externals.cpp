/*
 * Finds the host program for a command name in a fixed list of folders and runs it through the
 * launcher. A nullopt from Run means that nothing was run, and Interpreter::Execute then reports a
 * bad command.
 */
#include "commands/host_externals.h"

#include <unistd.h>

namespace updisk::commands {

namespace fs = std::filesystem;

namespace {

// The error code makes a missing file a plain false instead of an exception. Folders can carry
// execute permission too, hence the test for a regular file.
bool IsExecutableFile(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::vector<fs::path> ProgramFolders(const fs::path& ownFolder, std::string_view listText,
                                     const fs::path& startDirectory) {
  std::vector<fs::path> folders = host::ListedProgramFolders(listText, startDirectory);
  if (!ownFolder.empty()) folders.insert(folders.begin(), ownFolder);
  return folders;
}

std::optional<fs::path> FindHostProgram(std::string_view name,
                                        const std::vector<fs::path>& folders) {
  // Joining an absolute path to a folder would drop the folder, so separators are refused before
  // any lookup.
  if (name.empty() || name.find_first_of("/\\:") != std::string_view::npos || name == "." ||
      name == "..") {
    return std::nullopt;
  }
  std::vector<std::string> spellings{std::string(name)};
  std::string lower(name);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lower != spellings.front()) spellings.push_back(lower);
  // Both spellings are tried in one folder before the next, so an earlier folder wins even with
  // the lower-case name.
  for (const fs::path& folder : folders) {
    for (const std::string& spelling : spellings) {
      if (IsExecutableFile(folder / spelling)) return folder / spelling;
    }
  }
  return std::nullopt;
}

HostExternalCommands::HostExternalCommands(system::DosSystem& dos,
                                           runtime::ProgramLauncher& launcher,
                                           std::vector<fs::path> folders)
    : dos_(dos), launcher_(launcher), folders_(std::move(folders)) {}

std::optional<int> HostExternalCommands::Run(const std::vector<std::string>& words) {
  if (words.empty()) return std::nullopt;
  const auto program = FindHostProgram(words.front(), folders_);
  if (!program) return std::nullopt;
  const runtime::HostRun run = launcher_.Run(dos_, *program, words);
  if (!run) return std::nullopt;
  return *run;
}

}  // namespace updisk::commands
