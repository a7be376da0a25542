// updisk-cmd's dispatch: a command text to an internal command from the
// table, or to an external one, and the small commands that need no files
// (drive change, CD, VERIFY, EXIT). COPY, DIR and TYPE, DEL and REN have
// files of their own.
#include "commands/interpreter.h"

#include "commands/command_line.h"
#include "commands/messages.h"
#include "dos/ascii.h"

namespace updisk::commands {

using dos::DosError;
using dos::DosPath;

namespace {

// The argument vector of an external command: its name, then the words of
// the rest, so that "FORMAT/U A:" runs FORMAT with "/U" and "A:".
std::vector<std::string> ExternalWords(const CommandLine& line) {
  std::vector<std::string> words{line.name};
  for (std::string& word : SplitAtBlanks(line.arguments)) words.push_back(std::move(word));
  return words;
}

}  // namespace

Interpreter::Interpreter(system::DosSystem& dos, std::ostream& out, ExternalCommands& externals,
                         AnswerReader readAnswer, ProgressDisplay progress)
    : dos_(dos),
      out_(out),
      externals_(externals),
      readAnswer_(std::move(readAnswer)),
      progress_(std::move(progress)) {}

const std::vector<Interpreter::Command>& Interpreter::Commands() {
  static const std::vector<Command> commands{
      {"CD", &Interpreter::ChangeDirectoryCommand},
      {"CHDIR", &Interpreter::ChangeDirectoryCommand},
      {"COPY", &Interpreter::Copy},
      {"REN", &Interpreter::Rename},
      {"RENAME", &Interpreter::Rename},
      {"DEL", &Interpreter::Delete},
      {"ERASE", &Interpreter::Delete},
      {"VERIFY", &Interpreter::Verify},
      {"DIR", &Interpreter::Directory},
      {"TYPE", &Interpreter::Type},
      {"EXIT", &Interpreter::Exit},
  };
  return commands;
}

Interpreter::Handler Interpreter::FindCommand(std::string_view name) {
  const std::string upper = dos::AsciiUpper(name);
  for (const Command& command : Commands()) {
    if (upper == command.name) return command.handler;
  }
  return nullptr;
}

void Interpreter::Say(std::string_view line) {
  out_ << line << "\r\n";
}

std::string Interpreter::Prompt() const {
  const char drive = dos_.currentDrive();
  return DosPath{drive, dos_.CurrentDirectory(drive)}.ToString() + ">";
}

int Interpreter::Execute(std::string_view text) {
  if (SplitAtBlanks(text).empty()) return 0;
  if (const auto letter = DriveChangeLetter(text)) return ChangeDrive(*letter);

  const CommandLine line = SplitCommandLine(text);
  Handler handler = FindCommand(line.name);
  std::string arguments = line.arguments;
  // "CD.." and "DIR.": a point may follow an internal command's name
  // directly.
  if (handler == nullptr) {
    const auto point = line.name.find('.');
    if (point != std::string::npos && point > 0) {
      handler = FindCommand(std::string_view(line.name).substr(0, point));
      if (handler != nullptr) {
        arguments = line.name.substr(point) + (arguments.empty() ? "" : " " + arguments);
      }
    }
  }
  int status = 0;
  if (handler != nullptr) {
    // An internal command opens each drive it works on once.
    const system::CommandOnDrives command(dos_);
    status = (this->*handler)(arguments);
  } else if (const auto external = externals_.Run(ExternalWords(line))) {
    status = *external;
    // The program may have written to a drive or changed a diskette.
    dos_.MediumMayHaveChanged();
  } else {
    Say(messages::kBadCommand);
    status = 1;
  }
  out_.flush();
  return status;
}

int Interpreter::ChangeDrive(char letter) {
  if (!dos_.ChangeDrive(letter).ok()) {
    Say(dos::DosErrorMessage(DosError::kInvalidDrive));
    return 1;
  }
  return 0;
}

int Interpreter::ChangeDirectoryCommand(std::string_view arguments) {
  const auto words = SplitAtBlanks(arguments);
  if (words.size() > 1) {
    Say(messages::kInvalidParameterCount);
    return 1;
  }
  if (words.empty() || DriveChangeLetter(words[0])) {
    const char drive = words.empty() ? dos_.currentDrive() : *DriveChangeLetter(words[0]);
    if (!dos_.DriveFor(drive).ok()) {
      Say(dos::DosErrorMessage(DosError::kInvalidDrive));
      return 1;
    }
    Say(DosPath{drive, dos_.CurrentDirectory(drive)}.ToString());
    return 0;
  }
  const auto changed = dos_.ChangeDirectory(words[0]);
  if (!changed.ok()) {
    // A bad drive is said as such; any other failure is a bad directory.
    Say(changed.error() == DosError::kInvalidDrive ? dos::DosErrorMessage(changed.error())
                                                   : messages::kInvalidDirectory);
    return 1;
  }
  return 0;
}

int Interpreter::Verify(std::string_view arguments) {
  switch (ParseVerifyArgument(arguments)) {
    case VerifyRequest::kShow:
      Say(dos_.state().verify ? messages::kVerifyIsOn : messages::kVerifyIsOff);
      return 0;
    case VerifyRequest::kOn:
      dos_.state().verify = true;
      return 0;
    case VerifyRequest::kOff:
      dos_.state().verify = false;
      return 0;
    case VerifyRequest::kInvalid:
      break;
  }
  Say(messages::kOnOrOff);
  return 1;
}

int Interpreter::Exit(std::string_view) {
  exitRequested_ = true;
  return 0;
}

}  // namespace updisk::commands
