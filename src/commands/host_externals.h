// External commands of updisk-cmd as host programs: looked up first in the
// folder of updisk-cmd, then on the host PATH, never in the DOS current
// directory; started in the host folder of the DOS current directory with
// the system's state handed over in the state file and read back after.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/interpreter.h"
#include "system/dos_system.h"

namespace updisk::commands {

// The host program a command name names, if any: `name` as typed, then in
// lower case, in `ownFolder` and then in every absolute folder of `pathText`
// (relative PATH entries would mean the DOS current directory). A name
// holding a path separator or a drive names no host program.
std::optional<std::filesystem::path> FindHostProgram(std::string_view name,
                                                     const std::filesystem::path& ownFolder,
                                                     std::string_view pathText);

class HostExternalCommands : public ExternalCommands {
 public:
  // `stateFile` may be empty: the program then starts without a state.
  HostExternalCommands(system::DosSystem& dos, std::filesystem::path ownFolder,
                       std::filesystem::path stateFile);

  std::optional<int> Run(const std::vector<std::string>& words) override;

 private:
  system::DosSystem& dos_;
  std::filesystem::path ownFolder_;
  std::filesystem::path stateFile_;
};

}  // namespace updisk::commands
