#include "control/run_flow.h"

#include <new>

#include "control/dialogue.h"
#include "control/job_checks.h"
#include "production/disk_production.h"
#include "production/installer_batch.h"
#include "records/remembered_answers.h"
#include "runtime/console_output.h"
#include "runtime/program_end.h"

namespace updisk::control {

namespace {

constexpr int kForeground = 10;  // light green
constexpr int kBackground = 0;   // black
constexpr int kUnhandledErrorStatus = 255;
// A complete run in which some disk's copy commands failed.
constexpr int kIncompleteStatus = 1;
// A run ended because the source drive could not be selected.
constexpr int kCommandFailedStatus = 1;

void PrintBanner(runtime::Console& console) {
  runtime::PrintLine(console, "Quorvale Update Procedure v2.2");
  runtime::PrintLine(console, "Copyright (C) Quorvale Inc. All rights reserved.");
  runtime::PrintLine(console, "Written by the Quorvale update team.");
  runtime::PrintLine(console, "");
  runtime::PrintLine(console,
                     "The .ZIP files must already be created and waiting in the source directory.");
  runtime::PrintLine(console, "");
}

// The disks whose copy commands did not all succeed, one line each.
void PrintIncompleteDisks(runtime::Console& console, const RunState& state) {
  for (const std::string& line : state.incompleteDisks) runtime::PrintLine(console, line);
}

void RunPhases(runtime::Services& services, RunState& state, const RunOptions& options,
               const std::function<void(char)>& afterLastDisk) {
  runtime::Console& console = services.console;
  state.batch = options.batch;
  console.SetColours(kForeground, kBackground);
  console.ClearScreen();
  PrintBanner(console);
  if (options.batch) {
    LoadBatchAnswers(services, state);
    RefuseSeveralDiskettesWithoutChanger(services, state);
  } else {
    LoadRememberedAnswers(services, state.answers);
    RunDialogue(services, state);
  }
  SelectSourceDrive(services, state.answers);
  production::WriteInstallerBatch(services, state.answers, options.supportPhoneNumber);
  CheckArchivesBeforeFirstDiskette(services, state);
  const auto batchRule =
      options.batch ? std::optional(production::BatchRule{options.occupied}) : std::nullopt;
  if (options.record) options.record->ProductionBegins(state.answers);
  production::ProduceDisks(services, state.answers, state.answerText, state.incompleteDisks,
                           batchRule, options.record);
  if (afterLastDisk && !state.answers.destDrive.empty()) afterLastDisk(state.answers.destDrive[0]);
  SaveRememberedAnswers(services, state.answers);
  console.ClearScreen();
  runtime::PrintLine(console, "Update creation completed...");
  PrintIncompleteDisks(console, state);
}

// The status of every end that is no unhandled error: 1 when a disk's copy
// commands failed on the way, else 0.
int QuietEndStatus(const RunState& state) {
  return state.incompleteDisks.empty() ? 0 : kIncompleteStatus;
}

// Closes every file; a failure while closing cannot change how the run ends.
void CloseAllQuietly(runtime::Files& files) {
  try {
    files.CloseAll();
  } catch (const runtime::RuntimeError&) {
  }
}

// The end of a run with an error pending (an unhandled error or a break):
// the key prompt, but only when the operator sits at the screen.
int EndWithPrompt(runtime::Services& services, int exitStatus) {
  CloseAllQuietly(services.files);
  runtime::Console& console = services.console;
  if (console.IsInteractive()) {
    console.WriteLineEnd();
    runtime::PrintText(console, "Hit any key to return to system");
    console.WaitForKey();
    console.WriteLineEnd();
  }
  return exitStatus;
}

}  // namespace

std::string UnhandledErrorReport(const runtime::RuntimeError& error) {
  std::string module = "KOPLAR";
  module.resize(8, ' ');
  std::string report(runtime::ErrorNumberText(error.number()));
  report += " in line 0 of module " + module + " at address " + error.location();
  return report;
}

void SelectSourceDrive(runtime::Services& services, const RememberedAnswers& answers) {
  // Going on without the source drive would write "\U.BAT" and make the
  // diskettes on the drive the run started on.
  if (!runtime::RunReportedCommand(services, answers.sourceDrive)) {
    runtime::EndProgram(kCommandFailedStatus);
  }
}

namespace {

// Runs the phases and tells the release record how they ended, before
// the end itself is shown.
void RunRecordedPhases(runtime::Services& services, RunState& state, const RunOptions& options,
                       const std::function<void(char)>& afterLastDisk) {
  records::RunRecord& record = *options.record;
  try {
    RunPhases(services, state, options, afterLastDisk);
    record.RunEnds("completed", record.LastShownLine());
  } catch (const runtime::ProgramEnd& end) {
    // Inside the loop the quiet ends are the answer A (or a batch job's
    // stop at an occupied diskette) and the disk check's "DOS error"; a
    // status past 128 is the signal that ended a command.
    const std::string shown = record.LastShownLine();
    record.RunEnds(end.exitStatus > 128             ? "signal"
                   : shown.starts_with("DOS error") ? "dos-error"
                                                    : "abort",
                   shown);
    throw;
  } catch (const runtime::BreakRequested&) {
    record.RunEnds("break", "*Break*");
    throw;
  } catch (const runtime::RuntimeError& error) {
    record.RunEnds("error", UnhandledErrorReport(error));
    throw;
  } catch (const std::bad_alloc&) {
    // RunToEnd reports it as this error.
    record.RunEnds("error", UnhandledErrorReport(
                                runtime::RuntimeError(runtime::ErrorNumber::kOutOfStringSpace)));
    throw;
  }
}

}  // namespace

int RunProgram(runtime::Services& services, const std::function<void(char)>& afterLastDisk) {
  return RunProgram(services, RunOptions{}, afterLastDisk);
}

int RunProgram(runtime::Services& services, const RunOptions& options,
               const std::function<void(char)>& afterLastDisk) {
  return RunToEnd(services, [&](RunState& state) {
    if (options.record) {
      RunRecordedPhases(services, state, options, afterLastDisk);
    } else {
      RunPhases(services, state, options, afterLastDisk);
    }
  });
}

int RunToEnd(runtime::Services& services, const std::function<void(RunState&)>& steps) {
  RunState state;
  try {
    try {
      steps(state);
    } catch (const std::bad_alloc&) {
      // Memory for texts ran out.
      throw runtime::RuntimeError(runtime::ErrorNumber::kOutOfStringSpace);
    }
    CloseAllQuietly(services.files);
    return QuietEndStatus(state);
  } catch (const runtime::ProgramEnd& end) {
    CloseAllQuietly(services.files);
    // An abort or a "DOS error" end after a disk whose commands failed must
    // not tell the caller that all went well.
    return end.exitStatus == 0 ? QuietEndStatus(state) : end.exitStatus;
  } catch (const runtime::BreakRequested&) {
    services.console.Write("*Break*");
    return EndWithPrompt(services, QuietEndStatus(state));
  } catch (const runtime::RuntimeError& error) {
    runtime::Console& console = services.console;
    console.WriteLineEnd();
    console.Write(UnhandledErrorReport(error));
    console.WriteLineEnd();
    return EndWithPrompt(services, kUnhandledErrorStatus);
  }
}

}  // namespace updisk::control
