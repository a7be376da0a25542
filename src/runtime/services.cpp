#include "runtime/services.h"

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

}  // namespace updisk::runtime
