#include "runtime/open_console.h"

#include <unistd.h>

#include "runtime/stream_console.h"

namespace updisk::runtime {

std::unique_ptr<Console> OpenConsole() {
  return std::make_unique<StreamConsole>(STDIN_FILENO, STDOUT_FILENO);
}

}  // namespace updisk::runtime
