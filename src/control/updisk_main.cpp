// updisk: turns prepared .ZIP archives into sets of customer update diskettes.
#include <cstdio>
#include <cstring>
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
  // A state file named in UPDISK_STATE belongs to a series of updisk-cmd
  // runs; updisk takes a state only from the interpreter that starts it.
  system::HandedDownState handed =
      system::HandedDownState::FromEnvironment(system::HandedDownState::Kinds::kMemoryOnly);
  auto made = system::DosSystemForRun(handed);
  if (!made) {
    std::fprintf(stderr, "updisk: %s\n", made.error().message.c_str());
    return 2;
  }
  const std::unique_ptr<system::DosSystem> dos = std::move(made).value();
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
  if (auto given = handed.GiveBack(dos->state()); !given) {
    std::fprintf(stderr, "updisk: the current drive and directories cannot be handed back: %s\n",
                 std::strerror(given.error().number));
    status = status == 0 ? 1 : status;
  }
  return system::EndStatus(status);
}
