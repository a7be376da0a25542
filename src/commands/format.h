// format DRIVE: [/U] [/Q]: makes the drive an empty diskette. For the
// diskette drives A: and B: it asks for the new diskette first; for any
// other drive it asks to confirm that all data on it will be lost. /U and
// /Q are handed to the drive.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "commands/interpreter.h"
#include "dos/result.h"
#include "system/dos_system.h"

namespace updisk::commands {

// What format takes from its surroundings, read once at its start.
struct FormatSettings {
  // When the answers come from a terminal, its echo ended the line; from a
  // file nothing did, so format ends it itself.
  bool inputEchoed = false;
};

FormatSettings FormatSettingsFromEnvironment();

// What the argument words ask for.
struct FormatRequest {
  char letter = 0;
  dos::FormatOptions options;  // /U and /Q
};

// The request, or the message that refuses words that ask for no format.
dos::Result<FormatRequest, dos::ErrorText> ParseFormatArguments(
    const std::vector<std::string>& words);

// Asks the operator and formats the drive; the texts go to `out`. A medium
// the drive refuses because it holds something else (another file system,
// a partition table) gets a line that says what. Returns the exit status:
// 0 when the drive was formatted, 1 otherwise.
int RunFormat(system::DosSystem& dos, const FormatRequest& request, const FormatSettings& settings,
              const AnswerReader& readAnswer, std::ostream& out);

}  // namespace updisk::commands
