// Runs command texts through the host program named by COMSPEC, as
// [COMSPEC, "/C", text]; no host shell ever sees a command text. The
// system's shared state goes to the command in a state file and comes back
// from it afterwards.
#pragma once

#include <filesystem>

#include "runtime/commands.h"
#include "runtime/console.h"
#include "runtime/host_process.h"
#include "system/dos_system.h"

namespace updisk::runtime {

// Sets COMSPEC to updisk-cmd beside the running program (or, installed, in
// its helpers' folder) when the environment has none, as a DOS system does
// at boot. A relative COMSPEC is made absolute from the start directory,
// since every command starts in the host folder of the current DOS directory.
void SetDefaultCommandInterpreter();

// Exports the drive table as UPDISK_DRIVES for every command it runs, and
// hands each command the state in a private file named in the environment as
// UPDISK_STATE. The file lives only while its command runs, so a program
// ended by a signal between commands leaves none behind.
class HostCommandRunner : public CommandRunner {
 public:
  HostCommandRunner(Console& console, system::DosSystem& dos);
  ~HostCommandRunner() override;
  HostCommandRunner(const HostCommandRunner&) = delete;
  HostCommandRunner& operator=(const HostCommandRunner&) = delete;

  int Run(std::string_view commandText) override;

 private:
  Console& console_;
  system::DosSystem& dos_;
};

}  // namespace updisk::runtime
