// Starting host programs: the one place that starts programs, and what a
// started program gets (its environment, its working directory, a descriptor
// it inherits). This process's own environment and working directory are
// never changed for it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_errors.h"

namespace updisk::host {

// The folders of external programs that UPDISK_PATH lists.
inline constexpr const char* kProgramFoldersVariable = "UPDISK_PATH";

// A started program's exit status (128 + the signal number when a signal
// ended it), or the host's reason it could not be started.
using HostRun = HostResult<int>;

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

}  // namespace updisk::host
