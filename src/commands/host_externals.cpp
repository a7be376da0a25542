#include "commands/host_externals.h"

#include <unistd.h>

#include <cstdlib>

#include "runtime/host_process.h"

namespace updisk::commands {

namespace fs = std::filesystem;

namespace {

bool IsExecutableFile(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::vector<fs::path> ProgramFolders(const fs::path& ownFolder, std::string_view listText,
                                     const fs::path& startDirectory) {
  std::vector<fs::path> folders;
  if (!ownFolder.empty()) folders.push_back(ownFolder);
  while (!listText.empty()) {
    const std::size_t end = std::min(listText.find(';'), listText.size());
    const std::string_view folder = listText.substr(0, end);
    if (!folder.empty()) folders.push_back((startDirectory / folder).lexically_normal());
    listText.remove_prefix(std::min(end + 1, listText.size()));
  }
  return folders;
}

std::optional<fs::path> FindHostProgram(std::string_view name,
                                        const std::vector<fs::path>& folders) {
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
  for (const fs::path& folder : folders) {
    for (const std::string& spelling : spellings) {
      if (IsExecutableFile(folder / spelling)) return folder / spelling;
    }
  }
  return std::nullopt;
}

HostExternalCommands::HostExternalCommands(system::DosSystem& dos, std::vector<fs::path> folders,
                                           fs::path stateFile)
    : dos_(dos), folders_(std::move(folders)), stateFile_(std::move(stateFile)) {}

std::optional<int> HostExternalCommands::Run(const std::vector<std::string>& words) {
  if (words.empty()) return std::nullopt;
  const auto program = FindHostProgram(words.front(), folders_);
  if (!program) return std::nullopt;

  if (!stateFile_.empty()) system::SaveStateFile(stateFile_, dos_.state());
  runtime::FollowCurrentDirectory(dos_);
  const runtime::HostRun run = runtime::RunHostProgram(*program, words);
  if (run.startError != 0) return std::nullopt;
  runtime::LoadCommandState(stateFile_, dos_);
  runtime::FollowCurrentDirectory(dos_);
  return run.exitStatus;
}

}  // namespace updisk::commands
