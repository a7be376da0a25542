// Runs command texts through the host program named by COMSPEC, as
// [COMSPEC, "/C", text]; no host shell ever sees a command text. The
// system's shared state goes to the command and comes back from it
// afterwards.
#pragma once

#include <filesystem>

#include "runtime/commands.h"
#include "runtime/console.h"
#include "runtime/program_launcher.h"
#include "system/dos_system.h"

namespace updisk::runtime {

// The command interpreter: COMSPEC, made absolute from the start directory
// since every command starts in the host folder of the DOS current
// directory; without COMSPEC updisk-cmd beside the running program (or,
// installed, in its helpers' folder), as a DOS system sets COMSPEC at boot.
std::filesystem::path CommandInterpreter();

// Every command gets COMSPEC naming the interpreter, the drive table and the
// shared state (see ProgramLauncher). A SIGTERM or SIGHUP while a command
// runs is passed on to it; once it has ended the run ends (EndProgram with
// 128 + the signal number), the console left as the program found it.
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
  std::filesystem::path interpreter_;
  ProgramLauncher launcher_;
};

}  // namespace updisk::runtime
