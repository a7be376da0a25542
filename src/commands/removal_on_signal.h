// Removes a half-written host file when a break (SIGINT), SIGTERM or SIGHUP
// ends the program, then lets the signal end it as it would have. Only one
// file at a time; a signal that was ignored when the guard was made stays
// ignored.
#pragma once

#include <signal.h>

#include <filesystem>

namespace updisk::commands {

class RemovalOnSignal {
 public:
  RemovalOnSignal();
  ~RemovalOnSignal();
  RemovalOnSignal(const RemovalOnSignal&) = delete;
  RemovalOnSignal& operator=(const RemovalOnSignal&) = delete;

  // From now on a signal removes `name` in the host folder `folder`. Made
  // before the file is created, so that no moment is left unguarded; false
  // when the folder cannot be opened.
  bool Arm(const std::filesystem::path& folder, const std::filesystem::path& name);
  // The file is in place under its real name, or gone: nothing to remove.
  void Disarm();

 private:
  struct sigaction previous_[3];
  bool installed_[3] = {};
};

}  // namespace updisk::commands
