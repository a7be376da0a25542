// updisk: turns prepared .ZIP archives into sets of customer update diskettes.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "control/run_flow.h"
#include "fat/changer_report.h"
#include "host/process_signals.h"
#include "runtime/files.h"
#include "runtime/host_command_runner.h"
#include "runtime/program_options.h"
#include "runtime/services.h"
#include "system/dos_system.h"
#include "terminal/open_console.h"

namespace {

// After the last disk onto a disk changer, says on standard error which
// images the run made and which numbered images of an earlier run are still
// in the folder.
void ReportChangerImages(const updisk::system::DosSystem& dos, std::optional<char> destDrive,
                         const std::map<char, std::set<int>>& imagesBefore) {
  if (!destDrive) return;
  const updisk::fat::DiskChanger* changer = dos.drives().Changer(*destDrive);
  const auto inserted = dos.state().diskettes.find(*destDrive);
  if (changer == nullptr || inserted == dos.state().diskettes.end()) return;
  const auto before = imagesBefore.find(*destDrive);
  const std::vector<std::string> lines = updisk::fat::ChangerRunReport(
      *destDrive, changer->images(),
      before == imagesBefore.end() ? std::set<int>{} : before->second, inserted->second);
  for (const std::string& line : lines) std::fprintf(stderr, "updisk: %s\n", line.c_str());
}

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
  // The images in each changer's folder before the run, so that its end can
  // tell those the run made from those of an earlier run.
  std::map<char, std::set<int>> imagesBefore;
  for (const char letter : dos->drives().Letters()) {
    if (const fat::DiskChanger* changer = dos->drives().Changer(letter)) {
      imagesBefore[letter] = fat::PresentImages(changer->images());
    }
  }
  std::optional<char> lastDiskOn;
  int status = 0;
  // The console takes the signals over while it lives; they stay so until
  // the program ends, so that the end of the run is not broken off either.
  const host::SignalsTakenOver signals(host::BreakKeys::kNoted);
  {
    auto console = terminal::OpenConsole();
    runtime::Files files(*dos);
    runtime::HostCommandRunner commands(*console, *dos);
    runtime::Services services{*console, *dos, files, commands};
    status = control::RunProgram(services, [&](char destDrive) { lastDiskOn = destDrive; });
  }
  // Once the terminal is given back: what the run made on a changer.
  ReportChangerImages(*dos, lastDiskOn, imagesBefore);
  // And why a device drive gave a read fault, when the host refused it.
  for (const std::string& note : dos->drives().DeviceAccessNotes()) {
    std::fprintf(stderr, "updisk: %s\n", note.c_str());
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
