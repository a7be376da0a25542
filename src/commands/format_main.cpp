// format: the thin program around commands/format.h.
#include <cstdio>
#include <iostream>
#include <string>

#include "commands/format.h"
#include "commands/input_line.h"
#include "runtime/program_options.h"

namespace {

// The switches named here must stay in step with ParseFormatArguments, which refuses any but /U
// and /Q.
const updisk::runtime::ProgramUsage kUsage{
    .name = "format",
    .synopsis = "format DRIVE: [/U] [/Q]",
    .description =
        "Empties drive DRIVE: of UPDISK_DRIVES after asking for it: on a diskette\n"
        "image or device it writes a FAT file system, on a folder drive it removes\n"
        "the folder's contents. /Q writes only the boot sector, the FATs and the\n"
        "root directory; /U without /Q also clears the data area.\n"
        "  -h, --help, /?  show this help and end\n"
        "  -V, --version   show the version and end\n"
        "See updisk-format(1).\n",
    .slashHelp = true,
};

}  // namespace

int main(int argc, char** argv) {
  using namespace updisk;
  const std::string name = runtime::StartedName(argv[0], kUsage.name);
  const std::vector<std::string> words(argv + 1, argv + argc);
  // Answered before the environment is read, so help and version work even where the drives cannot
  // be set up.
  if (const auto answered =
          runtime::AnswerStandardOptions(kUsage, words, std::cout, std::cerr, name)) {
    return *answered;
  }
  const commands::FormatSettings settings = commands::FormatSettingsFromEnvironment();
  const auto request = commands::ParseFormatArguments(words);
  // Refused words are a message to the operator, on standard output with CR LF and status 1. A
  // system that cannot be set up goes to standard error under the program's name, with status 2.
  if (!request) {
    std::cout << request.error().message << "\r\n" << std::flush;
    return 1;
  }
  auto made = system::DosSystemFromEnvironment();
  if (!made) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), made.error().message.c_str());
    return 2;
  }
  const std::unique_ptr<system::DosSystem> dos = std::move(made).value();
  // Answers come from descriptor 0, the same one whose terminal state the settings recorded.
  const int status = commands::RunFormat(
      *dos, *request, settings, [] { return commands::ReadInputLine(0); }, std::cout);
  // Flushed first so that the dialogue comes out ahead of the notes on standard error. The notes
  // appear whether or not the format succeeded and leave the status alone.
  std::cout.flush();
  for (const std::string& note : dos->drives().DeviceAccessNotes()) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), note.c_str());
  }
  return status;
}
