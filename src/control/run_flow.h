// The program's single run: banner, the phases in their fixed order, and
// every way the run ends.
#pragma once

#include <functional>
#include <string>

#include "control/run_options.h"
#include "control/run_state.h"
#include "records/run_record.h"
#include "runtime/run_time_error.h"
#include "runtime/services.h"

namespace updisk::control {

// Runs the whole program and returns its exit status. `afterLastDisk`, when
// given, is told the destination drive once the last disk of the last set
// is done. `record`, when given, is the release record: begun with the
// production loop, told of every diskette, and told how the run ended.
int RunProgram(runtime::Services& services,
               const std::function<void(char destDrive)>& afterLastDisk = {});
// The same, made as `options` say: the support telephone number, a batch
// job in place of the dialogue, and the release record.
int RunProgram(runtime::Services& services, const RunOptions& options,
               const std::function<void(char destDrive)>& afterLastDisk = {});

// Runs `steps` and turns every way they can end into the exit status: their
// return and EndProgram without more output (the status given, 0 normally),
// a break with "*Break*" (0), an unhandled run-time error with its report
// (255); the last two show the key prompt when the operator sits at the
// screen. Files are closed on every way.
int RunToEnd(runtime::Services& services, const std::function<void(RunState&)>& steps);

// Runs the source drive's text ("C:") as a command, so that it becomes the
// current drive. When the command fails, "Command failed: " and the text
// are printed and the program ends with exit status 1.
void SelectSourceDrive(runtime::Services& services, const RememberedAnswers& answers);

// The report of an unhandled error, as written to the console.
std::string UnhandledErrorReport(const runtime::RuntimeError& error);

}  // namespace updisk::control
