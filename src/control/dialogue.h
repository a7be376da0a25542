// The nine questions that fill the settings for the run.
#pragma once

#include <optional>
#include <string_view>

#include "control/run_state.h"
#include "runtime/services.h"

namespace updisk::control {

void RunDialogue(runtime::Services& services, RunState& state);

}  // namespace updisk::control
