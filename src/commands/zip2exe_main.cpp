// zip2exe [-j] NAME: turns NAME.ZIP of the current DOS directory into the
// self-extracting program NAME.EXE (commands/zip2exe.h).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "commands/glyph_output.h"
#include "commands/zip2exe.h"
#include "runtime/program_options.h"
#include "system/dos_system.h"

namespace {

const updisk::runtime::ProgramUsage kUsage{
    .name = "zip2exe",
    .synopsis = "zip2exe [-j] NAME",
    .description =
        "Turns NAME.ZIP of the current DOS directory into the self-extracting DOS\n"
        "program NAME.EXE: the DOS extractor zip2exe-stub.exe beside zip2exe\n"
        "(ZIP2EXE_STUB names another) in front of the archive. -j is taken and\n"
        "changes nothing: no path is ever stored.\n"
        "  -h, --help, /?  show this help and end\n"
        "  -V, --version   show the version and end\n"
        "See zip2exe(1).\n",
    .options = {"-j", "-J"},
    .slashHelp = true,
};

}  // namespace

int main(int argc, char** argv) {
  using namespace updisk;
  const std::string name = runtime::StartedName(argv[0], kUsage.name);
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (const auto answered =
          runtime::AnswerStandardOptions(kUsage, arguments, std::cout, std::cerr, name)) {
    return *answered;
  }
  // One NAME, or the usage line: the operator's mistake, not a failed job.
  if (std::count_if(arguments.begin(), arguments.end(),
                    [](const std::string& word) { return word != "-j" && word != "-J"; }) != 1) {
    std::cerr << "usage: " << runtime::SynopsisAs(kUsage, name) << "\n" << std::flush;
    return 2;
  }
  auto made = system::DosSystemFromEnvironment();
  if (!made) {
    std::fprintf(stderr, "%s: %s\r\n", name.c_str(), made.error().message.c_str());
    return 2;
  }
  const std::unique_ptr<system::DosSystem> dos = std::move(made).value();
  // On a terminal the messages show each byte as the DOS screen does: an
  // entry's name may hold any bytes, a terminal escape among them.
  std::optional<commands::GlyphsOnStream> glyphs;
  if (::isatty(STDERR_FILENO) != 0) glyphs.emplace(std::cerr);
  const int status = [&] {
    const system::CommandOnDrives command(*dos);
    return commands::RunZip2exe(*dos, arguments, commands::Zip2exeOptionsFromEnvironment(),
                                std::cerr);
  }();
  glyphs.reset();
  for (const std::string& note : dos->drives().DeviceAccessNotes()) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), note.c_str());
  }
  return status;
}
