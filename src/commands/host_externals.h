// External commands of updisk-cmd as host programs: looked up only in the
// folder of updisk-cmd and in the folders that UPDISK_PATH lists, never on
// the host's PATH nor in the DOS current directory; started in the host
// folder of the DOS current directory with the system's state handed over
// and read back after.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/interpreter.h"
#include "runtime/program_launcher.h"
#include "system/dos_system.h"

namespace updisk::commands {

// The folders external commands come from: `ownFolder` first, then those
// that `listText` (UPDISK_PATH) names (see host::ListedProgramFolders).
std::vector<std::filesystem::path> ProgramFolders(const std::filesystem::path& ownFolder,
                                                  std::string_view listText,
                                                  const std::filesystem::path& startDirectory);

// The host program a command name names, if any: `name` as typed, then in
// lower case, in each of `folders` in turn. A name holding a path separator
// or a drive names no host program.
std::optional<std::filesystem::path> FindHostProgram(
    std::string_view name, const std::vector<std::filesystem::path>& folders);

class HostExternalCommands : public ExternalCommands {
 public:
  HostExternalCommands(system::DosSystem& dos, runtime::ProgramLauncher& launcher,
                       std::vector<std::filesystem::path> folders);

  std::optional<int> Run(const std::vector<std::string>& words) override;

 private:
  system::DosSystem& dos_;
  runtime::ProgramLauncher& launcher_;
  std::vector<std::filesystem::path> folders_;
};

}  // namespace updisk::commands
