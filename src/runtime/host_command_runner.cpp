#include "runtime/host_command_runner.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include "host/process_signals.h"
#include "runtime/program_end.h"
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
  // Not when the command ended with a request to end the program: the
  // terminal stays as the program found it.
  ~ConsoleHandedToCommand() {
    if (host::EndRequest() == 0) console_.ResumeAfterCommand();
  }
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

// Where relative folders of UPDISK_PATH are taken from; empty when the
// directory is gone.
fs::path StartDirectory() {
  std::error_code error;
  return fs::current_path(error);
}

}  // namespace

fs::path CommandInterpreter() {
  const char* current = std::getenv(kInterpreterVariable);
  if (current == nullptr || *current == '\0') {
    const fs::path folder = host::RunningProgramFolder();
    // Without COMSPEC a DOS system looks for \COMMAND.COM, which no host
    // has: the start fails as for any interpreter that is not there.
    return folder.empty() ? fs::path("\\COMMAND.COM") : BundledInterpreter(folder);
  }
  const fs::path interpreter(current);
  std::error_code error;
  const fs::path absolute = fs::absolute(interpreter, error);
  return error ? interpreter : absolute;
}

HostCommandRunner::HostCommandRunner(Console& console, system::DosSystem& dos)
    : console_(console),
      dos_(dos),
      interpreter_(CommandInterpreter()),
      launcher_(dos.drives(), StartDirectory()) {
  launcher_.SetVariable(kInterpreterVariable, interpreter_.string());
}

HostCommandRunner::~HostCommandRunner() = default;

int HostCommandRunner::Run(std::string_view commandText) {
  const HostRun run = [&]() -> HostRun {
    try {
      ConsoleHandedToCommand handedOver(console_);
      return launcher_.Run(dos_, interpreter_,
                           {interpreter_.string(), "/C", std::string(commandText)});
    } catch (const EndRequested& end) {
      // SIGTERM or SIGHUP reached the command, which has ended: so does the
      // run, quietly, and the program then ends by that signal.
      EndProgram(128 + end.signal);
    }
  }();
  if (!run) {
    const int startError = run.error().number;
    const bool noMemory = startError == ENOMEM || startError == EAGAIN;
    throw RuntimeError(noMemory ? ErrorNumber::kOutOfMemory : ErrorNumber::kIllegalFunctionCall);
  }
  return *run;
}

}  // namespace updisk::runtime
