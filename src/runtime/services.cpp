#include "runtime/services.h"

#include <string>

#include "runtime/console_output.h"
#include "runtime/run_time_error.h"

namespace updisk::runtime {

int RunCommand(Services& services, std::string_view commandText, std::source_location where) {
  if (commandText.size() > kMaxCommandLength) {
    throw RuntimeError(ErrorNumber::kIllegalFunctionCall, where);
  }
  const int status = services.commands.Run(commandText);
  // The command may have changed a diskette, or written to a drive behind
  // the program's back.
  services.dos.MediumMayHaveChanged();
  return status;
}

std::string CommandFailedLine(std::string_view commandText) {
  return "Command failed: " + std::string(commandText);
}

bool RunReportedCommand(Services& services, std::string_view commandText,
                        std::source_location where) {
  if (RunCommand(services, commandText, where) == 0) return true;
  // The command may leave the cursor inside a line of its own output.
  if (services.console.Column() != 0) PrintLineEnd(services.console);
  PrintLine(services.console, CommandFailedLine(commandText));
  return false;
}

}  // namespace updisk::runtime
