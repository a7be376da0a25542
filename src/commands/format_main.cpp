// format DRIVE: [/u] [/q]: makes the drive an empty diskette. For the
// diskette drives A: and B: it asks for the new diskette first; for any
// other drive it asks to confirm that all data on it will be lost.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "commands/command_line.h"
#include "commands/input_line.h"
#include "commands/messages.h"
#include "system/dos_system.h"

namespace {

using namespace updisk;
namespace messages = commands::messages;

void Say(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  std::fputs("\r\n", stdout);
  std::fflush(stdout);
}

void Ask(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

// The operator's answer. When the input is no terminal, nothing echoed the
// line end, so the next text starts on a new line here.
std::optional<std::string> Answer() {
  const auto line = commands::ReadInputLine(0);
  if (!::isatty(0)) std::fputs("\r\n", stdout);
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) text += std::string(argv[i]) + " ";
  const commands::Arguments arguments = commands::ParseArguments(text);
  for (const char letter : arguments.switches) {
    if (letter != 'U' && letter != 'Q') {
      Say(std::string(messages::kInvalidSwitch) + "/" + letter);
      return 1;
    }
  }
  if (!arguments.badSwitch.empty()) {
    Say(messages::kInvalidSwitch + arguments.badSwitch);
    return 1;
  }
  if (arguments.paths.empty()) {
    Say(messages::kRequiredParameterMissing);
    return 1;
  }
  const auto letter = commands::DriveChangeLetter(arguments.paths.front());
  if (arguments.paths.size() != 1 || !letter) {
    Say(messages::kInvalidParameterCount);
    return 1;
  }

  std::string error;
  auto dos = system::DosSystemFromEnvironment(error);
  if (!dos) {
    std::fprintf(stderr, "format: %s\n", error.c_str());
    return 2;
  }
  const auto drive = dos->DriveFor(*letter);
  if (!drive.ok()) {
    Say(messages::kInvalidDrive);
    return 1;
  }

  const std::string driveName = std::string(1, *letter) + ":";
  if (*letter == 'A' || *letter == 'B') {
    Say(messages::kInsertNewDiskette + driveName);
    Ask(messages::kPressEnter);
    if (!Answer()) {
      Say(messages::kFormatNotDone);
      return 1;
    }
  } else {
    Say(messages::kAllDataLost + driveName + messages::kWillBeLost);
    Ask(messages::kProceedWithFormat);
    const auto answer = Answer();
    const auto words = answer ? commands::SplitAtBlanks(*answer) : std::vector<std::string>{};
    if (words.size() != 1 || (words[0] != "Y" && words[0] != "y")) {
      Say(messages::kFormatNotDone);
      return 1;
    }
  }

  if (const auto formatted = drive.value()->Format(); !formatted.ok()) {
    Say(std::string(system::DosErrorMessage(formatted.error())));
    Say(messages::kFormatNotDone);
    return 1;
  }
  Say(messages::kFormatComplete);
  return 0;
}
