// zip2exe [-j] NAME: turns NAME.ZIP of the current DOS directory into the
// self-extracting program NAME.EXE (commands/zip2exe.h).
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "commands/zip2exe.h"
#include "system/dos_system.h"

int main(int argc, char** argv) {
  using namespace updisk;
  auto made = system::DosSystemFromEnvironment();
  if (!made) {
    std::fprintf(stderr, "zip2exe: %s\r\n", made.error().message.c_str());
    return 2;
  }
  const std::unique_ptr<system::DosSystem> dos = std::move(made).value();
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  return commands::RunZip2exe(*dos, arguments, commands::Zip2exeOptionsFromEnvironment(),
                              std::cerr);
}
