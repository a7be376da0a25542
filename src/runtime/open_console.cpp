/*
 * Asks about both standard descriptors together, once per call, and gives the caller sole
 * ownership of a console built on those same two descriptors.
 */
#include "runtime/open_console.h"

#include <unistd.h>

#include "runtime/stream_console.h"
#include "runtime/terminal_console.h"
#include "system/terminal.h"

namespace updisk::runtime {

std::unique_ptr<Console> OpenConsole() {
  if (system::Terminal::IsTerminal(STDIN_FILENO, STDOUT_FILENO)) {
    return std::make_unique<TerminalConsole>(STDIN_FILENO, STDOUT_FILENO);
  }
  return std::make_unique<StreamConsole>(STDIN_FILENO, STDOUT_FILENO);
}

}  // namespace updisk::runtime
