// updisk-cmd: the command interpreter of the DOS-compatible system.
//   updisk-cmd /C TEXT   runs one command text and ends with its status
//   updisk-cmd           prompts for commands ("C:\APP>") until EXIT
// The system's state (current drive, current directories, verify switch)
// comes from the state file named by UPDISK_STATE and goes back into it at
// the end, so that the caller sees what the commands changed.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include "commands/host_externals.h"
#include "commands/input_line.h"
#include "commands/interpreter.h"
#include "runtime/host_process.h"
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

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && !CommandTextOf(argc, argv)) {
    std::fprintf(stderr, "usage: updisk-cmd [/C command]\n");
    return 2;
  }
  std::string error;
  auto dos = system::DosSystemFromEnvironment(error);
  if (!dos) {
    std::fprintf(stderr, "updisk-cmd: %s\n", error.c_str());
    return 2;
  }
  runtime::ExportDriveTable(dos->drives());

  // The caller's state file, or a private one so that the programs started
  // from here still share this interpreter's state.
  std::filesystem::path stateFile = system::HandedDownStateFile();
  std::unique_ptr<runtime::PrivateStateFile> privateState;
  if (stateFile.empty()) {
    privateState = std::make_unique<runtime::PrivateStateFile>();
    stateFile = privateState->path();
  }

  const char* programPath = std::getenv(commands::kProgramFoldersVariable);
  std::error_code noFolder;
  commands::HostExternalCommands externals(
      *dos,
      commands::ProgramFolders(runtime::RunningProgramFolder(),
                               programPath != nullptr ? programPath : "",
                               std::filesystem::current_path(noFolder)),
      stateFile);
  commands::Interpreter interpreter(*dos, std::cout, externals,
                                    [] { return commands::ReadInputLine(0); });

  int status = 0;
  if (const auto text = CommandTextOf(argc, argv)) {
    status = interpreter.Execute(*text);
  } else {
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
  }
  std::cout.flush();
  if (!privateState && !stateFile.empty()) system::SaveStateFile(stateFile, dos->state());
  return status == 0 ? 0 : (status & 0xFF ? status & 0xFF : 1);
}
