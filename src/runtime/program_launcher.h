// Starting the layer's own programs as commands of this one: what such a
// program gets beside what every started program gets (the drive table, the
// folders of external programs, the system's shared state), and the end
// request that a SIGTERM or SIGHUP meanwhile turns into.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_process.h"
#include "host/shared_state.h"
#include "system/dos_system.h"

namespace updisk::runtime {

using host::HostRun;

// What ProgramLauncher::Run throws when the program it started has ended
// and a SIGTERM or SIGHUP arrived meanwhile: the program unwinds (its state
// handed back, its files closed) and ends with host::EndStatus.
struct EndRequested {
  int signal = 0;
};

// Starts the layer's programs as commands of this one. Each gets this
// process's environment with the drive table (UPDISK_DRIVES, the drives'
// host folders made canonical) and the folders of external programs
// (UPDISK_PATH) made absolute, since it starts in another folder; it starts
// in the host folder of the DOS current directory, and it shares the
// system's state: handed over in a memory file (UPDISK_STATE) and taken back
// when it ends.
class ProgramLauncher {
 public:
  ProgramLauncher(const system::DriveTable& drives, const std::filesystem::path& startDirectory);

  // Sets a variable for every program started from now on.
  void SetVariable(std::string_view name, std::string_view value) { environment_.Set(name, value); }

  // Runs `program` with `arguments` (argv[0] included). The state it leaves
  // becomes the system's, unless it names a drive that is not in the table.
  // A start error is also what keeps the state from being handed over.
  // Throws EndRequested when SIGTERM or SIGHUP came meanwhile.
  HostRun Run(system::DosSystem& dos, const std::filesystem::path& program,
              const std::vector<std::string>& arguments);

 private:
  host::ProgramEnvironment environment_;
  host::StateHandover state_;
};

}  // namespace updisk::runtime
