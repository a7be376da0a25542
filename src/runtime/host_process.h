// Starting host programs for the commands: the one place that starts
// programs, and what a started program gets (its environment, its working
// directory, the system's shared state). This process's own environment and
// working directory are never changed for it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_errors.h"
#include "system/dos_system.h"

namespace updisk::runtime {

// The folders of external programs that UPDISK_PATH lists.
inline constexpr const char* kProgramFoldersVariable = "UPDISK_PATH";

// A started program's exit status (128 + the signal number when a signal
// ended it), or the host's reason it could not be started.
using HostRun = host::HostResult<int>;

// The environment a started program gets: this process's own as it was when
// the object was made, with the variables set here.
class ProgramEnvironment {
 public:
  ProgramEnvironment();

  void Set(std::string_view name, std::string_view value);
  // The "NAME=value" entries ended by a null pointer, as exec takes them;
  // valid until the next Set.
  char* const* Entries();

 private:
  std::vector<std::string> entries_;
  std::vector<char*> pointers_;
};

struct ProgramStart {
  std::filesystem::path program;
  std::vector<std::string> arguments;  // argv[0] included
  char* const* environment = nullptr;
  int folder = -1;     // an open directory to start in; -1: this process's own
  int inherited = -1;  // a descriptor it inherits beside the standard streams
};

// Starts a program, no shell in between, inheriting the standard streams, and
// waits for it. While it runs, the break keys do nothing to this process and
// SIGTERM and SIGHUP are passed on to it (see host/process_signals.h). An
// argument holding a NUL byte cannot be passed whole: nothing is started and
// the start error is EINVAL.
HostRun RunHostProgram(const ProgramStart& start);

// The folder of the running program (from /proc/self/exe).
std::filesystem::path RunningProgramFolder();

// The folders that a UPDISK_PATH text lists, separated by ";" (empty
// entries name nothing), a relative one taken from `startDirectory`.
std::vector<std::filesystem::path> ListedProgramFolders(
    std::string_view listText, const std::filesystem::path& startDirectory);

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
  // Throws host::EndRequested when SIGTERM or SIGHUP came meanwhile.
  HostRun Run(system::DosSystem& dos, const std::filesystem::path& program,
              const std::vector<std::string>& arguments);

 private:
  ProgramEnvironment environment_;
  host::StateHandover state_;
};

}  // namespace updisk::runtime
