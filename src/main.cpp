// updisk: turns prepared .ZIP archives into sets of customer update diskettes.
#include <cstdio>
#include <filesystem>
#include <string>

#include "control/run_flow.h"
#include "runtime/files.h"
#include "runtime/host_command_runner.h"
#include "runtime/open_console.h"
#include "runtime/services.h"
#include "system/dos_system.h"

int main() {
  using namespace updisk;
  std::string error;
  auto dos = system::DosSystemFromEnvironment(error);
  if (!dos) {
    std::fprintf(stderr, "updisk: %s\n", error.c_str());
    return 2;
  }
  // Taken before the command runner names its own state file for the
  // commands it starts.
  const std::filesystem::path handedState = system::HandedDownStateFile();
  runtime::SetDefaultCommandInterpreter();
  auto console = runtime::OpenConsole();
  runtime::Files files(*dos);
  runtime::HostCommandRunner commands(*console, *dos);
  runtime::Services services{*console, *dos, files, commands};
  const int status = control::RunProgram(services);
  // The current drive and directories the run leaves stay so for the
  // interpreter that started it, whichever way the run ended.
  if (!handedState.empty()) system::SaveStateFile(handedState, dos->state());
  return status;
}
