#include "runtime/services.h"

#include "runtime/run_time_error.h"

namespace updisk::runtime {

int RunCommand(Services& services, std::string_view commandText, std::source_location where) {
  if (commandText.size() > kMaxCommandLength) {
    throw RuntimeError(ErrorNumber::kIllegalFunctionCall, where);
  }
  return services.commands.Run(commandText);
}

}  // namespace updisk::runtime
