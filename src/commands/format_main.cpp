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
  auto made = system::DosSystemFromEnvironment();
  if (!made) {
    std::fprintf(stderr, "format: %s\n", made.error().message.c_str());
    return 2;
  }
  const std::unique_ptr<system::DosSystem> dos = std::move(made).value();
  return commands::RunFormat(
      *dos, *request, settings, [] { return commands::ReadInputLine(0); }, std::cout);
}
