// format: the thin program around commands/format.h.
#include <cstdio>
#include <iostream>

#include "commands/format.h"
#include "commands/input_line.h"

int main(int argc, char** argv) {
  using namespace updisk;
  const commands::FormatSettings settings = commands::FormatSettingsFromEnvironment();
  const auto request =
      commands::ParseFormatArguments(std::vector<std::string>(argv + 1, argv + argc));
  if (!request) {
    std::cout << request.error().message << "\r\n" << std::flush;
    return 1;
  }
  std::string error;
  auto dos = system::DosSystemFromEnvironment(error);
  if (!dos) {
    std::fprintf(stderr, "format: %s\n", error.c_str());
    return 2;
  }
  return commands::RunFormat(
      *dos, *request, settings, [] { return commands::ReadInputLine(0); }, std::cout);
}
