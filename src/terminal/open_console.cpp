/*
 * Tests both standard descriptors together and gives the caller sole ownership of a console built
 * on them, so one redirected stream rules out the full screen.
 */
#include "terminal/open_console.h"

#include <unistd.h>

#include "runtime/stream_console.h"
#include "terminal/terminal.h"
#include "terminal/terminal_console.h"

namespace updisk::terminal {

std::unique_ptr<runtime::Console> OpenConsole() {
  if (Terminal::IsTerminal(STDIN_FILENO, STDOUT_FILENO)) {
    return std::make_unique<TerminalConsole>(STDIN_FILENO, STDOUT_FILENO);
  }
  return std::make_unique<runtime::StreamConsole>(STDIN_FILENO, STDOUT_FILENO);
}

}  // namespace updisk::terminal
