#include "runtime/host_command_runner.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include "runtime/run_time_error.h"

namespace updisk::runtime {

namespace fs = std::filesystem;

namespace {

constexpr const char* kInterpreterVariable = "COMSPEC";

// Puts the console back for the program on every way out of a command.
class ConsoleHandedToCommand {
 public:
  explicit ConsoleHandedToCommand(Console& console) : console_(console) {
    console_.SuspendForCommand();
  }
  ~ConsoleHandedToCommand() { console_.ResumeAfterCommand(); }
  ConsoleHandedToCommand(const ConsoleHandedToCommand&) = delete;
  ConsoleHandedToCommand& operator=(const ConsoleHandedToCommand&) = delete;

 private:
  Console& console_;
};

// The interpreter that comes with the program: beside it in the build
// folder, in the helpers' folder once installed (UPDISK_HELPER_DIR, relative
// to the program's own folder).
fs::path BundledInterpreter(const fs::path& programFolder) {
  const fs::path beside = programFolder / "updisk-cmd";
  const fs::path installed = (programFolder / UPDISK_HELPER_DIR / "updisk-cmd").lexically_normal();
  std::error_code error;
  return !fs::exists(beside, error) && fs::exists(installed, error) ? installed : beside;
}

}  // namespace

void SetDefaultCommandInterpreter() {
  const char* current = std::getenv(kInterpreterVariable);
  if (current == nullptr || *current == '\0') {
    const fs::path folder = RunningProgramFolder();
    if (!folder.empty()) {
      ::setenv(kInterpreterVariable, BundledInterpreter(folder).c_str(), 1);
    }
    return;
  }
  const fs::path interpreter(current);
  if (interpreter.is_relative()) {
    std::error_code error;
    const fs::path absolute = fs::absolute(interpreter, error);
    if (!error) ::setenv(kInterpreterVariable, absolute.c_str(), 1);
  }
}

HostCommandRunner::HostCommandRunner(Console& console, system::DosSystem& dos)
    : console_(console), dos_(dos) {
  ExportDriveTable(dos_.drives());
}

HostCommandRunner::~HostCommandRunner() = default;

int HostCommandRunner::Run(std::string_view commandText) {
  // Without COMSPEC a DOS system looks for \COMMAND.COM, which no host has:
  // the start fails as for any interpreter that is not there.
  const char* variable = std::getenv(kInterpreterVariable);
  const std::string interpreter =
      variable != nullptr && *variable != '\0' ? variable : "\\COMMAND.COM";

  const PrivateStateFile stateFile;
  if (!stateFile.path().empty()) system::SaveStateFile(stateFile.path(), dos_.state());
  FollowCurrentDirectory(dos_);

  HostRun run;
  {
    ConsoleHandedToCommand handedOver(console_);
    run = RunHostProgram(interpreter, {interpreter, "/C", std::string(commandText)});
  }
  if (run.startError != 0) {
    const bool noMemory = run.startError == ENOMEM || run.startError == EAGAIN;
    throw RuntimeError(noMemory ? ErrorNumber::kOutOfMemory : ErrorNumber::kIllegalFunctionCall);
  }

  LoadCommandState(stateFile.path(), dos_);
  FollowCurrentDirectory(dos_);
  return run.exitStatus;
}

}  // namespace updisk::runtime
