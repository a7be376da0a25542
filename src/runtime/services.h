// Everything the program's logic reaches the outside world through, passed by
// reference into every phase, so a test builds a phase against fakes.
#pragma once

#include <source_location>
#include <string>
#include <string_view>

#include "runtime/commands.h"
#include "runtime/console.h"
#include "runtime/files.h"
#include "system/dos_system.h"

namespace updisk::runtime {

struct Services {
  Console& console;
  system::DosSystem& dos;
  Files& files;
  CommandRunner& commands;
};

// Runs one command text: error 5 for a text over 124 characters (nothing is
// started). Returns the command's exit status.
int RunCommand(Services& services, std::string_view commandText,
               std::source_location where = std::source_location::current());

// The line shown for a command that failed: "Command failed: " and its text.
std::string CommandFailedLine(std::string_view commandText);

// Runs one command text as RunCommand does; when the command fails, prints
// its CommandFailedLine on a line of its own. True when it succeeded.
bool RunReportedCommand(Services& services, std::string_view commandText,
                        std::source_location where = std::source_location::current());

}  // namespace updisk::runtime
