// The loop that fills every diskette of every set.
#pragma once

#include "control/run_state.h"
#include "runtime/services.h"

namespace updisk::production {

// For every set and disk: prompt, check the diskette, ask about an occupied
// one, run the seven copy commands; then delete "\u.bat".
void ProduceDisks(runtime::Services& services, control::RunState& state);

}  // namespace updisk::production
