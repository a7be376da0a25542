// Runs command texts through the host program named by COMSPEC, as
// [COMSPEC, "/C", text]; no host shell ever sees a command text. The
// system's shared state goes to the command in a state file and comes back
// from it afterwards.
#pragma once

#include <filesystem>

#include "runtime/commands.h"
#include "runtime/console.h"
#include "system/dos_system.h"

namespace updisk::runtime {

// Sets COMSPEC to updisk-cmd beside the running program when the
// environment has none, as a DOS system does at boot.
void SetDefaultCommandInterpreter();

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
  std::filesystem::path stateFile_;
};

}  // namespace updisk::runtime
