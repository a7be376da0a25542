// Running a command text through the command interpreter.
#pragma once

#include <source_location>
#include <string_view>

namespace updisk::runtime {

// Starts the command interpreter on one command text and waits for it. The
// real one runs COMSPEC with the arguments "/C" and the text; tests use a
// recording fake. Returns the command's exit status. Raises 7 when the
// interpreter cannot be started for lack of memory, 5 for any other failure
// to start.
class CommandRunner {
 public:
  virtual ~CommandRunner() = default;
  virtual int Run(std::string_view commandText) = 0;
};

inline constexpr std::size_t kMaxCommandLength = 124;

}  // namespace updisk::runtime
