// Ending the program. Every end unwinds to the run flow by throwing
// ProgramEnd, so files are closed and the terminal is restored on one path.
#pragma once

namespace updisk::runtime {

struct ProgramEnd {
  int exitStatus = 0;
};

// Ends the program the way its normal end does (exit status 0, no prompt).
[[noreturn]] inline void EndProgram(int exitStatus = 0) {
  throw ProgramEnd{exitStatus};
}

}  // namespace updisk::runtime
