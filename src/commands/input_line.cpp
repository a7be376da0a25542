/*
 * Collects a line with single unbuffered reads, repeated when a signal interrupts them.
 */
#include "commands/input_line.h"

#include <unistd.h>

#include <cerrno>

namespace updisk::commands {

std::optional<std::string> ReadInputLine(int fd) {
  std::string line;
  bool any = false;
  for (;;) {
    char c = 0;
    const ssize_t got = ::read(fd, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    any = true;
    if (c == '\n') break;
    line += c;
  }
  // A bare LF gives an empty string; input that ends without LF still gives its text.
  if (!any) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace updisk::commands
