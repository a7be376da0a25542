// updisk: turns prepared .ZIP archives into sets of customer update diskettes.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "control/run_flow.h"
#include "control/vendor_settings.h"
#include "host/process_signals.h"
#include "records/end_of_run_report.h"
#include "records/run_record.h"
#include "records/shown_lines.h"
#include "runtime/files.h"
#include "runtime/host_command_runner.h"
#include "runtime/program_options.h"
#include "runtime/services.h"
#include "runtime/stream_console.h"
#include "system/dos_system.h"
#include "terminal/open_console.h"

namespace {

const updisk::runtime::ProgramUsage kUsage{
    .name = "updisk",
    .synopsis = "updisk [--batch [--occupied=kill|leave|format|abort]]",
    .description =
        "Turns the prepared archives NAME1.ZIP, NAME2.ZIP, ... of an application's\n"
        "directory into sets of customer update diskettes. It asks nine questions,\n"
        "from standard input when that is not a terminal, and remembers the answers\n"
        "in \\update.rem. UPDISK_DRIVES maps the drive letters to host folders,\n"
        "diskette images and devices; UPDISK_SUPPORT_PHONE sets the support telephone\n"
        "number of U.BAT; other arguments are ignored.\n"
        "  --batch        make the diskettes from the answers in \\update.rem, asking\n"
        "                 nothing; the status tells whether every diskette is complete\n"
        "  --occupied=kill|leave|format|abort\n"
        "                 what --batch does with an occupied diskette (default abort)\n"
        "  -h, --help     show this help and end\n"
        "  -V, --version  show the version and end\n"
        "See updisk(1).\n",
    .options = {"--batch", "--occupied=kill", "--occupied=leave", "--occupied=format",
                "--occupied=abort"},
};

// The answer --occupied names.
updisk::production::DiskAction OccupiedRule(const std::string& word) {
  using updisk::production::DiskAction;
  if (word == "--occupied=kill") return DiskAction::kKill;
  if (word == "--occupied=leave") return DiskAction::kLeave;
  if (word == "--occupied=format") return DiskAction::kFormat;
  return DiskAction::kAbort;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace updisk;
  const std::string name = runtime::StartedName(argv[0], kUsage.name);
  // Before anything else: no drive is opened and the terminal is untouched.
  const std::vector<std::string> words(argv + 1, argv + argc);
  if (const auto answered =
          runtime::AnswerStandardOptions(kUsage, words, std::cout, std::cerr, name)) {
    return *answered;
  }
  control::RunOptions options;
  bool occupiedGiven = false;
  for (const std::string& word : words) {
    if (word == "--batch") options.batch = true;
    if (word.starts_with("--occupied=")) {
      options.occupied = OccupiedRule(word);
      occupiedGiven = true;
    }
  }
  if (occupiedGiven && !options.batch) {
    std::fprintf(stderr, "%s: --occupied is for a batch job (--batch)\n", name.c_str());
    return 2;
  }
  // The vendor's number, before the banner: a run never starts with one
  // that U.BAT cannot carry.
  auto phone = control::SupportPhoneNumber(control::VendorSettingSourcesFromEnvironment());
  if (!phone) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), phone.error().message.c_str());
    return 2;
  }
  options.supportPhoneNumber = std::move(phone).value();
  // The release record is named by the start of the run; a relative
  // UPDISK_RECORDS is taken from the folder the program starts in (the
  // record makes it absolute at once).
  const auto started = std::chrono::system_clock::now();
  std::optional<std::filesystem::path> recordsFolder;
  if (const char* folder = std::getenv(records::kRecordsVariable); folder && *folder) {
    recordsFolder = folder;
  }
  // A state file named in UPDISK_STATE belongs to a series of updisk-cmd
  // runs; updisk takes a state only from the interpreter that starts it.
  host::HandedDownState handed =
      host::HandedDownState::FromEnvironment(host::HandedDownState::Kinds::kMemoryOnly);
  auto made = system::DosSystemForRun(handed);
  if (!made) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), made.error().message.c_str());
    return 2;
  }
  const std::unique_ptr<system::DosSystem> dos = std::move(made).value();
  const records::EndOfRunReport report(*dos);
  std::optional<char> lastDiskOn;
  int status = 0;
  // What the release record could not write is said once the terminal is
  // given back.
  std::vector<std::string> recordLines;
  // The console takes the signals over while it lives; they stay so until
  // the program ends, so that the end of the run is not broken off either.
  const host::SignalsTakenOver signals(host::BreakKeys::kNoted);
  {
    // A batch job reads nothing (its console has no input) and writes plain
    // lines; a break ends it as it ends any program.
    std::unique_ptr<runtime::Console> console =
        options.batch ? std::make_unique<runtime::StreamConsole>(-1, STDOUT_FILENO)
                      : terminal::OpenConsole();
    std::optional<host::SignalsTakenOver> batchBreaks;
    if (options.batch) batchBreaks.emplace(host::BreakKeys::kDefault);
    records::ShownLines shown(*console);
    records::RunRecord record(*dos, shown, recordsFolder, started);
    options.record = &record;
    runtime::Files files(*dos);
    runtime::HostCommandRunner commands(shown, *dos);
    runtime::Services services{shown, *dos, files, commands};
    status =
        control::RunProgram(services, options, [&](char destDrive) { lastDiskOn = destDrive; });
    recordLines = record.Lines();
  }
  // Once the terminal is given back: what the run made on a changer, and
  // why a device drive gave a read fault.
  for (const std::string& line : report.Lines(*dos, lastDiskOn)) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), line.c_str());
  }
  for (const std::string& line : recordLines) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), line.c_str());
  }
  // The current drive and directories the run leaves stay so for the
  // interpreter that started it, whichever way the run ended.
  if (auto given = handed.GiveBack(dos->state()); !given) {
    std::fprintf(stderr, "%s: the current drive and directories cannot be handed back: %s\n",
                 name.c_str(), std::strerror(given.error().number));
    status = status == 0 ? 1 : status;
  }
  return host::EndStatus(status);
}
