// updisk-cmd: the command interpreter of the DOS-compatible system.
//   updisk-cmd /C TEXT   runs one command text and ends with its status
//   updisk-cmd           prompts for commands ("C:\APP>") until EXIT
// The system's state (current drive, current directories, verify switch)
// comes from the program that started it (UPDISK_STATE) and goes back there
// at the end, so that the caller sees what the commands changed.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "commands/glyph_output.h"
#include "commands/host_externals.h"
#include "commands/input_line.h"
#include "commands/interpreter.h"
#include "host/process_signals.h"
#include "runtime/program_launcher.h"
#include "runtime/program_options.h"
#include "system/dos_system.h"

namespace {

using namespace updisk;

// Everything after "/C", joined by blanks: COMSPEC gets the text as one
// argument, an operator may type it as several.
std::optional<std::string> CommandTextOf(int argc, char** argv) {
  if (argc < 2) return std::nullopt;
  const std::string_view option(argv[1]);
  if (option != "/C" && option != "/c") return std::nullopt;
  std::string text;
  for (int i = 2; i < argc; ++i) {
    if (i > 2) text += ' ';
    text += argv[i];
  }
  return text;
}

// Runs the command text of /C, or prompts for commands until EXIT or the
// end of input; the status of the last command.
int RunCommands(commands::Interpreter& interpreter, int argc, char** argv) {
  if (const auto text = CommandTextOf(argc, argv)) return interpreter.Execute(*text);
  int status = 0;
  while (!interpreter.exitRequested()) {
    std::cout << interpreter.Prompt() << std::flush;
    const auto line = commands::ReadInputLine(0);
    if (!line) {
      std::cout << "\r\n";
      break;
    }
    status = interpreter.Execute(*line);
    std::cout << "\r\n" << std::flush;
  }
  return status;
}

const runtime::ProgramUsage kUsage{
    .name = "updisk-cmd",
    .synopsis = "updisk-cmd [/C COMMAND]",
    .description =
        "The command interpreter of updisk's DOS-compatible system. With /C it runs\n"
        "one command text (the words after /C, joined by blanks) and ends with its\n"
        "status; without, it prompts for commands until EXIT or the end of input.\n"
        "UPDISK_DRIVES maps the drive letters to host folders, diskette images and\n"
        "devices.\n"
        "  -h, --help, /?  show this help and end\n"
        "  -V, --version   show the version and end\n"
        "See updisk-cmd(1).\n",
    .slashHelp = true,
};

}  // namespace

int main(int argc, char** argv) {
  // Only the first word can be an option: after /C every word is the
  // command's.
  const std::string name = runtime::StartedName(argv[0], kUsage.name);
  if (argc >= 2) {
    if (const auto answered =
            runtime::AnswerStandardOptions(kUsage, {argv[1]}, std::cout, std::cerr, name)) {
      return *answered;
    }
  }
  if (argc >= 2 && !CommandTextOf(argc, argv)) {
    std::fprintf(stderr, "usage: %s [/C command]\n", name.c_str());
    return 2;
  }
  const host::SignalsTakenOver signals(host::BreakKeys::kDefault);
  // On a terminal the output shows each byte as the DOS screen does.
  std::optional<commands::GlyphsOnStream> glyphs;
  if (::isatty(STDOUT_FILENO) != 0) glyphs.emplace(std::cout);
  host::HandedDownState handed = host::HandedDownState::FromEnvironment();
  auto made = system::DosSystemFromEnvironment(handed.state());
  if (!made) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), made.error().message.c_str());
    return 2;
  }
  const std::unique_ptr<system::DosSystem> dos = std::move(made).value();
  std::error_code noFolder;
  const std::filesystem::path start = std::filesystem::current_path(noFolder);
  runtime::ProgramLauncher launcher(dos->drives(), start);
  const char* listed = std::getenv(host::kProgramFoldersVariable);
  commands::HostExternalCommands externals(
      *dos, launcher,
      commands::ProgramFolders(host::RunningProgramFolder(), listed != nullptr ? listed : "",
                               start));
  commands::Interpreter interpreter(*dos, std::cout, externals,
                                    [] { return commands::ReadInputLine(0); },
                                    {.terminal = ::isatty(STDOUT_FILENO) != 0});

  int status = 1;
  try {
    status = RunCommands(interpreter, argc, argv);
  } catch (const runtime::EndRequested&) {
    // The program it waited for has ended; so does this one.
  }
  std::cout.flush();
  for (const std::string& note : dos->drives().DeviceAccessNotes()) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), note.c_str());
  }
  if (auto given = handed.GiveBack(dos->state()); !given) {
    std::fprintf(stderr, "%s: the current drive and directories cannot be handed back: %s\n",
                 name.c_str(), std::strerror(given.error().number));
    status = status == 0 ? 1 : status;
  }
  return host::EndStatus(status == 0 ? 0 : (status & 0xFF ? status & 0xFF : 1));
}
