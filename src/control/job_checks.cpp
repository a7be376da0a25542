#include "control/job_checks.h"

#include <cstdio>
#include <string>
#include <vector>

#include "control/dialogue.h"
#include "production/archive_check.h"
#include "production/batch_status.h"
#include "records/remembered_answers.h"
#include "runtime/console_output.h"
#include "runtime/program_end.h"
#include "runtime/run_time_error.h"
#include "runtime/text_rules.h"

namespace updisk::control {

namespace {

constexpr const char* kGoOnPrompt = "Go on anyway ([Y]/N)? ";

// A batch job has no screen of its own to say why it did not start.
void SayOnStandardError(const std::string& line) {
  std::fprintf(stderr, "updisk: %s\n", line.c_str());
  std::fflush(stderr);
}

[[noreturn]] void CannotStart(const std::string& why) {
  SayOnStandardError(why);
  runtime::EndProgram(production::kBatchCannotStartStatus);
}

// True when "\update.rem" is there and holds something.
bool RememberedAnswersThere(const system::DosSystem& dos) {
  const auto resolved = dos.Resolve("\\update.rem");
  if (!resolved.ok()) return false;
  const auto entry = resolved->drive->Find(resolved->path.components);
  return entry.ok() && dos::IsOrdinaryFile(*entry) && entry->size > 0;
}

// A job of thousands of disks without its archives would otherwise fill
// the screen many times over.
constexpr std::size_t kProblemsShown = 20;

std::vector<std::string> Shortened(const std::vector<std::string>& problems) {
  if (problems.size() <= kProblemsShown + 1) return problems;
  std::vector<std::string> shown(problems.begin(), problems.begin() + kProblemsShown);
  shown.push_back("and " + std::to_string(problems.size() - kProblemsShown) +
                  " more archives like these");
  return shown;
}

}  // namespace

void LoadBatchAnswers(runtime::Services& services, RunState& state) {
  const std::string where = std::string(1, services.dos.currentDrive()) + ":\\update.rem";
  // Loading would make an empty file where there is none.
  if (!RememberedAnswersThere(services.dos)) {
    CannotStart(where +
                " is missing or empty: a batch job runs on the answers a run at the "
                "screen saved there");
  }
  try {
    LoadRememberedAnswers(services, state.answers);
  } catch (const runtime::RuntimeError& error) {
    CannotStart(where +
                " cannot be read: " + std::string(runtime::ErrorNumberText(error.number())));
  }
  TakeRememberedAnswers(services, state);
}

std::int64_t DisketteCount(const RememberedAnswers& answers) {
  const std::int64_t disks = std::int64_t{answers.diskCount} - answers.startDisk + 1;
  if (answers.setCount < 1 || disks < 1) return 0;
  return disks * answers.setCount;
}

void RefuseSeveralDiskettesWithoutChanger(runtime::Services& services, const RunState& state) {
  const std::int64_t diskettes = DisketteCount(state.answers);
  const std::string& drive = state.answers.destDrive;
  if (diskettes <= 1 || services.dos.drives().Changer(drive[0]) != nullptr) return;
  CannotStart("a batch job of " + std::to_string(diskettes) +
              " diskettes needs a disk changer as " + drive +
              ", which takes one diskette only; make " + drive +
              " a changer in UPDISK_DRIVES (a file name with a run of #, as " + drive.substr(0, 1) +
              "=out/DISK###.IMG)");
}

void CheckArchivesBeforeFirstDiskette(runtime::Services& services, const RunState& state) {
  const RememberedAnswers& answers = state.answers;
  if (DisketteCount(answers) == 0) return;
  const std::vector<std::string> problems = production::CheckRunArchives(
      services, answers, production::EmptyDisketteRoom(services.dos, answers.destDrive[0]),
      production::ExtractorStubSize().value_or(0));
  if (problems.empty()) return;
  const std::vector<std::string> shown = Shortened(problems);
  if (state.batch) {
    for (const std::string& problem : shown) SayOnStandardError(problem);
    runtime::EndProgram(production::kBatchCheckFailedStatus);
  }
  runtime::Console& console = services.console;
  for (const std::string& problem : shown) runtime::PrintLine(console, problem);
  for (;;) {
    runtime::PrintText(console, kGoOnPrompt);
    const std::string answer = runtime::UpperCase(console.ReadLine());
    if (answer.empty() || answer == "Y") return;
    if (answer == "N") runtime::EndProgram(kCheckDeclinedStatus);
  }
}

}  // namespace updisk::control
