#include "runtime/host_command_runner.h"

namespace updisk::runtime {

// Placeholder until the interpreter is started for real.
void SetDefaultCommandInterpreter() {}

HostCommandRunner::HostCommandRunner(Console& console, system::DosSystem& dos)
    : console_(console), dos_(dos) {}

HostCommandRunner::~HostCommandRunner() = default;

int HostCommandRunner::Run(std::string_view) {
  return 0;
}

}  // namespace updisk::runtime
