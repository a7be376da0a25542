// Picks the console for the standard streams: the full screen on a terminal,
// the plain stream form when input or output is redirected.
#pragma once

#include <memory>

#include "runtime/console.h"

namespace updisk::runtime {

std::unique_ptr<Console> OpenConsole();

}  // namespace updisk::runtime
