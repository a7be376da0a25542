// Picks the console for the standard streams: the full screen on a terminal,
// the plain stream form when input or output is redirected.
#pragma once

#include <memory>

#include "runtime/console.h"

namespace updisk::terminal {

std::unique_ptr<runtime::Console> OpenConsole();

}  // namespace updisk::terminal
