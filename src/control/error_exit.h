// The run's error exit, taken by the dialogue and the run flow alike.
#pragma once

#include "control/run_state.h"
#include "runtime/services.h"

namespace updisk::control {

// Prints "Error occurred:" and the error code, then ends the program with
// exit status 0 (in a batch job kBatchAnswersRefusedStatus).
[[noreturn]] void ErrorExit(runtime::Services& services, const RunState& state);

}  // namespace updisk::control
