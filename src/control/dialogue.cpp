#include "control/dialogue.h"

namespace updisk::control {

void RunDialogue(runtime::Services&, RunState&) {}

}  // namespace updisk::control
