// updisk: turns prepared .ZIP archives into sets of customer update diskettes.
#include <cstdio>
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
  runtime::SetDefaultCommandInterpreter();
  auto console = runtime::OpenConsole();
  runtime::Files files(*dos);
  runtime::HostCommandRunner commands(*console, *dos);
  runtime::Services services{*console, *dos, files, commands};
  return control::RunProgram(services);
}
