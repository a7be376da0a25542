#include "control/error_exit.h"

#include "production/batch_status.h"
#include "runtime/console_output.h"
#include "runtime/program_end.h"

namespace updisk::control {

void ErrorExit(runtime::Services& services, const RunState& state) {
  runtime::PrintText(services.console, "Error occurred:");
  runtime::PrintNumber(services.console, state.errorCode);
  runtime::PrintLineEnd(services.console);
  runtime::EndProgram(state.batch ? production::kBatchAnswersRefusedStatus : 0);
}

}  // namespace updisk::control
