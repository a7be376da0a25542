// Records every command text; each command's exit status and effect can be
// scripted.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "runtime/commands.h"

namespace updisk::testing {

class FakeCommandRunner : public runtime::CommandRunner {
 public:
  int Run(std::string_view commandText) override {
    commands.emplace_back(commandText);
    if (onCommand) return onCommand(std::string(commandText));
    return 0;
  }

  std::vector<std::string> commands;
  // Optional: acts for the command and returns its exit status.
  std::function<int(const std::string&)> onCommand;
};

}  // namespace updisk::testing
