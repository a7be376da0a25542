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
#include "system/dos_system.h"

namespace updisk::commands {

inline constexpr const char* kProgramFoldersVariable = "UPDISK_PATH";

// The folders external commands come from: `ownFolder` first, then those
// that `listText` (UPDISK_PATH) names, separated by ";" (empty entries
// name nothing), a relative one taken from `startDirectory`.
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
  // `stateFile` may be empty: the program then starts without a state.
  HostExternalCommands(system::DosSystem& dos, std::vector<std::filesystem::path> folders,
                       std::filesystem::path stateFile);

  std::optional<int> Run(const std::vector<std::string>& words) override;

 private:
  system::DosSystem& dos_;
  std::vector<std::filesystem::path> folders_;
  std::filesystem::path stateFile_;
};

}  // namespace updisk::commands
