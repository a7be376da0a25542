// updisk: turns prepared .ZIP archives into sets of customer update diskettes.
#include <cstdio>
#include <string>

#include "control/run_flow.h"
#include "host/process_signals.h"
#include "runtime/files.h"
#include "runtime/host_command_runner.h"
#include "runtime/services.h"
#include "system/dos_system.h"
#include "terminal/open_console.h"

int main() {
  using namespace updisk;
  system::HandedDownState handed = system::HandedDownState::FromEnvironment();
  std::string error;
  auto dos = system::DosSystemFromEnvironment(error, handed.state());
  if (!dos) {
    std::fprintf(stderr, "updisk: %s\n", error.c_str());
    return 2;
  }
  int status = 0;
  // The console takes the signals over while it lives; they stay so until
  // the program ends, so that the end of the run is not broken off either.
  const system::SignalsTakenOver signals(system::BreakKeys::kNoted);
  {
    auto console = terminal::OpenConsole();
    runtime::Files files(*dos);
    runtime::HostCommandRunner commands(*console, *dos);
    runtime::Services services{*console, *dos, files, commands};
    status = control::RunProgram(services);
  }
  // The current drive and directories the run leaves stay so for the
  // interpreter that started it, whichever way the run ended.
  if (!handed.GiveBack(dos->state())) {
    std::perror("updisk: the current drive and directories cannot be handed back");
    status = status == 0 ? 1 : status;
  }
  return system::EndStatus(status);
}
