// updisk: turns prepared .ZIP archives into sets of customer update diskettes.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "control/run_flow.h"
#include "host/process_signals.h"
#include "records/end_of_run_report.h"
#include "records/run_record.h"
#include "records/shown_lines.h"
#include "runtime/files.h"
#include "runtime/host_command_runner.h"
#include "runtime/program_options.h"
#include "runtime/services.h"
#include "system/dos_system.h"
#include "terminal/open_console.h"

namespace {

const updisk::runtime::ProgramUsage kUsage{
    .name = "updisk",
    .synopsis = "updisk",
    .description =
        "Turns the prepared archives NAME1.ZIP, NAME2.ZIP, ... of an application's\n"
        "directory into sets of customer update diskettes. It asks nine questions,\n"
        "from standard input when that is not a terminal, and remembers the answers\n"
        "in \\update.rem. UPDISK_DRIVES maps the drive letters to host folders,\n"
        "diskette images and devices; other arguments are ignored.\n"
        "  -h, --help     show this help and end\n"
        "  -V, --version  show the version and end\n"
        "See updisk(1).\n",
};

}  // namespace

int main(int argc, char** argv) {
  using namespace updisk;
  // Before anything else: no drive is opened and the terminal is untouched.
  if (const auto answered = runtime::AnswerStandardOptions(
          kUsage, std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr)) {
    return *answered;
  }
  // The release record is named by the start of the run; a relative
  // UPDISK_RECORDS is taken from the folder the program starts in.
  const auto started = std::chrono::system_clock::now();
  std::optional<std::filesystem::path> recordsFolder;
  if (const char* folder = std::getenv(records::kRecordsVariable); folder && *folder) {
    std::error_code error;
    recordsFolder = std::filesystem::absolute(folder, error);
    if (error) recordsFolder = folder;
  }
  // A state file named in UPDISK_STATE belongs to a series of updisk-cmd
  // runs; updisk takes a state only from the interpreter that starts it.
  host::HandedDownState handed =
      host::HandedDownState::FromEnvironment(host::HandedDownState::Kinds::kMemoryOnly);
  auto made = system::DosSystemForRun(handed);
  if (!made) {
    std::fprintf(stderr, "updisk: %s\n", made.error().message.c_str());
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
    auto console = terminal::OpenConsole();
    records::ShownLines shown(*console);
    records::RunRecord record(*dos, shown, recordsFolder, started);
    runtime::Files files(*dos);
    runtime::HostCommandRunner commands(shown, *dos);
    runtime::Services services{shown, *dos, files, commands};
    status = control::RunProgram(
        services, [&](char destDrive) { lastDiskOn = destDrive; }, &record);
    recordLines = record.Lines();
  }
  // Once the terminal is given back: what the run made on a changer, and
  // why a device drive gave a read fault.
  for (const std::string& line : report.Lines(*dos, lastDiskOn)) {
    std::fprintf(stderr, "updisk: %s\n", line.c_str());
  }
  for (const std::string& line : recordLines) {
    std::fprintf(stderr, "updisk: %s\n", line.c_str());
  }
  // The current drive and directories the run leaves stay so for the
  // interpreter that started it, whichever way the run ended.
  if (auto given = handed.GiveBack(dos->state()); !given) {
    std::fprintf(stderr, "updisk: the current drive and directories cannot be handed back: %s\n",
                 std::strerror(given.error().number));
    status = status == 0 ? 1 : status;
  }
  return host::EndStatus(status);
}
