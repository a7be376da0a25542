// Starting host programs for the commands: the one place that forks and
// executes, and the pieces of the environment a started program relies on
// (the drive table, the shared state file, the working directory).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "system/dos_system.h"

namespace updisk::runtime {

struct HostRun {
  int startError = 0;  // errno when the program could not be started, else 0
  int exitStatus = 0;  // its exit status; 128 + the signal number when a signal ended it
};

// Starts `program` with the argument vector `arguments` (argv[0] included),
// no shell in between, inheriting the standard streams, the environment and
// the working directory, and waits for it. While it runs this process
// ignores SIGINT and SIGQUIT (the program has its own break handling); the
// program starts with the dispositions this process had before. An
// argument holding a NUL byte cannot be passed whole: nothing is started
// and the start error is EINVAL.
HostRun RunHostProgram(const std::filesystem::path& program,
                       const std::vector<std::string>& arguments);

// The folder of the running program (from /proc/self/exe).
std::filesystem::path RunningProgramFolder();

// Makes the host working directory the host folder of the current directory
// of the current drive, when there is one and it can be entered.
void FollowCurrentDirectory(const system::DosSystem& dos);

// Puts the drive table into the environment as UPDISK_DRIVES with absolute
// paths, so that a program started in another host folder sees the same
// drives (a relative path, or no table at all, would mean something else
// there).
void ExportDriveTable(const system::DriveTable& drives);

// A private state file for the programs this process starts: created in
// $TMPDIR (or /tmp), named in the environment as UPDISK_STATE while it
// lives; removed, and the previous UPDISK_STATE put back, at its end.
class PrivateStateFile {
 public:
  PrivateStateFile();
  ~PrivateStateFile();
  PrivateStateFile(const PrivateStateFile&) = delete;
  PrivateStateFile& operator=(const PrivateStateFile&) = delete;

  // Empty when no file could be created (the commands then start without
  // a state of their own and leave the caller's as it was).
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::optional<std::string> previous_;
};

// Loads the state a command left in `file` into the system, unless it names
// a current drive that is not in the drive table.
void LoadCommandState(const std::filesystem::path& file, system::DosSystem& dos);

}  // namespace updisk::runtime
