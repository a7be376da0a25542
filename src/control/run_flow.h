// The program's single run: banner, the phases in their fixed order, and
// every way the run ends.
#pragma once

#include "control/run_state.h"
#include "runtime/run_time_error.h"
#include "runtime/services.h"

namespace updisk::control {

// Runs the whole program and returns its exit status.
int RunProgram(runtime::Services& services);

// Prints "Error occurred:" and the error code, then ends the program with
// exit status 0.
[[noreturn]] void ErrorExit(runtime::Services& services, const RunState& state);

// Runs the source drive's text ("C:") as a command, so that it becomes the
// current drive.
void SelectSourceDrive(runtime::Services& services, const RememberedAnswers& answers);

// The report of an unhandled error, as written to the console.
std::string UnhandledErrorReport(const runtime::RuntimeError& error);

}  // namespace updisk::control
